// mail_hooks.h - what the login road needs of modules that fill it later
//
// The session and login code call the new-mail fetch, the folder index and
// the user's reply address through `mail_hooks`; the module that owns each
// fills its entry when it registers
// (in mailstore_register or mailui_register). The list page is reached as
// the handler "do_list" (mail_list_show).
//
// The fetch hands new mail on through the last entries, which the filter
// rules, forwarding and the address books fill: rules_run(pos) runs the
// user's rules on inbox record pos; fwd_parent(pos) forwards a child
// account's message to the parent (1 sent); recent_add(from) puts the
// addresses of a From value into the recent-address list; abook_add(text,
// book) adds them to the current address book (the count, and the book's
// name).
//
// The folder commands delete server copies, resend (the Forward rule) and
// show the next message through pop_delete_item, resend and item_show_next;
// unfilled, no server copy is deleted, nothing is sent and the list follows.
//
// The list page itself is list_page(folder) (0: the loaded index), which
// the pages layer fills; unfilled, the list template shows without rows.
//
// An unfilled entry logs the hook it stands for and does the least that
// keeps the request sound: nothing fetched, emptied, recounted or read, no
// password, and never a success. A message whose rules cannot run stays in
// the inbox; a child's message that cannot be forwarded stays on the server.
//   mail_list_show()     the "do_list" handler, else the plain list template
//   mail_hooks_reset()   every entry unfilled again (tests)
#pragma once

#include <string>
#include <string_view>

struct mailstore_mail_hooks {
    int (*empty_newmail)();                 // fetch new mail into the inbox
    int (*fld_empty_trash)();               // empty the trash folder
    int (*fld_diskuse_recalc)();            // recount the user's disk use
    int (*fld_index_read)(int folder);      // 1 when the index was read
    int (*fld_index_write)(int folder);     // 1 when it was written
    int (*fld_clear_unseen)();              // 1 when a message changed
    std::string (*user_reply_addr)();       // the user's reply address
    int (*rules_run)(int pos);              // the rules on an inbox record
    int (*fwd_parent)(int pos);             // a child's message to the parent
    int (*recent_add)(std::string_view from);
    int (*abook_add)(std::string_view text, std::string& book);
    int (*list_page)(int folder);           // the message list of a folder
    // The folder commands reach the sending and reading code through these:
    // the server copy of loaded-index record pos deleted; the message
    // buffer resent to an address with a sender (1 taken); the page after
    // a move or delete at a position
    void (*pop_delete_item)(int pos);
    int (*resend)(std::string& to, std::string_view sender);
    int (*item_show_next)(int pos);
};
extern mailstore_mail_hooks mail_hooks;

void mail_hooks_reset();
int mail_list_show();
