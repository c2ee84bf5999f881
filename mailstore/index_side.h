// index_side.h - what one pass over a folder's index.dat found, and the
// side file "index.pos" that keeps it for a large folder
//
// A pass over the index (folder_index.cpp) finds where every record line
// stands, its id and whether it is unread, what the read reports (the
// first short line, lines of too many parts) and whether the records stand
// in the order of the user's sort column. For a folder of FLD_SIDE_MIN
// records or more that result is kept beside the index, so that the next
// request reads a page of rows instead of the whole file:
//   index_side_load(path, st, column, scan)  the kept pass of exactly the
//                      index file `st` describes (device, inode, size, both
//                      times) for that column; false when missing, stale,
//                      damaged or made for another column
//   index_side_store(path, st, scan)  keeps a pass (a unique temporary file
//                      renamed over the old one; no flush: it is a cache,
//                      rebuilt when it does not match). Nothing is kept for
//                      an index changed within FLD_SIDE_SETTLE_MS, since a
//                      change in the same clock tick would not show
//   side_settled(st)   whether a file stood unchanged long enough that a
//                      later change shows in its stamp (side_stamp)
//   side_file_put(path, data)  a side file replaced through a unique
//                      temporary file; side_read(fd, to, n, at) exact reads
//   side_print_start(blob)  the stamp of the running program into a blob a
//                      side file's fingerprint is taken of (a new program may
//                      read or write differently); false when it has none
//   side_put_text(blob, text)  a text into such a blob, its length first,
//                      padded to whole words
//   index_source_read(src, off, len, line)  a line of the open index file,
//                      read through a read-ahead window; false on a short
//                      read
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include <string>
#include <string_view>
#include <vector>

#include "framework/lib/io.h"
#include "mailstore/folder_index.h"

// Records from which a folder's pass is kept in a side file.
constexpr size_t FLD_SIDE_MIN = 1000;
// How long an index stands unchanged before its pass is kept (well above
// the tick of the file system's clock).
constexpr long long FLD_SIDE_SETTLE_MS = 100;

// What one pass over an index file found.
struct index_scan {
    std::vector<fld_slot> lines;  // every record line, none parsed
    long long max_id = 0;
    int too_few = -1;             // parts of the first line of fewer than 24
    int cut = 0;                  // lines of more than FLD_PARTS_MAX parts
    std::string column;           // the column the order was checked for
    bool in_order = false;        // the records stand in that order
};

// The open index file of a loaded index.
struct fld_source {
    fd_owner fd;
    std::string window;           // bytes read ahead, from window_off
    uint64_t window_off = 0;
    std::string column;           // what the pass found of the order,
    bool in_order = false;        // while no record has changed
    bool order_known = false;
};

// side_stamp - what tells one state of a file from another: device, inode,
// size and both times to the nanosecond (side files of other kinds, such
// as the message pages' resume marks, are checked by the same stamp)
struct side_stamp {
    uint64_t dev = 0, ino = 0, size = 0;
    int64_t mtime_s = 0, mtime_ns = 0, ctime_s = 0, ctime_ns = 0;
    static side_stamp of(const struct stat& st);
    bool operator==(const side_stamp&) const = default;
};

// side_sum_state - the checksum of a side file's bytes, taken piece by
// piece (FNV-1a over whole 8-byte words; the pieces are whole records)
struct side_sum_state {
    uint64_t h = 1469598103934665603ULL;
    void take(const void* data, size_t n);
};

bool side_settled(const struct stat& st);
void side_file_put(const std::string& path, const std::string& data);
bool side_read(int fd, void* to, size_t n, off_t at);
bool side_print_start(std::string& blob);
void side_put_text(std::string& blob, std::string_view text);

bool index_side_load(const std::string& path, const struct stat& st, std::string_view column,
                     index_scan& scan);
void index_side_store(const std::string& path, const struct stat& st, const index_scan& scan);
bool index_source_read(fld_source& src, uint64_t off, uint32_t len, std::string_view& line);
