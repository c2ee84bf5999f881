// item_page.h - the message page, the compose, reply and forward pages
//
// Command handlers (registered by mailui_register under these names):
//   f_item             the message page, one part of it (`part`), or the
//                      stored message as plain text (raw mode)
//   cmd_setview        stores the view options, then f_item
//   cmd_r_keyread / cmd_r_keysave   key-save mode off / on, then f_item
//   cmd_raw            raw mode, then f_item
//   cmd_new            the compose page; cmd_reply, cmd_replyall and
//   cmd_forward_edit   the same filled from the shown message
//   cmd_spell_done     the compose page again with the checked text
//   cmd_show           the page named by `page` (also after login)
// Helpers:
//   item_show_next(n)  after a move or delete at index position n: the
//                      page the request names, the next message or the list
//   item_add_flag(fld, item, word)  a flag word added to an index entry
//   addr_list_others(list) / addr_list_plain(list)  bare addresses,
//                      comma-separated, without / with the user's own
//   user_reply_addr()  the user's reply address; user_stored_reply_addr() the
//                      same without the request's `reply`
//   temp_attach_name() the request's attachment file (made exclusively,
//                      mode 0600, once per request)
//   login_user_ok(id)  1 (every identity may log in)
//   item_request_number()  the request's `item` as a number, -1 when it is
//                      not a plain decimal number
//   item_request_folder()  the request's `fld` as the current folder, when
//                      it is one the user has
// The frame gives every page of a session (these too) a Referrer-Policy that
// names no page to another site and a Content-Security-Policy that lets
// nothing run.
#pragma once

#include <string>
#include <string_view>

#include "framework/http_header.h"

// The policy of every answer that carries mail: nothing runs, nothing is
// fetched from elsewhere but pictures.
constexpr const char* MAIL_PAGE_CSP = SESSION_PAGE_CSP;

int f_item(int variant);
int cmd_setview(int variant);
int cmd_r_keyread(int variant);
int cmd_r_keysave(int variant);
int cmd_raw(int variant);
int cmd_new(int variant);
int cmd_reply(int variant);
int cmd_replyall(int variant);
int cmd_forward_edit(int variant);
int cmd_spell_done(int variant);
int cmd_show(int variant);

int item_show_next(int position);
int item_add_flag(int folder, std::string_view item, std::string_view word);
std::string addr_list_others(std::string_view list);
std::string addr_list_plain(std::string_view list);
std::string user_reply_addr();
std::string user_stored_reply_addr();
const std::string& temp_attach_name();
int login_user_ok(std::string_view id);
long long item_request_number();
// The request's `fld` (when given) as the current folder: a folder the user
// has, else the user error "Invalid folder number" and false.
bool item_request_folder();

// The message is loaded again for a second display in one page; false when
// it cannot be read.
bool reload_message();
// The index entry of a headers-only stub that lost its mark gets it back.
bool item_stub_repair();
// The extra header lines of pages that show mail, and their `fld`.
void mail_page_setup();

// What the compose pages take from modules that land apart (address books,
// the PGP key list, the folder list, the spell check); an unfilled entry
// leaves its variables unset and says so in the log.
struct compose_saved {
    std::string subject, to, cc, bcc, reply, pgpto, text;
    std::string attach[4];
};
struct item_page_hook_table {
    void (*address_vars)() = nullptr;               // tolist, recent edits, topick
    void (*folder_options)(std::string_view name, int selected) = nullptr;  // rfldlist
    void (*pgpto)(std::string_view chosen) = nullptr;  // pgpto, `chosen` preselected
    int (*spell_load)(compose_saved& saved) = nullptr;
};
extern item_page_hook_table item_page_hooks;
// The compose page again with what was typed on it, and the files that
// must be attached again named at its top.
int compose_again(const compose_saved& saved, bool after_spell);
void item_page_reset();
