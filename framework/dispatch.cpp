// dispatch.cpp - the command chains and the handler registry
//
// Every test of the GET and POST chains is a row of a constant table that
// names its handler; rows are walked in order and the first that matches
// and whose handler is registered runs. The few steps that are not simple
// rows (frames, images by path, user variables, numbered buttons, `xcmd`)
// are named helpers called in the chain's order. Every row declares whether
// its command shows or changes what the user keeps (or opens a session of
// its own); a changing command runs only through the change gate.
#include "framework/dispatch.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "framework/change_gate.h"
#include "framework/http_header.h"
#include "framework/output.h"
#include "framework/request.h"
#include "framework/request_vars.h"
#include "framework/hooks.h"
#include "framework/panic.h"
#include "framework/template.h"

namespace {
// registry - the handlers by name, in the order they were registered
std::vector<std::pair<std::string, cmd_handler>>& registry()
{
    static std::vector<std::pair<std::string, cmd_handler>> r;
    return r;
}

// What happens after a row's handler ran.
enum row_end {
    R_TAIL,        // the ordinary tail
    R_LOGIN,       // the login tail
    R_LOGOUT,      // result 0: error end; else "Finished" and exit 0
    R_FAIL_ERROR,  // result 0: error end; else the tail
};

struct row {
    const char* name;     // command word, button or field
    const char* handler;  // registered handler name
    int variant;
    row_end end;
    cmd_kind kind;        // what the command does to what the user keeps
};

// How a row of the POST field and button lists is tested.
enum test_kind { FIELD, BUTTON, PREFIX };

struct test_row {
    test_kind test;
    const char* name;
    const char* handler;
    int variant;
    row_end end;
    cmd_kind kind;
};

// G7: the words that run without a login.
const row get_open_words[] = {
    {"", "f_login", 0, R_TAIL, CMD_OPENS},
    {"show_tpl", "tpl_show_source", 0, R_TAIL, CMD_SHOWS},
    {"flogin", "f_login", 1, R_TAIL, CMD_OPENS},
    {"logout", "cmd_logout", 0, R_LOGOUT, CMD_CHANGES},
    {"lg", "cmd_logout", 1, R_LOGOUT, CMD_CHANGES},
    {"login", "user_getinfo", 0, R_TAIL, CMD_OPENS},
    {"auto_login", "user_getinfo", 1, R_TAIL, CMD_OPENS},
    {"manager", "f_manager", 0, R_TAIL, CMD_OPENS},
    {"domanage", "cmd_domanage", 0, R_TAIL, CMD_OPENS},
    {"showini", "cmd_showini", 0, R_TAIL, CMD_SHOWS},
    {"check", "cmd_check", 0, R_TAIL, CMD_SHOWS},
    {"test", "cmd_test_page", 0, R_TAIL, CMD_SHOWS},
};

// G9: the words that need the session.
const row get_session_words[] = {
    {"list", "cmd_list", 0, R_TAIL, CMD_SHOWS},
    {"fld_delete", "cmd_fld_delete", 0, R_TAIL, CMD_CHANGES},
    {"addfrom", "cmd_addfrom", 0, R_TAIL, CMD_CHANGES},
    {"send_auto_login", "send_auto_login", 0, R_TAIL, CMD_CHANGES},
    {"addfroma", "cmd_addfroma", 0, R_TAIL, CMD_CHANGES},
    {"show", "cmd_show", 0, R_TAIL, CMD_SHOWS},
    {"list_copy", "cmd_list_copy", 0, R_TAIL, CMD_SHOWS},
    {"list_waste", "cmd_list_waste", 0, R_TAIL, CMD_SHOWS},
    {"delitem", "cmd_delitem", 0, R_TAIL, CMD_CHANGES},
    {"delitemn", "cmd_delitem", 1, R_TAIL, CMD_CHANGES},
    {"item", "f_item", 0, R_TAIL, CMD_SHOWS},
    {"raw", "cmd_raw", 0, R_TAIL, CMD_SHOWS},
    {"list_new", "cmd_list_new", 0, R_TAIL, CMD_SHOWS},
    {"checknew", "cmd_list_new", 0, R_TAIL, CMD_SHOWS},
    {"stub", "cmd_stub", 0, R_TAIL, CMD_SHOWS},
    {"send", "cmd_new", 0, R_TAIL, CMD_CHANGES},
    {"dosend", "r_send", 0, R_TAIL, CMD_CHANGES},
    {"pick_edit", "cmd_pick_edit", 0, R_TAIL, CMD_SHOWS},
    {"keylist", "cmd_keylist", 0, R_TAIL, CMD_SHOWS},
    {"menubar", "page_menubar", 0, R_TAIL, CMD_SHOWS},
    {"item_pgp", "cmd_item_pgp", 0, R_TAIL, CMD_SHOWS},
    {"spell_fix", "cmd_spell_fix", 0, R_TAIL, CMD_SHOWS},
    {"reply", "cmd_reply", 0, R_TAIL, CMD_CHANGES},
    {"forward_edit", "cmd_forward_edit", 0, R_TAIL, CMD_CHANGES},
    {"replyall", "cmd_replyall", 0, R_TAIL, CMD_CHANGES},
    {"config", "cmd_config", 0, R_TAIL, CMD_SHOWS},
    {"rules", "cmd_rules", 0, R_TAIL, CMD_SHOWS},
    {"rebuild_indexes", "cmd_rebuild_indexes", 0, R_TAIL, CMD_CHANGES},
    {"saveconfig", "cmd_saveconfig", 0, R_TAIL, CMD_CHANGES},
    {"child_show", "cmd_child_show", 0, R_TAIL, CMD_SHOWS},
    {"child_save", "cmd_child_load_save", 1, R_TAIL, CMD_CHANGES},
    {"child_release", "child_update", 1, R_TAIL, CMD_CHANGES},
    {"child_load", "cmd_child_load_save", 0, R_TAIL, CMD_CHANGES},
    {"child_accept", "r_child_ar", 1, R_TAIL, CMD_CHANGES},
    {"child_reject", "r_child_ar", 0, R_TAIL, CMD_CHANGES},
    {"delsel", "fld_delete_selection", 0, R_TAIL, CMD_CHANGES},
    {"reject", "r_reject", 0, R_TAIL, CMD_CHANGES},
    {"kconf", "cmd_kconf", 0, R_TAIL, CMD_SHOWS},
    {"dfltkconf", "cmd_kconf", 1, R_TAIL, CMD_CHANGES},
    {"empty", "cmd_empty", 0, R_TAIL, CMD_CHANGES},
    {"new", "cmd_new", 0, R_TAIL, CMD_CHANGES},
    {"help", "page_help", 0, R_TAIL, CMD_SHOWS},
    {"khelp", "page_khelp", 0, R_TAIL, CMD_SHOWS},
    {"edit_abook", "cmd_edit_abook", 0, R_TAIL, CMD_SHOWS},
    {"fld_create", "cmd_fld_create", 0, R_TAIL, CMD_CHANGES},
    {"forward", "cmd_forward", 0, R_TAIL, CMD_SHOWS},
};

// G6: words whose handlers write their own header lines. The empty word
// and "auto_login" join them: both log a user in (the remembered login, the
// pass file of a hand-over, which always arrives by a redirect's GET), so
// the header, with the session cookies, is written when their page begins.
// The compose pages join them too: a reply's page takes the charset of the
// message it quotes, known only once the handler has read it.
const char* const get_own_header[] = {"",      "lg",    "item",  "logout",       "send_auto_login", "raw",
                                      "auto_login", "send", "new", "reply", "replyall", "forward_edit",
                                      "forward"};

// P4: the POST words that run without a login.
const row post_open_words[] = {
    {"manager", "f_manager", 0, R_TAIL, CMD_OPENS},
    {"domanager", "cmd_domanage", 0, R_TAIL, CMD_OPENS},
    {"nflogin", "user_getinfo", 0, R_LOGIN, CMD_OPENS},
    {"login", "user_getinfo", 0, R_LOGIN, CMD_OPENS},
    {"auto_login", "user_getinfo", 1, R_LOGIN, CMD_OPENS},
    {"loginframe", "loginframe", 0, R_LOGIN, CMD_OPENS},
};

// P2: form words whose handlers write their own header lines.
const char* const post_own_header[] = {"nflogin", "login", "raw", "loginframe", "saveconfig"};
// ... and the form's fields and buttons that show a compose page, for the
// charset of the message it quotes.
const char* const post_own_header_pressed[] = {"new", "forward", "spell_done"};

// P7: handlers that each look for their own numbered button, by the
// button's name up to its number.
struct numbered_row {
    const char* prefix;
    const char* handler;
    cmd_kind kind;
};
const numbered_row post_numbered_buttons[] = {
    {"cmd_keysig_", "pgp_key_sig_button", CMD_CHANGES},
    {"cmd_keydel_", "pgp_key_del_button", CMD_CHANGES},
    {"item_del_", "fld_item_del_button", CMD_CHANGES},
};

// P9: fields (a non-empty value) and the logout button.
const test_row post_fields[] = {
    {FIELD, "new", "cmd_new", 0, R_TAIL, CMD_CHANGES},
    {FIELD, "new.x", "cmd_new", 0, R_TAIL, CMD_CHANGES},
    {FIELD, "forward", "cmd_forward", 0, R_TAIL, CMD_SHOWS},
    {BUTTON, "logout", "cmd_logout", 0, R_FAIL_ERROR, CMD_CHANGES},
    {FIELD, "show", "tpl_show_page", 0, R_TAIL, CMD_SHOWS},
    {FIELD, "list", "cmd_list", 0, R_TAIL, CMD_SHOWS},
    {FIELD, "list_new", "cmd_list_new", 0, R_TAIL, CMD_SHOWS},
    {FIELD, "list_waste", "cmd_list_waste", 0, R_TAIL, CMD_SHOWS},
    {FIELD, "list_copy", "cmd_list_copy", 0, R_TAIL, CMD_SHOWS},
    {FIELD, "list_held", "cmd_list_held", 0, R_TAIL, CMD_SHOWS},
    {FIELD, "list_new.x", "cmd_list_new", 0, R_TAIL, CMD_SHOWS},
    {FIELD, "forward.x", "cmd_forward", 0, R_TAIL, CMD_SHOWS},
    {FIELD, "list.x", "cmd_list", 0, R_TAIL, CMD_SHOWS},
};

// P10: submit buttons (NAME or NAME.x non-empty).
const test_row post_buttons[] = {
    {BUTTON, "set_pass0", "cmd_ch_pass", 0, R_TAIL, CMD_SHOWS},
    {BUTTON, "set_pass1", "cmd_ch_pass", 1, R_TAIL, CMD_SHOWS},
    {BUTTON, "set_pass2", "cmd_ch_pass", 2, R_TAIL, CMD_SHOWS},
    {BUTTON, "set_pass3", "cmd_ch_pass", 3, R_TAIL, CMD_SHOWS},
    {BUTTON, "pass0", "cmd_ch_pass", 0, R_TAIL, CMD_SHOWS},
    {BUTTON, "pass1", "cmd_ch_pass", 1, R_TAIL, CMD_SHOWS},
    {BUTTON, "pass2", "cmd_ch_pass", 2, R_TAIL, CMD_SHOWS},
    {BUTTON, "pass3", "cmd_ch_pass", 3, R_TAIL, CMD_SHOWS},
    {BUTTON, "spell_fix", "cmd_spell_fix", 0, R_TAIL, CMD_SHOWS},
    {BUTTON, "spell_set", "cmd_spell_set", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "spell_add", "cmd_spell_add", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "spell_alt", "cmd_spell_alt", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "spell_done", "cmd_spell_done", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "spell_save", "cmd_spell_save", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "spell_edit", "cmd_spell_edit", 0, R_TAIL, CMD_SHOWS},
    {BUTTON, "addfrom", "cmd_addfrom", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "addfroma", "cmd_addfroma", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "help", "page_help", 0, R_TAIL, CMD_SHOWS},
    {BUTTON, "khelp", "page_khelp", 0, R_TAIL, CMD_SHOWS},
    {BUTTON, "setview", "cmd_setview", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "movesel", "cmd_movesel", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "moveto", "cmd_moveto", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "moveton", "cmd_moveto", 1, R_TAIL, CMD_CHANGES},
    {BUTTON, "copysel", "cmd_copysel", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "delsel", "fld_delete_selection", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "rejsel", "fld_delete_selection", 1, R_TAIL, CMD_CHANGES},
    {BUTTON, "delitem", "cmd_delitem", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "delitemn", "cmd_delitem", 1, R_TAIL, CMD_CHANGES},
    {BUTTON, "empty", "cmd_empty", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "config", "cmd_config", 0, R_TAIL, CMD_SHOWS},
    {BUTTON, "kconf", "cmd_kconf", 0, R_TAIL, CMD_SHOWS},
    {BUTTON, "saveconfig", "cmd_saveconfig", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "saverules", "cmd_saverules", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "child_show", "cmd_child_show", 0, R_TAIL, CMD_SHOWS},
    {BUTTON, "child_release", "child_update", 1, R_TAIL, CMD_CHANGES},
    {BUTTON, "child_save", "cmd_child_load_save", 1, R_TAIL, CMD_CHANGES},
    {BUTTON, "child_load", "cmd_child_load_save", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "child_accept", "r_child_ar", 1, R_TAIL, CMD_CHANGES},
    {BUTTON, "child_reject", "r_child_ar", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "reject", "r_reject", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "do_ch_pass", "cmd_do_ch_pass", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "savekconf", "cmd_savekconf", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "dfltkconf", "cmd_kconf", 1, R_TAIL, CMD_CHANGES},
    {BUTTON, "rebuild_indexes", "cmd_rebuild_indexes", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "keyadd", "r_keyadd", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "f_keymake", "cmd_f_keymake", 0, R_TAIL, CMD_SHOWS},
    {BUTTON, "r_keymake", "cmd_r_keymake", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "r_keyread", "cmd_r_keyread", 0, R_TAIL, CMD_SHOWS},
    {BUTTON, "r_keysave", "cmd_r_keysave", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "f_keylist", "cmd_keylist", 0, R_TAIL, CMD_SHOWS},
    {BUTTON, "r_keylist", "cmd_r_keylist", 0, R_TAIL, CMD_SHOWS},
    {BUTTON, "edit_abook", "cmd_edit_abook", 0, R_TAIL, CMD_SHOWS},
    {BUTTON, "del_abook", "cmd_del_abook", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "switch", "cmd_switch", 0, R_TAIL, CMD_SHOWS},
    {BUTTON, "fswitch", "cmd_switch", 0, R_TAIL, CMD_SHOWS},
    {BUTTON, "spell_check", "cmd_spell_check", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "fld_manage", "cmd_fld_manage", 0, R_TAIL, CMD_SHOWS},
    {BUTTON, "fld_create", "cmd_fld_create", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "fld_delete", "cmd_fld_delete", 0, R_TAIL, CMD_CHANGES},
    {PREFIX, "fld_rename", "cmd_fld_rename", 0, R_TAIL, CMD_CHANGES},
    {BUTTON, "pick_edit", "cmd_pick_edit", 0, R_TAIL, CMD_SHOWS},
};

// P11: the form's command word.
const row post_words[] = {
    {"send_auto_login", "send_auto_login", 0, R_TAIL, CMD_CHANGES},
    {"pick_edit", "cmd_pick_edit", 0, R_TAIL, CMD_SHOWS},
    {"addfrom", "cmd_addfrom", 0, R_TAIL, CMD_CHANGES},
    {"addfroma", "cmd_addfroma", 0, R_TAIL, CMD_CHANGES},
    {"edit_abook", "cmd_edit_abook", 0, R_TAIL, CMD_SHOWS},
    {"list", "cmd_list", 0, R_TAIL, CMD_SHOWS},
    {"list_held", "cmd_list_held", 0, R_TAIL, CMD_SHOWS},
    {"send", "r_send", 0, R_TAIL, CMD_CHANGES},
    {"dosend", "r_send", 0, R_TAIL, CMD_CHANGES},
    {"help", "page_help", 0, R_TAIL, CMD_SHOWS},
    {"khelp", "page_khelp", 0, R_TAIL, CMD_SHOWS},
    {"empty_trash", "cmd_trash_page", 0, R_TAIL, CMD_SHOWS},
    {"empty", "cmd_empty", 0, R_TAIL, CMD_CHANGES},
    {"pick_set", "cmd_pick_set", 0, R_TAIL, CMD_CHANGES},
    {"child_load", "cmd_child_load_save", 0, R_TAIL, CMD_CHANGES},
    {"doforward", "cmd_doforward", 0, R_TAIL, CMD_CHANGES},
    {"checknew", "cmd_list_new", 0, R_TAIL, CMD_SHOWS},
    {"new", "cmd_new", 0, R_TAIL, CMD_SHOWS},
    {"delsel", "fld_delete_selection", 0, R_TAIL, CMD_CHANGES},
    {"logout", "cmd_logout", 0, R_FAIL_ERROR, CMD_CHANGES},
};

// Handlers the chains and the entry call by name outside the tables.
const char* const called_by_name[] = {"user_check", "cmd_url", "cmd_dogif", "do_list", "spell_test"};

// listed - the word is one of the list's
template <size_t N>
bool listed(const char* const (&list)[N], std::string_view word)
{
    for (const char* w : list)
        if (word == w) return true;
    return false;
}

// opens_without_login - the word is one of the rows that run without a login
template <size_t N>
bool opens_without_login(const row (&rows)[N], std::string_view word)
{
    for (const row& r : rows)
        if (word == r.name) return true;
    return false;
}

// The chain a row belongs to decides where its token must travel: a word
// of the GET chain carries it in its URL, every row of the POST chain in
// its form.
enum token_way { IN_URL, IN_FORM };

// run_row - runs the row's handler and maps its result to the row's end; a
// changing command runs only through the gate
dispatch_end run_row(cmd_handler fn, const row& r, token_way way)
{
    if (r.kind == CMD_CHANGES && !change_gate(way == IN_URL)) return END_TAIL;
    int ok = fn(r.variant);
    switch (r.end) {
    case R_TAIL: return END_TAIL;
    case R_LOGIN: return END_LOGIN_TAIL;
    case R_FAIL_ERROR: return ok ? END_TAIL : END_ERROR;
    case R_LOGOUT:
        if (!ok) return END_ERROR;
        emsg_debug("Finished cmd=%s\n\n", r.name);
        return END_EXIT;
    }
    return END_TAIL;
}

// handler_unavailable - a command whose handler is not built or not
// registered: the error page says so, the log names it
void handler_unavailable(std::string_view word, const char* handler)
{
    emsg_debug("No handler registered for %s", handler);
    f_error(lang_get("The command %s is not available here"), std::string(word).c_str());
}

// word_rows - the first row for the word whose handler is registered; a
// word whose handlers are all missing answers with the error page
template <size_t N>
bool word_rows(const row (&rows)[N], const std::string& word, token_way way, dispatch_end& end)
{
    const char* missing = nullptr;
    for (const row& r : rows)
        if (word == r.name) {
            if (cmd_handler fn = handler_find(r.handler)) {
                end = run_row(fn, r, way);
                return true;
            }
            missing = r.handler;
        }
    if (!missing) return false;
    handler_unavailable(word, missing);
    end = END_TAIL;
    return true;
}

// word_kind - the kind of the row the word runs (its first registered one)
template <size_t N>
cmd_kind word_kind(const row (&rows)[N], std::string_view word)
{
    for (const row& r : rows)
        if (word == r.name && handler_find(r.handler)) return r.kind;
    return CMD_SHOWS;
}

// change_lock - a request that is to change what the user keeps waits for
// the user lock instead of going on read-only
void change_lock(cmd_kind kind)
{
    if (kind == CMD_CHANGES) session_hooks.user_lock_must();
}

// session_check - the session check; without a session code no one passes
bool session_check()
{
    cmd_handler fn = handler_find("user_check");
    return fn && fn(0);
}

// cmd_check - "check": the session check's result as one plain line; when
// the failed check already answered with a page, its error is in that page
int cmd_check(int)
{
    bool ok = session_check();
    if (!ok && request_state.page_shown && !request_state.query_mode) return 0;
    std::fflush(stdout);
    std::printf(ok ? "+OK %s\n" : "-ERR %s\n", error_text_get().c_str());
    std::fflush(stdout);
    return ok;
}

// tpl_show_page - the template page the request names with `page`
int tpl_show_page(int) { return tpl_show(form_get("page")); }

// loginframe - a login that shows its pages in frames
int loginframe(int)
{
    request_state.loginframe = true;
    session_hooks.user_frames_set(true);
    cmd_handler fn = handler_find("user_getinfo");
    return fn ? fn(0) : 0;
}

// builtin - handlers the chains themselves supply
cmd_handler builtin(std::string_view name)
{
    if (name == "cmd_check") return cmd_check;
    if (name == "tpl_show_page") return tpl_show_page;
    if (name == "loginframe") return handler_find("user_getinfo") ? loginframe : nullptr;
    return nullptr;
}

// get_newframe - G1: a frames request skips the command words
dispatch_end get_newframe()
{
    emsg_debug("fcmd=newframe");
    session_hooks.user_token_get();
    if (!session_hooks.user_read()) return END_ERROR;
    if (session_hooks.user_frames()) {
        if (session_check()) tpl_show("frame");
    } else if (cmd_handler fn = handler_find("do_list")) {
        fn(0);
    } else {
        handler_unavailable("list", "do_list");
    }
    return END_TAIL;
}

// get_image - G3: an empty word may answer with an image by path
bool get_image()
{
    if (!request_state.cmd.empty()) return false;
    cmd_handler fn = handler_find("cmd_dogif");
    return fn && fn(0);
}

// get_words - G4 to G9 for the current command word
dispatch_end get_words()
{
    const std::string& word = request_state.cmd;
    emsg_debug("Query cmd = %s", word.c_str());
    dispatch_end end = END_TAIL;
    if (word == "url")
        if (cmd_handler fn = handler_find("cmd_url")) {
            fn(0);
            return END_TAIL;
        }
    // every page past the session check is a page of the session
    if (!opens_without_login(get_open_words, word)) request_state.no_store = true;
    if (!listed(get_own_header, word)) http_header();
    if (word_rows(get_open_words, word, IN_URL, end)) return end;
    change_lock(word_kind(get_session_words, word));
    if (!session_check()) return END_TAIL;
    if (word_rows(get_session_words, word, IN_URL, end)) return end;
    // the header is out: a remembered login here could not hand the
    // browser its cookies, and the session has just passed its check
    if (cmd_handler fn = handler_find("f_login")) fn(request_state.header_written ? 1 : 0);
    return END_TAIL;
}

// pressed_quietly - form_pressed without its log line
bool pressed_quietly(const char* name)
{
    return !form_get(name).empty() || !form_get(std::string(name) + ".x").empty();
}

// post_word - P2: the form's command word, and the header unless exempt
void post_word()
{
    if (form_pressed("r_keyread") || form_pressed("r_keysave")) return;
    request_state.cmd = command_word(form_get("cmd"));
    if (!opens_without_login(post_open_words, request_state.cmd)) request_state.no_store = true;
    if (listed(post_own_header, request_state.cmd) || form_pressed("saveconfig")) return;
    for (const char* name : post_own_header_pressed)
        if (pressed_quietly(name)) return;
    http_header();
}

// post_user_vars - P6: `uvar1` to `uvar4` and `uaddress` into the record
void post_user_vars()
{
    for (int n = 1; n <= 4; n++) {
        const std::string* v = form_find("uvar" + std::to_string(n));
        if (!v) continue;
        session_hooks.user_uvar_set(n, *v == "-" ? std::string_view() : std::string_view(*v));
        session_hooks.user_changed_set();
    }
    std::string addr = form_get("uaddress").substr(0, TEXT_MAX);
    if (addr == "-") {
        session_hooks.user_address_set("");
    } else if (!addr.empty()) {
        session_hooks.user_address_set(addr);
        session_hooks.user_changed_set();
    }
}

// post_numbered - P7: the first numbered-button handler that acts; a
// button that changes things is pressed only through the gate
bool post_numbered()
{
    for (const numbered_row& b : post_numbered_buttons) {
        cmd_handler fn = handler_find(b.handler);
        if (!fn || !form_find_prefix(b.prefix)) continue;
        if (b.kind == CMD_CHANGES && !change_gate(false)) return true;
        if (fn(0)) return true;
    }
    return false;
}

// post_xcmd - P8: a non-empty `xcmd` ends the dispatch; only "fswitch" acts
bool post_xcmd()
{
    const std::string& x = form_get("xcmd");
    if (x.empty() || (unsigned char)x[0] >= 0x80) return false;
    emsg_debug("Method post, xcmd=(%s) \n", x.c_str());
    if (x == "fswitch")
        if (cmd_handler fn = handler_find("cmd_switch")) fn(0);
    return true;
}

// test_hit - one field, button or prefix test; `log_hit` names the hit in
// the log (buttons name themselves when pressed)
bool test_hit(const test_row& t, bool log_hit)
{
    switch (t.test) {
    case FIELD:
        if (form_get(t.name).empty()) return false;
        break;
    case BUTTON:
        if (!form_pressed(t.name)) return false;
        break;
    case PREFIX:
        if (!form_find_prefix(t.name)) return false;
        break;
    }
    if (log_hit || t.test == PREFIX) emsg_debug("fcmd=%s", t.name);
    return true;
}

// test_rows - the first test that hits and whose handler is registered
template <size_t N>
bool test_rows(const test_row (&rows)[N], bool log_hits, dispatch_end& end)
{
    for (const test_row& t : rows)
        if (test_hit(t, log_hits))
            if (cmd_handler fn = handler_find(t.handler)) {
                end = run_row(fn, row{t.name, t.handler, t.variant, t.end, t.kind}, IN_FORM);
                return true;
            }
    return false;
}

// test_kind - the kind of the first field or button row that hits
template <size_t N>
bool test_kind(const test_row (&rows)[N], cmd_kind& kind)
{
    for (const test_row& t : rows) {
        bool hit = t.test == FIELD ? !form_get(t.name).empty()
                   : t.test == BUTTON ? pressed_quietly(t.name)
                                      : form_find_prefix(t.name) != nullptr;
        if (hit && handler_find(t.handler)) {
            kind = t.kind;
            return true;
        }
    }
    return false;
}

// post_kind - what the POST chain is about to run, as the lock must know
// before the session check reads the user record
cmd_kind post_kind()
{
    for (const numbered_row& b : post_numbered_buttons)
        if (handler_find(b.handler) && form_find_prefix(b.prefix)) return b.kind;
    const std::string& x = form_get("xcmd");
    if (!x.empty() && (unsigned char)x[0] < 0x80) return CMD_SHOWS;
    cmd_kind kind = CMD_SHOWS;
    if (test_kind(post_fields, kind) || test_kind(post_buttons, kind)) return kind;
    return word_kind(post_words, request_state.cmd);
}

// post_last - P12: the `checknew` and `stub` fields, else W2
void post_last()
{
    for (const char* field : {"checknew", "stub"}) {
        if (form_get(field).empty()) continue;
        cmd_handler fn = handler_find(field[0] == 'c' ? "cmd_list_new" : "cmd_stub");
        if (!fn) continue;
        emsg_debug("fcmd=%s", field);
        fn(0);
        return;
    }
    f_error("%s", lang_get("W2: No action specified\n"));
}
}  // namespace

