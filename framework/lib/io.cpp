// io.cpp - the file toolkit (see io.h)
#include "framework/lib/io.h"

#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>

namespace {
// unlink_one - removes one entry of a tree walked depth first
int unlink_one(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }
}  // namespace

// dir_remove_tree - a directory and its whole contents gone
int dir_remove_tree(const std::string& dir)
{
    return nftw(dir.c_str(), unlink_one, 16, FTW_DEPTH | FTW_PHYS) == 0;
}
