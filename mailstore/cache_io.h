// cache_io.h - whole-file reads and writes of the mail cache
//
//   cache_read_file(path, text)   the whole file into text; 1, or 0 with
//                                 errno set (ENOENT for a missing file)
//   cache_open_new(path, excl)    a file opened for writing, mode 0600, no
//                                 symlink followed; its directories made when
//                                 missing; excl refuses an existing file
//   cache_file_size(path)         size in bytes, -1 when it cannot be read
//   cache_sync()                  what was written to the cache made
//                                 durable (one syncfs); 1, or 0 with errno
#pragma once

#include <string>
#include <string_view>

int cache_read_file(const std::string& path, std::string& text);
int cache_open_new(const std::string& path, bool excl);
long long cache_file_size(const std::string& path);
int cache_sync();
