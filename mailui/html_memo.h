// html_memo.h - the sanitised HTML of the parts last shown, kept
//
// The sanitiser (html_strip_active) is a pure function of a part's HTML,
// the translated notes it leaves and the program itself, and its HTML5 parse
// is most of the cost of a message page with an HTML part. A page shown
// again (the reader comes back to it, reloads it, pages through it) takes
// the result it had before from the user's "html.memo": binary, private, a
// few entries, each under the hash and length of its input and of the
// inputs of the sanitiser; a file that fails its checksum or is for
// another program is ignored and made again. Only a request that may write
// (the one that holds the user lock) keeps a result; a part too small to
// be worth a file is sanitised as it stands.
//
//   html_memo_strip(html)   html_strip_active(html), from the memo when it
//                           holds this input
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Parts below this size are sanitised each time: the file costs more.
constexpr size_t HTML_MEMO_MIN = 2048;
// Parts above this size are not kept, and the memo holds at most this many
// entries and bytes of sanitised HTML.
constexpr size_t HTML_MEMO_PART_MAX = 1 << 20;
constexpr size_t HTML_MEMO_ENTRIES = 8;
constexpr size_t HTML_MEMO_BYTES = 2 << 20;

std::string html_memo_strip(std::string_view html);
