// fileops.h - directories, copies and removals of the wizard, with one owner
//
// Everything the wizard creates is given one owner (`file_owner`, set by
// `get_file_owner`), directories mode 0770 (images 0755), files 0660,
// programs 0770. Files are written to a temporary beside the target and
// renamed into place; symbolic links are never followed, neither as
// sources inside a tree nor as targets; "same file" is device and inode.
//
//   make_dirs(path, mode)              a rooted directory and its parents
//   get_file_owner()                   asks for the owner until one exists
//   DoCopy(src, dir, overwrite)        a file or a tree into a directory
//   copy_to_path(src, target, over)    one file to a full target path
#pragma once

#include <sys/types.h>

#include <string>

// The owner given to everything the wizard creates.
struct file_owner_state {
    bool set = false;
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
};
extern file_owner_state file_owner;
void file_owner_reset();

int make_dirs(const char* path, mode_t mode);
int get_file_owner();
int give_owner(const char* path);
int DoCopy(const char* source, const char* target_dir, bool overwrite);
int copy_to_path(const char* source, const char* target, bool overwrite);
