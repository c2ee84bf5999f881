// scratch_dir.cpp - temporary working directories for tests
#include "tests/support/scratch_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

// scratch_dir - make a temporary directory and work in it
scratch_dir::scratch_dir()
{
    char tmpl[] = "/tmp/fendra-XXXXXX";
    char* made = mkdtemp(tmpl);
    path = made ? made : "/tmp";
    char* cwd = getcwd(nullptr, 0);
    old_cwd = cwd ? cwd : "/";
    free(cwd);
    if (chdir(path.c_str()) != 0) std::abort();
}

// ~scratch_dir - back to where the test was, the directory removed
scratch_dir::~scratch_dir()
{
    if (chdir(old_cwd.c_str()) != 0) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

