// html_check.cpp - the html5lib check of sanitised HTML, for the tests
#include "tests/support/html_check.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/cgi_run.h"

// Puts the fragments in a temporary file, feeds it to the Python checker through a shell and
// gathers what that prints. On false there is no verdict, whatever found holds.
bool html_active_findings(const std::string& fragments, std::string& found)
{
    char path[] = "/tmp/fendra-html-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return false;
    close(fd);
    write_file(path, fragments);
    std::string cmd = "/usr/bin/python3 " + std::string(FENDRA_SOURCE_DIR) +
                      "/tests/support/html_active_check.py < " + path;
    found.clear();
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) found.append(buf, n);
    int status = pclose(p);
    unlink(path);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) return false;
    // A crashed or failing checker leaves a line in found, so a test that expects no findings
    // cannot pass by mistake.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) found += "html_active_check failed\n";
    return true;
}
