// template_directive.cpp - the directive splitter and the directive states
//
// A template line is cut into pieces (tpl_split_directive, then
// tpl_split_next until nothing is left): each piece is one directive or the
// text between directives. tpl_directive runs a piece through the
// process-wide directive state (normal, skip, or capture of a list, folder
// list or rules block) and returns what the page gets of it. Conditions do
// not nest in the normal state: a false condition skips, counting nested
// conditions, up to its "%%endif%%" or an "%%else%%" of its own level.
// Captured blocks go to the hooks that the list pages register.
#include <cstdio>
#include <string>

#include "framework/output.h"
#include "framework/request_vars.h"
#include "framework/settings.h"
#include "framework/template_internal.h"
#include "framework/text_html.h"

tpl_hook_table tpl_hooks;

namespace {

// directive_state - where the directive machine stands in the page
struct directive_state {
    tpl_state_kind kind = tpl_state_kind::normal;
    int depth = 0;              // nested conditions while skipping
    std::string capture;        // list or folder-list block
    std::string rules_capture;  // rules block
    std::string rest;           // the line after the current piece
};
directive_state dstate;

// An opening the splitter recognises, and how its piece ends: after that
// many "%%" that follow it, after the next ")%%" (-1), or it is a whole
// word (0).
struct opening {
    std::string_view text;
    int markers;
};
constexpr opening openings[] = {
    {"%%ifdef", 2},           {"%%ifndef", 2},         {"%%include", 2},
    {"%%ifinstr", 3},         {"%%ifninstr", 3},       {"%%ifequal", 3},
    {"%%ifnequal", 3},        {"%%set", 3},            {"%%do(", -1},
    {"%%else%%", 0},          {"%%endif%%", 0},        {"%%abook%%", 0},
    {"%%tolist%%", 0},        {"%%quote_sbody%%", 0},  {"%%quote_body%%", 0},
    {"%%show_item%%", 0},     {"%%begin_list%%", 0},   {"%%end_list%%", 0},
    {"%%begin_flist%%", 0},   {"%%end_flist%%", 0},    {"%%begin_rules%%", 0},
    {"%%end_rules%%", 0},
};

constexpr std::string_view if_words[] = {"%%ifdef%%",   "%%ifndef%%",  "%%ifinstr%%",
                                         "%%ifninstr%%", "%%ifequal%%", "%%ifnequal%%"};

// opening_end - end of the piece that the opening at `at` starts, npos when
// its closing markers are missing
size_t opening_end(std::string_view text, size_t at, const opening& op)
{
    size_t pos = at + op.text.size();
    if (op.markers == 0) return pos;
    if (op.markers < 0) {
        size_t close = text.find(")%%", pos);
        return close == std::string_view::npos ? close : close + 3;
    }
    for (int i = 0; i < op.markers; i++) {
        pos = text.find("%%", pos);
        if (pos == std::string_view::npos) return pos;
        pos += 2;
    }
    return pos;
}

// unclosed_word - the opening at `at` is a whole directive word ("%%ifdef%%",
// "%%do(") whose closing markers are missing
bool unclosed_word(std::string_view text, size_t at, const opening& op)
{
    if (op.markers < 0) return true;
    return text.compare(at + op.text.size(), 2, "%%") == 0;
}

// next_piece - cut the next piece off the kept remainder
std::string next_piece()
{
    std::string_view text = dstate.rest;
    for (size_t at = text.find("%%"); at != std::string_view::npos; at = text.find("%%", at + 1)) {
        for (const opening& op : openings) {
            if (text.compare(at, op.text.size(), op.text) != 0) continue;
            size_t end = opening_end(text, at, op);
            if (end == std::string_view::npos) {
                // A directive word without its closing markers is no
                // directive: the rest of the line from it is written as it
                // stands (a mere name prefix such as "%%settle%%" is a
                // reference and does not count).
                if (!unclosed_word(text, at, op)) continue;
                end = text.size();
            }
            size_t cut = at == 0 ? end : at;
            std::string piece(text.substr(0, cut));
            dstate.rest.erase(0, cut);
            return piece;
        }
    }
    std::string piece;
    piece.swap(dstate.rest);
    return piece;
}

}  // namespace

// tpl_split_directive - start on a line; its first piece
std::optional<std::string> tpl_split_directive(std::string_view line)
{
    dstate.rest.assign(line);
    return next_piece();
}