// dispatch_handler_names - every handler name the tables and chains use
std::vector<std::string> dispatch_handler_names()
{
    std::vector<std::string> names;
    auto add = [&names](std::string_view n) {
        for (const std::string& have : names)
            if (have == n) return;
        names.emplace_back(n);
    };
    for (const row& r : get_open_words) add(r.handler);
    for (const row& r : get_session_words) add(r.handler);
    for (const row& r : post_open_words) add(r.handler);
    for (const row& r : post_words) add(r.handler);
    for (const test_row& t : post_fields) add(t.handler);
    for (const test_row& t : post_buttons) add(t.handler);
    for (const numbered_row& b : post_numbered_buttons) add(b.handler);
    for (const char* n : called_by_name) add(n);
    return names;
}

// dispatch_commands - every command the tables hold, with its way in and its kind
std::vector<dispatch_command> dispatch_commands()
{
    std::vector<dispatch_command> all;
    auto words = [&all](std::span<const row> rows, command_way way) {
        for (const row& r : rows) all.push_back({way, r.name, r.handler, r.kind});
    };
    auto tests = [&all](std::span<const test_row> rows) {
        for (const test_row& t : rows)
            all.push_back({t.test == PREFIX ? WAY_POST_PREFIX : WAY_POST_PRESSED, t.name, t.handler, t.kind});
    };
    words(get_open_words, WAY_GET_WORD);
    words(get_session_words, WAY_GET_WORD);
    words(post_open_words, WAY_POST_WORD);
    for (const numbered_row& b : post_numbered_buttons)
        all.push_back({WAY_POST_NUMBERED, b.prefix, b.handler, b.kind});
    tests(post_fields);
    tests(post_buttons);
    words(post_words, WAY_POST_WORD);
    return all;
}

