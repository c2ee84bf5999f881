// rewrite_blocked.h - a folder whose index cannot be rewritten, for tests of
// what a failed rewrite leaves behind
//
//   rewrite_blocked b(n);   while b lives, the rewrite of folder n's index
//                           fails: a directory holds the name of the
//                           rewrite's temporary file
#pragma once

#include <string>

struct rewrite_blocked {
    std::string tmp;
    explicit rewrite_blocked(int folder);
    ~rewrite_blocked();
    rewrite_blocked(const rewrite_blocked&) = delete;
    rewrite_blocked& operator=(const rewrite_blocked&) = delete;
};
