// fileops.h - directories, copies and removals of the wizard, with one owner
//
// Everything the wizard creates gets an owner and mode on purpose: programs
// are root's, 0755; the templates and the work area belong to the web
// server's user (`wiz_owner`, set by `get_file_owner`) and are closed to
// others (directories 0770, files 0660); the images are root's and open
// to read (0755, 0644); the wizard's own records are root's, 0600. A copied
// file takes the owner of the directory it lands in. Directories are
// entered without following planted links (wfile.h); files are written to
// an exclusively created temporary beside the target, given mode and owner
// on the descriptor and renamed into place; "same file" is device and inode.
//
//   make_dirs(path, mode)              a rooted directory and its parents
//   dir_made(path, kind)               the same with the kind's owner and
//                                      mode (also when it existed)
//   subdir_made(path)                  the last directory made in its
//                                      parent, owned as the parent is
//   web_user_default()                 the user the web server runs as here
//   get_file_owner()                   the web server's user, asked until
//                                      one that exists is named
//   DoCopy(src, dir, overwrite)        a file or a tree into a directory
//   copy_to_path(src, target, over)    one file to a full target path
//   copy_private(src, dir)             a copy that keeps the wizard's owner
//   copy_program(src, dir, over)       a program (root's, 0755) into a directory
//   copy_program_to(src, target, over) a program to a full target path
//   copy_matching(pat, dir, over)      matching entries of the working
//                                      directory (programs as programs)
//   copy_dir_matching(src, pat, dir, over)   the same from a directory
//   remove_matching(pk, list, dir, nested)   files matching a pattern list,
//                                      in sub-directories too when nested;
//                                      user directories ("u_", "n_"), the
//                                      work area and the templates stay
//   remove_work_files(pk, pat)         the unpacked distribution's own
//                                      names in the working directory
//   glob_literal(text)                 a text that matches only itself
#pragma once

#include <sys/types.h>

#include <string>

// The owner given to everything the wizard creates.
struct file_owner_state {
    bool set = false;
    std::string name;
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
};
extern file_owner_state wiz_owner;
void file_owner_reset();

enum dir_kind { DIR_WEB, DIR_PUBLIC };
int make_dirs(const char* path, mode_t mode);
int dir_made(const std::string& path, dir_kind kind);
int subdir_made(const std::string& path);
std::string web_user_default();
int get_file_owner();
int ask_file_owner();
int DoCopy(const char* source, const char* target_dir, bool overwrite);
int copy_to_path(const char* source, const char* target, bool overwrite);
int copy_private(const char* source, const char* target_dir);
int copy_program(const char* source, const char* target_dir, bool overwrite);
int copy_program_to(const char* source, const char* target, bool overwrite);
int copy_matching(const char* pattern, const char* target_dir, bool overwrite);
int copy_dir_matching(const char* source_dir, const char* pattern, const char* target_dir,
                      bool overwrite);
struct ini_context;
int remove_matching(ini_context* pk, const char* list, const char* dir, bool nested);
int remove_work_files(ini_context* pk, const char* pattern);
std::string glob_literal(const std::string& text);
// Names of the unpacked distribution that removing it may delete.
extern const char* const DIST_NAMES;