// handler_builtin - the chains supply this handler themselves
bool handler_builtin(std::string_view name) { return builtin(name) != nullptr || name == "loginframe"; }

// handler_register - makes a handler available under its name; a name no
// table holds could never run, which is a programmer's error
void handler_register(std::string_view name, cmd_handler fn)
{
    static const std::vector<std::string> known = dispatch_handler_names();
    bool is_known = false;
    for (const std::string& n : known) is_known = is_known || n == name;
    if (!is_known) fendra_panic("handler %.*s is in no dispatch table", (int)name.size(), name.data());
    for (auto& [n, f] : registry())
        if (n == name) {
            f = fn;
            return;
        }
    registry().emplace_back(name, fn);
}

// handlers_register - a module's table of handlers, each as handler_register
void handlers_register(std::span<const handler_entry> table)
{
    for (const handler_entry& h : table) handler_register(h.name, h.fn);
}

// handler_find - a registered handler, or one the chains supply, or nullptr
cmd_handler handler_find(std::string_view name)
{
    for (auto& [n, f] : registry())
        if (n == name) return f;
    return builtin(name);
}

// handlers_registered - the names registered so far, in their order
std::vector<std::string> handlers_registered()
{
    std::vector<std::string> names;
    for (auto& [n, f] : registry())
        if (f) names.push_back(n);
    return names;
}

