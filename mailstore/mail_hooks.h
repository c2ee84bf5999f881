// mail_hooks.h - what the mail cache reaches of features built above it
//
// The fetch hands new mail to features of the pages layer and of later
// mailstore modules through this record; each feature fills its hook when
// it registers. An empty hook does the least that keeps the fetch sound
// and logs that it was empty:
//   rules_run(pos)          the user's filter rules on inbox record pos;
//                           empty: the message stays in the inbox
//   fwd_parent(pos)         a child account's message forwarded to the
//                           parent; 1 sent. Empty: 0, so the message stays
//                           on the server for a later fetch
//   recent_add(from)        the addresses of a From value into the recent
//                           address list; empty: nothing added
//   abook_add(text, book)   addresses into the current address book, the
//                           count added and the book's name; empty: 0
//   diskuse_recount()       the user's disk use recounted from the folder
//                           sizes; empty: disk use is left as it is
//   list_page(folder)       the message list page of a folder (0: the
//                           loaded index); empty: the "list" page without
//                           its rows
#pragma once

#include <string>
#include <string_view>

struct mail_hooks_rec {
    int (*rules_run)(int pos) = nullptr;
    int (*fwd_parent)(int pos) = nullptr;
    int (*recent_add)(std::string_view from) = nullptr;
    int (*abook_add)(std::string_view text, std::string& book) = nullptr;
    int (*diskuse_recount)() = nullptr;
    int (*list_page)(int folder) = nullptr;
};

extern mail_hooks_rec mail_hooks;

// Every hook empty again (tests).
void mail_hooks_reset();
