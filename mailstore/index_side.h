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
//   index_source_read(src, off, len, line)  a line of the open index file,
//                      read through a read-ahead window; false on a short
//                      read
#pragma once

#include <sys/stat.h>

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

bool index_side_load(const std::string& path, const struct stat& st, std::string_view column,
                     index_scan& scan);
void index_side_store(const std::string& path, const struct stat& st, const index_scan& scan);
bool index_source_read(fld_source& src, uint64_t off, uint32_t len, std::string_view& line);
