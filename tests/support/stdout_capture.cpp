// stdout_capture.cpp - standard output of a call, caught in a file
#include "tests/support/stdout_capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/cgi_run.h"

// stdout_of - the page text a call writes
std::string stdout_of(const std::function<void()>& fn)
{
    std::fflush(stdout);
    char path[] = "/tmp/fendra-out-XXXXXX";
    int fd = mkstemp(path);
    int saved = dup(1);
    dup2(fd, 1);
    fn();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(fd);
    std::string out = read_file(path);
    unlink(path);
    return out;
}
