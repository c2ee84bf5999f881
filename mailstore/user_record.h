// user_record.h - the user record `user_info` and its file user.dat
//
// One record per request. user_read() loads it once (taking the user lock
// first), handlers change it and set `changed`, user_write() rewrites
// user.dat when it is changed and the request is not read-only.
//   user_read(may_create, login_read)  1 when loaded; 0 when the request must
//                        not go on (user error recorded). Retries a missing
//                        file, falls back to a temporary left by a rewrite,
//                        moves a lost one aside as user.lost, builds a new
//                        record from default.dat, tests the checksum line.
//   user_write()         writes a unique temporary file, flushes it to disk
//                        and renames it over user.dat (old file kept on any
//                        failure); with `no_rename` the record stays under
//                        "user_<pid>.dat"
//   user_line_apply(key, value)  applies one line as the reader does
//   user_var_note(name)  a user variable (`user_prefix`) stored by the writer
//   Add_folder("N name") 1 when folder N got the name (N 0..199)
//   user_rule_parse(v), user_pophost_parse(v)   the structured lines
//   user_escape / user_unescape   "\n" and "\\" escaping of sig/uaddress
//   text_crlf(t)         every LF preceded by CR
//   line_value_clean(t)  CR, LF and TAB turned into blanks
//   addr_list_add_unique, text_list_push, text_list_remove   the text lists
//   fld_find_by_name(name)  folder number, -1 when none
//   user_record_reset()  an empty record (start of a request; tests)
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/hooks.h"  // POPHOSTS_MAX

// Folder numbers a record holds (0 inbox .. 199).
constexpr int FOLDERS_MAX = 200;
// Filter rules a record holds.
constexpr int RULES_MAX = 1000;
// Slots of the recent address list.
constexpr int RECENT_MAX = 30;
// Longest line of user.dat as the old reader took it, line feed included.
constexpr size_t USER_LINE_MAX = 2046;
// Longest signature kept.
constexpr size_t SIG_MAX = 3998;
// Longest typed password.
constexpr size_t PASSWORD_MAX = 230;
// Longest texts of some keys on reading.
constexpr size_t NM_SOUND_MAX = 255;
constexpr size_t DFLT_KEY_MAX = 200;
constexpr size_t REPLY_TEXT_MAX = 510;
// Longest folder name.
constexpr size_t FOLDER_NAME_MAX = 200;

struct PophostEntry {
    std::optional<std::string> host;  // none and "" differ (E32 / E33)
    std::string user;
    std::optional<std::string> pass;  // clear in memory; none = no password
    std::string reply;
    int del = 0;                      // delete after download
    std::string port;                 // "" = unset
};

struct UserRule {
    std::string field, text, action, folder, forward;
    int case_flag = 0;
};

using text_list = std::vector<std::string>;  // newest first

struct UserInfo {
    // identity and session (not stored, except tcode)
    std::string user_id;        // "name@host"
    std::string login_host;
    std::string password;       // typed at login
    std::string token;
    bool token_known = false;
    token_source token_from = TOKEN_NONE;  // what carried the token in
    // the identity the user directory belongs to ("identity" line; empty
    // in records written before it was kept)
    std::string owner_id;
    // the login form's time code of the last login ("form_code" line); it
    // tells a login page sent again, never the session code
    long long form_code = 0;
    std::string session_code = "not yet set";

    // request state
    int changed = 0;
    bool read_only = false;
    bool read_done = false;
    bool new_user = false;
    std::string read_path;      // file read, removed before the rename
    bool composing = false;
    bool was_composing = false;
    bool pages_logged_out = false;  // pages get utoken "" and logged_out
    int has_checksum = 0;
    int checksum_read = 0;      // value of the "checksum" line read
    int eight_bit = 0;          // u_eight_bit
    bool quota_set = false, dkbytes_set = false, dmsgs_set = false;

    // tables and lists
    std::array<PophostEntry, POPHOSTS_MAX> pophosts;
    int pop_cur = 0;
    std::array<std::string, FOLDERS_MAX> folders;
    int folder_count = 0;
    int trash_num = -1, copies_num = -1;
    std::string trash_name, copies_name;
    std::vector<UserRule> rules;  // size is the rule count
    std::array<std::string, RECENT_MAX> recent;
    int recent_next = 0;
    text_list accept_from, reject_from, children;  // af: rf: ch:

    // stored texts
    std::string sig, uaddress, usex, child_edit, parent, nm_sound, ni, pi;
    std::array<std::string, 4> uvar;  // uvar1 .. uvar4
    std::string dflt_key, dflt_reply, domain, real_name, abo, add_book;
    std::string sort_on, remote_addr, addr_books, gaddr_books;
    // user variables to store (names in the order met; values are the
    // template variables' at writing)
    std::vector<std::pair<std::string, std::string>> user_vars;

    // stored numbers
    long long gutokc = 0;
    int popall = 0, v_font = 0, v_myfrom = 0, uage = 0, umax_attach = 0;
    int refresh = 0, nnew_sl = 0, frames = 0, autoadd = 0, autoadda = 0;
    int page_size = 0, wml_page_size = 0, v_headers = 0, v_inline = 0;
    int v_asis = 0;
    long long fetch_last = 0, last_login = 0, ll = 0, log_time = 0;
    int rejected = 0;
    long long csig = 0;         // "c:" remembered-login signature
    int fld = 0, dfld = 0, rdst = 0;
    long long diskuse = 0;
    int msgs = 0, tpl_set = 0;
    long long disk_quota = 0, max_download_kbytes = 0, max_download_msgs = 0;
    long long nextid = 0;
    int copyself = 0, send_autocc = 0, rmove = 0;
    int nosortpick = 0, nosortaddr = 0, wysiwyg = 0, addsig = 0;
    long long tcode = 0, tcode_prev = 0;
    int sends = 0, send_day = 0;
    long long body_limit = 0;
};

extern UserInfo user_info;

int user_read(int may_create, int login_read);
int user_write();
void user_record_reset();
void user_line_apply(std::string_view key, std::string_view value);
void user_var_note(std::string_view name);

int Add_folder(std::string_view text);
int user_rule_parse(std::string_view value);
int user_pophost_parse(std::string_view value);
int fld_find_by_name(std::string_view name);

std::string user_escape(std::string_view text);
std::string user_unescape(std::string_view text);
std::string text_crlf(std::string_view text);
std::string line_value_clean(std::string_view text);

int addr_list_add_unique(text_list& list, std::string_view addr);
// The file text of the record as the writer writes it, lines counted.
std::string user_record_text(int* lines);
void text_list_push(text_list& list, std::string_view text);
int text_list_remove(text_list& list, std::string_view text);