// handlers_reset - forgets every registered handler (tests)
void handlers_reset() { registry().clear(); }

// command_word - the word the chains compare
std::string command_word(std::string_view value)
{
    value = value.substr(0, value.find('\0'));
    return std::string(value.substr(0, TEXT_MAX));
}

// dispatch_get - the GET chain
dispatch_end dispatch_get(get_entry from)
{
    if (from == GET_START && request_state.is_post && !post_origin_gate()) return END_TAIL;
    if (from == GET_START && !query_get("newframe").empty()) return get_newframe();
    if (from != GET_CHAINED) request_state.cmd = command_word(query_get("cmd"));
    if (get_image()) return END_EXIT;
    return get_words();
}

// dispatch_post - the POST chain
dispatch_end dispatch_post()
{
    // A body refused unread answers with its error alone.
    if (!form_parse()) return END_TAIL;
    return dispatch_post_parsed();
}

// dispatch_post_parsed - the POST chain once the body is in the form store
dispatch_end dispatch_post_parsed()
{
    if (!post_origin_gate()) return END_TAIL;
    post_word();
    emsg_debug("Method is post, cmd=(%s) \n", request_state.cmd.c_str());
    dispatch_end end = END_TAIL;
    if (word_rows(post_open_words, request_state.cmd, IN_FORM, end)) return end;
    change_lock(post_kind());
    if (!session_check()) return END_TAIL;
    // the values a form stores in the record are a change of their own
    if (change_allowed(false)) post_user_vars();
    if (post_numbered() || post_xcmd()) return END_TAIL;
    if (test_rows(post_fields, true, end) || test_rows(post_buttons, false, end)) return end;
    if (word_rows(post_words, request_state.cmd, IN_FORM, end)) return end;
    post_last();
    return END_TAIL;
}
