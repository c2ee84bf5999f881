// io.h - the file toolkit every module writes and reads files through
//
//   dir_remove_tree(dir)   removes a directory and everything below it
//                          without following symbolic links; 1 when gone
#pragma once

#include <string>

int dir_remove_tree(const std::string& dir);
