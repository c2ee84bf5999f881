// cache_io.h - whole-file reads and writes of the mail cache
//
//   cache_read_file(path, text)   the whole file into text; 1, or 0 with
//                                 errno set (ENOENT for a missing file)
//   cache_write_all(fd, text)     every byte written (EINTR retried); 1, or
//                                 0 with errno set
//   cache_open_new(path, excl)    a file opened for writing, mode 0600, no
//                                 symlink followed; its directories made when
//                                 missing; excl refuses an existing file
//   cache_replace(path, tmp, text)  text into tmp, flushed to disk, renamed
//                                 over path (5 tries 0.1 s apart); the old
//                                 file stays and tmp is kept on failure;
//                                 CACHE_OK, or the failed step with errno set
//   cache_file_size(path)         size in bytes, -1 when it cannot be read
#pragma once

#include <string>
#include <string_view>

int cache_read_file(const std::string& path, std::string& text);
int cache_write_all(int fd, std::string_view text);
int cache_open_new(const std::string& path, bool excl);
// Results of cache_replace.
enum cache_replace_result { CACHE_OK = 1, CACHE_OPEN_FAILED = -1, CACHE_WRITE_FAILED = -2,
                            CACHE_RENAME_FAILED = -3 };
int cache_replace(const std::string& path, const std::string& tmp, std::string_view text);
long long cache_file_size(const std::string& path);
