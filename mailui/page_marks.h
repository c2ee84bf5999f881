// page_marks.h - where the later pages of a long message resume
//
// A page of a long plain text ends where the byte budget runs out; the next
// page is asked for with `roffset`, the count of converted characters shown
// before it. Counting them means converting every line before the offset
// once more. Instead the display leaves marks as it walks a run of plain
// text lines that do nothing but count (no boundary, no header, no block, no
// link of their own): at a line start, the message position, the count so
// far, and the longest converted line since the mark before. A later page
// of the same message, shown the same way, goes from a mark it reaches to
// the furthest mark of the run that lies wholly before its offset, in one
// step, and converts only from there.
//
// The marks of one message at a time are kept in the user's "page.pos":
// binary, private, checked by the message file's stamp, the folder and
// item, and a fingerprint of everything a conversion reads (the program
// itself, the settings, the view and the request's links); a file that
// does not match, or fails its checksum, is ignored and made again. It is
// a cache and never trusted over the message.
//
//   page_mark                the mark of one line start
//   page_marks               the marks of the shown message, in position
//                            order, and whether this request added any
//   page_marks_key(st, fld, item, view)  the identity the marks are for
//   page_view_print()        the fingerprint of this request's conversion
//                            inputs (0 when the program cannot be stamped)
//   page_marks_load(pm, path, key)  the kept marks when the file is for key
//   page_marks_store(pm, path)      keeps them (unique temporary file,
//                            renamed over the old one)
//   page_marks_add(pm, mark)  a mark in its place; false when one stands
//                            there already or the table is full
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

// Most marks kept for one message.
constexpr size_t PAGE_MARKS_MAX = 8192;
// Message bytes of plain text between two marks of a run.
constexpr size_t PAGE_MARK_STEP = 16384;

struct page_mark {
    uint64_t pos = 0;    // line start in the message text
    int64_t sent = 0;    // converted characters counted before that line
    uint32_t maxn = 0;   // longest converted line since the run's mark before
    uint32_t run = 0;    // marks of one run stand over plain lines only
    uint32_t mid = 0;    // the line before ended in a soft line break
    uint32_t pad = 0;
};

struct page_marks {
    std::string key;
    std::vector<page_mark> marks;
    uint32_t runs = 0;   // run numbers given so far
    bool changed = false;
};

std::string page_marks_key(const struct stat& st, long long fld, long long item, uint64_t view);
uint64_t page_view_print();
bool page_marks_load(page_marks& pm, const std::string& path, const std::string& key);
void page_marks_store(const page_marks& pm, const std::string& path);
bool page_marks_add(page_marks& pm, const page_mark& m);
