// body_display.h - the body of the shown message, written into a page
//
//   tpl_show_item(quote, line_end)  the template hook of "%%show_item%%"
//                         (0, "\n"), "%%quote_body%%" (1, "\n") and
//                         "%%quote_sbody%%" (1, "<br>"): walks the MIME
//                         structure of the loaded message from the line
//                         cursor on and writes its text parts (plain text
//                         as HTML, HTML through the sanitiser), links to its
//                         attachments, inline images and sounds, uuencoded
//                         blocks as links; long plain text is cut by the
//                         byte budget and resumed from `roffset` (at the
//                         kept mark before it, page_marks.h)
//   body_display(src)     the same over any message (tests, benchmarks)
//   part_name_default(name, jpeg)   "view.jpg"/"view.gif" for an empty name
//   uu_block_start(line, name)      whether a line starts a uuencoded block
//                         (shared by the display and the part download, so
//                         both number the blocks alike); name gets the
//                         block's file name, lower-cased
//   part_url(n, name, in_path, at_end)  the link to part n of the message
//   part_link(url, shown) the anchor of a part link; in a page it opens in
//                         a new tab, as a part shown bare has no way back
//   read_wrap_width()     the setting `read_wrap`; 85 when 0 or unset
//   reading_state         what the message pages keep for one request
// An HTML part is decoded whole and sanitised whole (html_strip_active),
// so markup split across encoded lines is caught; its content ids become
// part links and the parts they show are not shown again.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Lines of a message: the next line without its line end; false at the end.
using msg_line_fn = std::function<bool(std::string& line)>;

// What the display reads of the loaded message besides its lines.
struct body_source {
    msg_line_fn next_line;       // from the line cursor (after the header)
    std::string_view text;       // the whole message text
    // past the lines of a base64 body up to the next one the walk must
    // read (none: every line is read)
    std::function<void()> skip_base64 = nullptr;
    // where the next line starts, and the walk resumed at such a place (a
    // long text's later page goes on from a kept mark; none: from the start)
    std::function<size_t()> tell = nullptr;
    std::function<void(size_t)> seek = nullptr;
    const struct stat* stamp = nullptr;  // the message file, when it is one
};

// The first uuencoded block's part number; blocks count on from here.
constexpr int UU_PART_FIRST = 100;
// Part number of the whole body of a single-part message.
constexpr int PART_WHOLE_BODY = 99;
// Characters the resume offset moves back at most to stand on a blank.
constexpr int RESUME_BACK_MAX = 16;

void tpl_show_item(int quote, const char* line_end);
void body_display(const body_source& src, int quote, const char* line_end);

void part_name_default(std::string& name, bool& jpeg);
bool uu_block_start(std::string_view line, std::string& name);
std::string part_url(int part, std::string_view name, bool in_path, bool at_end);
std::string part_link(const std::string& url, std::string_view shown);
int read_wrap_width();

// reading_state - the message pages' own state for one request
struct ReadingState {
    bool body_shown = false;      // a body was written in this request
    std::vector<bool> hidden;     // parts an HTML part shows through a link
    bool spell_text = false;      // the buffer holds the user's checked text
    std::string spell_body;       // that text, for a second display
    bool v_exec = false;          // the request's `v_exec` (never stored)
    bool key_save = false;        // a decoded section is sent as a file
    bool raw = false;             // the stored message as plain text
    bool forward_edit = false;    // the forward-with-edit page is shown
    std::string show_page;        // page to show after login (`show`)
    std::string temp_attach;      // the request's attachment file name
};
extern ReadingState reading_state;
void reading_state_reset();

// The message loaded into the message buffer, as the display reads it.
body_source loaded_message_source();
