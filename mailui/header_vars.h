// header_vars.h - the message header variables and the MIME header helpers
//
// The header lines of the one message shown in a request are read once from
// the message buffer into `msg_headers` and published as the item page's
// template variables; every walk over a message passes its lines through the
// boundary stack, so boundaries met in one walk are known to the later ones.
//
//   mime_boundary_add(line)    a line holding "boundary=" stacks "--" and the
//                              boundary (each once, at most 200); 1 when added
//   mime_boundary_match(line)  1 when the line begins with a stacked entry;
//                              the end flag tells a closing boundary ("--"
//                              right after the entry)
//   mime_boundary_get(n)       entry n, "" outside the stack
//   mime_boundary_count(), mime_boundary_end()   the count and the end flag
//   mime_boundary_clear()      empties the stack (between forwarded messages)
//   mime_priority_text(value)  "High", "Low" or "Normal" of a priority header
//   mime_charset_suffix()      "; charset=\"%s\"" of the shown message's
//                              charset with `set_charset` on; "" when no
//                              message with a charset was shown
//   addr_display_name(text)    the name to show for an address text
//   tpl_item_vars()            reads the loaded message's header lines, sets
//                              the item page variables and writes the HTTP
//                              header (so its Content-type carries the
//                              message's charset); 1
//   item_flag_vars(fields)     the h_is* and h_popuser variables of an index
//                              record, shared with the list rows
// What the message page modules supply to the header step is reached through
// `item_vars_hooks`; an unfilled entry leaves its variables unset and says so
// in the log.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Boundaries the stack holds, and the longest boundary kept (without "--").
constexpr int MIME_BOUNDARIES_MAX = 200;
constexpr size_t MIME_BOUNDARY_MAX = 502;
// Longest header value kept, and longest message charset name.
constexpr size_t MSG_HEADER_MAX = 511;
constexpr size_t MSG_CHARSET_MAX = 99;
// Longest link of the item page.
constexpr size_t ITEM_LINK_MAX = 509;

int mime_boundary_add(std::string_view line);
int mime_boundary_match(std::string_view line);
std::string mime_boundary_get(int n);
int mime_boundary_count();
bool mime_boundary_end();
void mime_boundary_clear();

const char* mime_priority_text(std::string_view value);
std::string mime_charset_suffix();
std::string addr_display_name(std::string_view text);

// msg_headers - the header values of the message shown in this request
struct MsgHeaders {
    std::string subject, date, from, resent_from, sender, reply_to, to, bcc, cc;
    std::string references, mime_version, x_html, priority, content_type;
    std::string content_transfer_encoding;  // lower-cased once read
    std::string hbflags;
    std::string content_type_copy;  // read by the body display
    std::string charset;
};
extern MsgHeaders msg_headers;

int tpl_item_vars();
// The header walk of tpl_item_vars over any line source (the next line
// without its line end, false at the end): fills msg_headers, stacks the
// boundaries of the header and sets `charset`; 1.
using header_line_fn = std::function<bool(std::string& line)>;
int msg_headers_read(const header_line_fn& next_line);
// The variables of the item page's header table, links from the number.
void item_header_vars(long item_number);

// The index record fields the flag variables read (by their index names).
struct item_flag_fields {
    std::string_view flags, remote, popuser;
};
void item_flag_vars(const item_flag_fields& f);

// item_vars_hooks - what the message page and sending modules supply
struct item_vars_hook_table {
    // The attachment link list of the loaded message; `names` gets the
    // blank-separated attachment file names.
    std::string (*part_list)(std::string& names) = nullptr;
    // The bare addresses of an address list, comma-separated.
    std::string (*addr_list_plain)(std::string_view list) = nullptr;
    // The bare address of an address text; false when it holds none.
    bool (*addr_extract)(std::string_view text, std::string& addr) = nullptr;
};
extern item_vars_hook_table item_vars_hooks;

// The boundary stack, `msg_headers` and the hooks as a new process has them.
void header_vars_reset();
