// scratch_dir.h - a fresh temporary working directory for one test
//
//   scratch_dir d;      creates /tmp/fendra-XXXXXX and changes into it
//   d.path              its path; removed with everything in it at the end
// (read_file and write_file come from cgi_run.h)
#pragma once

#include <string>

#include "tests/support/cgi_run.h"

struct scratch_dir {
    std::string path;
    std::string old_cwd;
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
};