// tpl_split_next - the next piece of the line, nullopt when none is left
std::optional<std::string> tpl_split_next()
{
    if (dstate.rest.empty()) return std::nullopt;
    return next_piece();
}

// tpl_sep_escape - read the `separator` pair as "%%", except where it
// stands alone between blanks; a `separator` of one character is no pair
// and changes nothing (of a longer one the first two characters count)
void tpl_sep_escape(std::string& line)
{
    const std::string& sep = ini_get(INI_SEPARATOR);
    if (sep.size() < 2) return;
    std::string_view pair(sep.data(), 2);
    for (size_t at = line.find(pair); at != std::string::npos; at = line.find(pair, at + 2)) {
        bool alone = at > 0 && line[at - 1] == ' ' && at + 2 < line.size() && line[at + 2] == ' ';
        if (!alone) line.replace(at, 2, "%%");
    }
}

void tpl_directive_reset()
{
    dstate.kind = tpl_state_kind::normal;
    dstate.depth = 0;
    dstate.capture.clear();
    dstate.rules_capture.clear();
    dstate.rest.clear();
}

tpl_state_kind tpl_state() { return dstate.kind; }

namespace {

// args_of - the arguments after a directive word, each up to the next
// "%%"; false when a marker is missing
bool args_of(std::string_view piece, size_t from, int count, std::string* args)
{
    for (int i = 0; i < count; i++) {
        size_t close = piece.find("%%", from);
        if (close == std::string_view::npos) return false;
        args[i].assign(piece.substr(from, close - from));
        from = close + 2;
    }
    return true;
}

void skip_from_here()
{
    dstate.kind = tpl_state_kind::skip;
    dstate.depth = 1;
}

using skip_test = bool (*)(const std::string& value, const std::string& text);

// run_condition - a condition: skip state when it does not hold
void run_condition(const std::string& piece, std::string& result, size_t word, int nargs,
                   skip_test skips)
{
    std::string args[2];
    if (!args_of(piece, word, nargs, args))
        result = piece;
    else if (skips(var_get(args[0]), args[1]))
        skip_from_here();
}

void write_hooked_body(int quote, const char* line_end)
{
    if (tpl_hooks.item) tpl_hooks.item(quote, line_end);
}

void run_quote_sbody()
{
    const std::string* sbody = form_find("sbody");
    if (sbody && !sbody->empty())
        gputs(html_escape_br(*sbody));
    else
        write_hooked_body(1, "<br>");
}

void run_set(const std::string& piece, std::string& result)
{
    std::string args[2];
    if (!args_of(piece, 7, 2, args))
        result = piece;
    else
        var_set(args[0], args[1]);  // taken literally, never substituted
}

void run_include(const std::string& piece, std::string& result)
{
    std::string name;
    if (!args_of(piece, 11, 1, &name)) {
        result = piece;
        return;
    }
    tpl_include(name);
    dstate.rest.clear();  // the rest of the including line is not written
}

void run_do(const std::string& piece, std::string& result)
{
    size_t close = piece.find(")%%", 5);
    if (close == std::string::npos)
        result = piece;
    else if (tpl_hooks.run)
        tpl_hooks.run(piece.substr(5, close - 5));
}

void run_abook()
{
    const std::string& name = var_get("abook_edit");
    if (!name.empty() && tpl_hooks.abook) tpl_write_raw(tpl_hooks.abook(name));
}

void run_tolist()
{
    const std::string& list = var_get("tolist");
    if (!list.empty()) tpl_write_raw(list);
}

void begin_capture(tpl_state_kind kind)
{
    dstate.kind = kind;
    if (kind != tpl_state_kind::rules) dstate.capture.clear();
}

// The directives of the normal state, tried in this order.
using piece_fn = void (*)(const std::string& piece, std::string& result);
struct directive_row {
    std::string_view word;
    piece_fn run;
};
#define TPL_COND(word, n, test)                                                          \
    {word, [](const std::string& p, std::string& r) {                                    \
         run_condition(p, r, sizeof(word) - 1, n,                                        \
                       [](const std::string& v, const std::string& t) { return test; }); \
     }}
#define TPL_WORD(word, body) {word, [](const std::string&, std::string&) { body; }}
const directive_row normal_rows[] = {
    TPL_WORD("%%else%%", skip_from_here()),
    TPL_COND("%%ifinstr%%", 2, v.find(t) == std::string::npos),
    TPL_COND("%%ifninstr%%", 2, v.find(t) != std::string::npos),
    {"%%set%%", run_set},
    TPL_COND("%%ifequal%%", 2, v != t),
    TPL_COND("%%ifnequal%%", 2, v == t),
    TPL_COND("%%ifdef%%", 1, ((void)t, v.empty())),
    TPL_COND("%%ifndef%%", 1, ((void)t, !v.empty())),
    {"%%include%%", run_include},
    {"%%do(", run_do},
    TPL_WORD("%%quote_sbody%%", run_quote_sbody()),
    TPL_WORD("%%quote_body%%", write_hooked_body(1, "\n")),
    TPL_WORD("%%show_item%%", write_hooked_body(0, "\n")),
    TPL_WORD("%%begin_flist%%", begin_capture(tpl_state_kind::flist)),
    TPL_WORD("%%begin_list%%", begin_capture(tpl_state_kind::list)),
    TPL_WORD("%%abook%%", run_abook()),
    TPL_WORD("%%tolist%%", run_tolist()),
    TPL_WORD("%%begin_rules%%", begin_capture(tpl_state_kind::rules)),
};
#undef TPL_COND
#undef TPL_WORD

// run_normal - a piece in the normal state: a directive, or text whose
// references are replaced
std::string run_normal(const std::string& piece)
{
    std::string result;
    for (const directive_row& row : normal_rows)
        if (piece.starts_with(row.word)) {
            row.run(piece, result);
            return result;
        }
    result = piece;
    return tpl_subst_vars(result);
}

// run_skip - a piece while a false branch is skipped
void run_skip(const std::string& piece)
{
    for (std::string_view w : if_words)
        if (piece.starts_with(w)) {
            dstate.depth++;
            return;
        }
    if (piece.starts_with("%%endif%%") && --dstate.depth <= 0) {
        dstate.kind = tpl_state_kind::normal;
        dstate.depth = 0;
        return;
    }
    if (dstate.depth == 1 && piece.starts_with("%%else%%")) {
        dstate.kind = tpl_state_kind::normal;
        dstate.depth = 0;
    }
}

// run_capture - a piece inside a block; its end word hands the block over
void run_capture(const std::string& piece)
{
    struct capture_kind {
        tpl_state_kind kind;
        std::string_view end;
        tpl_block block;
        std::string* text;
        bool line_ends;
    };
    const capture_kind kinds[] = {
        {tpl_state_kind::list, "%%end_list%%", tpl_block::list, &dstate.capture, true},
        {tpl_state_kind::flist, "%%end_flist%%", tpl_block::flist, &dstate.capture, false},
        {tpl_state_kind::rules, "%%end_rules%%", tpl_block::rules, &dstate.rules_capture, false},
    };
    for (const capture_kind& k : kinds) {
        if (k.kind != dstate.kind) continue;
        if (piece.starts_with(k.end)) {
            dstate.kind = tpl_state_kind::normal;
            if (tpl_block_fn fn = tpl_hooks.block[(int)k.block]) fn(*k.text);
            return;
        }
        *k.text += piece;
        if (k.line_ends) *k.text += '\n';
        return;
    }
}

}  // namespace

