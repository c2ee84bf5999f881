// mail_hooks.cpp - the mail hooks and what their unfilled entries do
#include "mailstore/mail_hooks.h"

#include "framework/dispatch.h"
#include "framework/output.h"
#include "framework/template.h"
#include "mailstore/user_record.h"

namespace {

// unfilled - the log line of a hook no module filled
int unfilled(const char* name)
{
    emsg_debug("hook %s: no module provides it\n", name);
    return 0;
}

int no_newmail() { return unfilled("empty_newmail"); }
int no_empty_trash() { return unfilled("fld_empty_trash"); }
int no_diskuse() { return unfilled("fld_diskuse_recalc"); }
int no_index_read(int) { return unfilled("fld_index_read"); }
int no_index_write(int) { return unfilled("fld_index_write"); }
int no_clear_unseen() { return unfilled("fld_clear_unseen"); }
int no_rules(int) { return unfilled("rules_run"); }
int no_fwd_parent(int) { return unfilled("fwd_parent"); }
int no_recent_add(std::string_view) { return unfilled("recent_add"); }
int no_abook_add(std::string_view, std::string&) { return unfilled("abook_add"); }
int no_list_page(int) { return unfilled("list_page"), tpl_show("list"); }
void no_pop_delete(int) { unfilled("pop_delete_item"); }
int no_resend(std::string&, std::string_view) { return unfilled("resend"); }
int no_show_next(int) { return unfilled("item_show_next"), mail_list_show(); }
// The stored default reply address is the reply address until the user's
// settings page gives one of its own.
std::string stored_reply_addr() { return user_info.dflt_reply; }

const mailstore_mail_hooks mail_unfilled = {
    no_newmail, no_empty_trash, no_diskuse, no_index_read, no_index_write, no_clear_unseen,
    stored_reply_addr, no_rules, no_fwd_parent, no_recent_add, no_abook_add,
    no_list_page, no_pop_delete, no_resend, no_show_next,
};

}  // namespace

mailstore_mail_hooks mail_hooks = mail_unfilled;

// mail_hooks_reset - every entry unfilled again
void mail_hooks_reset() { mail_hooks = mail_unfilled; }

// mail_list_show - the message list page through its handler; without one
// the list template alone, so the user still gets a page
int mail_list_show()
{
    if (cmd_handler fn = handler_find("do_list")) return fn(0);
    emsg_debug("hook do_list: no module provides it\n");
    return tpl_show("list");
}
