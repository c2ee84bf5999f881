// template.h - template pages, directives and template variables
//
// Pages:
//   tpl_show(page)          show a page of the user's template set: the HTTP
//                           header, the common variables, then the file with
//                           its directives run and its variables replaced;
//                           1 when a page was copied to its end, else 0
//   tpl_show_source(page)   the source text of a template, HTML-escaped
//   tpl_include(name)       the include directive; 0 when the file is missing
//   tpl_page_shown()        a page has been copied to its end in this request
// Directives (one line at a time):
//   tpl_split_directive(line) / tpl_split_next()
//                           the next piece of a line: one directive or the
//                           text between directives; nullopt when done
//   tpl_directive(piece)    runs a piece through the directive state and
//                           returns the text to write
//   tpl_sep_escape(line)    reads the `separator` pair as "%%"
// Variables (a table of at most 500 names, in the order of first setting):
//   var_set(name, value)    replace or append; the 501st name is refused
//   var_get(name)           the stored value, or "" (constant time)
//   var_set_request(name, value)  a request's "set_" value (below 200
//                           names; never over a value the system set)
//   var_set_list(name, LIST*) / var_set_lines(name, lines)
//                           the items or lines, each followed by a line
//                           end, HTML-escaped
//   tpl_subst_vars(text)    replaces the references of a text in place;
//                           inserted values are never scanned again
//   tpl_subst_append(text, out)  the same, adding the result to out
//   tpl_subst_system_vars(text)  the same where a request's "set_" value
//                           reads as empty (text that reaches a program)
//   tpl_set_common_vars()   the variables every page may use
// Hooks: what the mail pages supply to the engine (the list, folder and rule
// blocks, the message body, the address book text, the command directive,
// and a few per-page values). An unfilled hook writes nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "framework/text_html.h"

struct LIST;

// Names the variable table holds.
constexpr int TPL_VARS_MAX = 500;
// Names that a request's "set_" variables may add: the rest of the table
// stays for the system's own.
constexpr int TPL_REQUEST_VARS_MAX = 200;
// A variable name of this many characters or more is not a reference.
constexpr size_t TPL_VAR_NAME_MAX = 512;
// Digits a left/left+ count may have.
constexpr size_t TPL_COUNT_DIGITS_MAX = 9;
// Include files nest at most this deep (a file that includes itself stops).
constexpr int TPL_INCLUDE_DEPTH_MAX = 8;

// ---- pages
int tpl_show(std::string_view page);
int tpl_show_source(std::string_view page);
int tpl_include(std::string_view name);
bool tpl_page_shown();
// Pages in frames: a frames login, or the user's frames option.
bool tpl_frames_mode();
// A name that may select a template file: letters, digits, "_", "-" and
// ".", no "..".
bool tpl_name_ok(std::string_view name);

// ---- directives
enum class tpl_state_kind { normal, skip, list, flist, rules };
std::optional<std::string> tpl_split_directive(std::string_view line);
std::optional<std::string> tpl_split_next();
std::string tpl_directive(const std::string& piece);
void tpl_sep_escape(std::string& line);
// The directive state to normal, the capture texts emptied (every page).
void tpl_directive_reset();
tpl_state_kind tpl_state();

// ---- variables
void var_set(std::string_view name, std::string_view value);
// An absent (null) value does nothing.
void var_set(std::string_view name, const char* value);
const std::string& var_get(std::string_view name);
// A request's "set_" value: HTML-escaped (WML-escaped in WML mode), never
// in place of a value the system set, never a command link ("b_" names).
void var_set_request(std::string_view name, std::string_view value);
// The request's values escaped again for the output mode (every page).
void var_request_escape();
// A system value (empty by default) for a name the system has not set (a
// request's value is dropped): for the variables a page may otherwise
// leave unset.
void var_system_default(std::string_view name, std::string_view value = {});
// The text items (char strings) of a LIST, HTML-escaped, each followed by
// a line end.
void var_set_list(std::string_view name, LIST* list);
int tpl_vars_count();
std::string& tpl_subst_vars(std::string& text);
// The same, for a text that stays as it is: the result is added to `out`
// (a block written once per row substitutes into one reused buffer).
void tpl_subst_append(std::string_view text, std::string& out);
std::string& tpl_subst_system_vars(std::string& text);
// The value the system set, "" for none or for a request's "set_" value.
const std::string& var_get_system(std::string_view name);
void text_splice(std::string& text, size_t pos, size_t len, std::string_view value);
void tpl_set_common_vars();
void sort_selected_var();

// var_set_lines - the lines, each followed by a line end, HTML-escaped
template <class Lines>
void var_set_lines(std::string_view name, const Lines& lines)
{
    std::string joined;
    for (const auto& line : lines) {
        joined += line;
        joined += '\n';
    }
    var_set(name, html_escape(joined));
}

// The request's information notice, published as `info_msg` on every page.
void info_msg_set(std::string_view text);
const std::string& info_msg_get();
// The start of the compose link put in front of a mail address in text
// turned into HTML: "<cgi>?cmd=send&amp;utoken=<token>&amp;to=".
const std::string& tpl_compose_link_prefix();

// ---- hooks
enum class tpl_block { list, flist, rules };
// Gets the captured block text; writes it once per message, folder or rule.
using tpl_block_fn = void (*)(const std::string& text);
// Writes the current message body (quoted as a reply when quote is 1).
using tpl_item_fn = void (*)(int quote, const char* line_end);
// Runs a template command as written and writes its output into the page.
using tpl_do_fn = void (*)(const std::string& command);
// The text of the address book of that name.
using tpl_abook_fn = std::string (*)(const std::string& name);
// A per-page value supplied by a later module.
enum class tpl_value { folder_name, reply_addr, next_id, prev_id };
using tpl_value_fn = std::string (*)();
// Per-page variables that a later module publishes itself.
enum class tpl_publish { rule_log, folder_lists };
using tpl_publish_fn = void (*)();

void tpl_hook_block(tpl_block kind, tpl_block_fn fn);
void tpl_hook_item(tpl_item_fn fn);
void tpl_hook_do(tpl_do_fn fn);
void tpl_hook_abook(tpl_abook_fn fn);
void tpl_hook_value(tpl_value kind, tpl_value_fn fn);
void tpl_hook_publish(tpl_publish kind, tpl_publish_fn fn);

// Empties the variable table and every page state; for tests.
void tpl_vars_reset();
void tpl_reset();
// The common variables' own state (the compose link prefix) (tests).
void tpl_common_reset();
