// message_parts.h - the parts of the shown message: list, lookup, download
//
//   part_list(names)          the attachment links of the loaded message, each
//                             ending in a blank; names gets the cleaned file
//                             names, each followed by a blank
//   part_next_name(name, n)   from part n on, the number of the next part
//                             that has a name (in name); -1 at the end
//   part_not_kept(shown)      a part whose contents were not kept (a sent
//                             copy's attachment): its escaped name and
//                             "(not kept)", no link
//   part_find_cid(cid)        the number of the part whose Content-ID is cid
//                             (angle brackets ignored), or -1
//   cid_strip_brackets(text)  "<x>" becomes "x"
//   path_basename(name)       the text after the last "/", "\" or ":"
//   show_part(n)              sends part n (99 the whole body, 100 and up
//                             the uuencoded blocks) as the whole answer,
//                             decoded, with its own header; with `sec` the
//                             decoded PGP section instead
//   cmd_dogif(path)           the template image named by the extra path
//                             (bare .gif or .jpg names only); 1 when sent
//   file_size(path), file_size_of_stream(f)   sizes in bytes, 0 on failure
//   msg_buf_next_line(walk, line)   the next line of a part walk
// The walks here have a cursor of their own over the whole message text, so
// the body display's line cursor stays where it is.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Longest part name kept, and longest file-name list.
constexpr size_t PART_NAME_MAX = 511;
constexpr size_t ATTACH_NAMES_MAX = 502;

// part_walk - a cursor over the message text of its own
struct part_walk {
    std::string_view text;
    size_t pos = 0;
    bool ended = false;   // the end-of-text empty line was given
    int message_parts = 0;  // "message/" lines counted in a name walk
};
bool msg_buf_next_line(part_walk& walk, std::string& line);

int part_next_name(part_walk& walk, std::string& name, int n);
std::string part_list(std::string& names);
std::string part_not_kept(std::string_view shown);
int part_find_cid(std::string_view cid);
void cid_strip_brackets(std::string& text);
std::string path_basename(std::string_view name);
int show_part(int n);
int pgp_section_decode(int section);
int cmd_dogif(std::string_view path);
long file_size(const std::string& path);
long file_size_of_stream(FILE* f);

// b64_line - one base64 line's bytes appended to out; a corrupt line adds
// nothing and is logged
void b64_line(std::string_view line, std::string& out);
// The whole message text of the loaded message.
std::string_view loaded_message_text();