// tpl_directive - one piece through the directive state; the text to write
std::string tpl_directive(const std::string& piece)
{
    switch (dstate.kind) {
    case tpl_state_kind::normal:
        return run_normal(piece);
    case tpl_state_kind::skip:
        run_skip(piece);
        break;
    default:
        run_capture(piece);
        break;
    }
    return std::string();
}

void tpl_hook_block(tpl_block kind, tpl_block_fn fn) { tpl_hooks.block[(int)kind] = fn; }
void tpl_hook_item(tpl_item_fn fn) { tpl_hooks.item = fn; }
void tpl_hook_do(tpl_do_fn fn) { tpl_hooks.run = fn; }
void tpl_hook_abook(tpl_abook_fn fn) { tpl_hooks.abook = fn; }
void tpl_hook_value(tpl_value kind, tpl_value_fn fn) { tpl_hooks.value[(int)kind] = fn; }
void tpl_hook_publish(tpl_publish kind, tpl_publish_fn fn) { tpl_hooks.publish[(int)kind] = fn; }

std::string tpl_value_of(tpl_value kind)
{
    tpl_value_fn fn = tpl_hooks.value[(int)kind];
    return fn ? fn() : std::string();
}

void tpl_write_raw(const std::string& text)
{
    if (!output_keep(text)) std::fwrite(text.data(), 1, text.size(), stdout);
}
