// rewrite_blocked.cpp - a folder whose index cannot be rewritten
//
// See rewrite_blocked.h. The temporary file's name is taken by a directory
// that is not empty, so neither its creation nor its removal succeeds.
#include "tests/support/rewrite_blocked.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "mailstore/folder_index.h"
#include "mailstore/user_identity.h"

// rewrite_blocked - the temporary file's name taken
rewrite_blocked::rewrite_blocked(int folder) : tmp(fld_index_tmp_path(folder))
{
    dir_create_parents(tmp);
    EXPECT_EQ(::mkdir(tmp.c_str(), 0700), 0);
    EXPECT_EQ(::mkdir((tmp + "/x").c_str(), 0700), 0);
}

// ~rewrite_blocked - the name free again
rewrite_blocked::~rewrite_blocked()
{
    ::rmdir((tmp + "/x").c_str());
    ::rmdir(tmp.c_str());
}
