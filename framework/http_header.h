// http_header.h - the HTTP response header and the template file paths
//
//   http_header()         writes the header once per run, never in query
//                         mode; 1
//   tpl_file_path(name)   the path of a file in the template directory of
//                         the user's set
#pragma once

#include <string>

int http_header();
std::string tpl_file_path(const std::string& name);
