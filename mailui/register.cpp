// register.cpp - this subsystem's command handlers, template hooks and the
// hooks of the lower layers it fills
#include <cstdlib>

#include "framework/dispatch.h"
#include "framework/hooks.h"
#include "framework/mail_addr.h"
#include "framework/state.h"
#include "framework/template.h"
#include "mailstore/folder_cmds.h"
#include "mailstore/mail_fetch.h"
#include "mailstore/mail_hooks.h"
#include "mailstore/mailstore.h"
#include "mailui/abook.h"
#include "mailui/body_display.h"
#include "mailui/child_accounts.h"
#include "mailui/config_page.h"
#include "mailui/rules_page.h"
#include "mailui/header_vars.h"
#include "mailui/item_page.h"
#include "mailui/list_page.h"
#include "mailui/mailui.h"
#include "mailui/message_parts.h"
#include "mailui/passwd.h"
#include "mailui/pgp_engine.h"
#include "mailui/pgp_pages.h"
#include "mailui/screening.h"
#include "mailui/send.h"
#include "mailui/send_seams.h"
#include "mailui/spell_pages.h"
#include "mailui/spell_words.h"

namespace {

// dogif - the template image of the request's extra path
int dogif(int)
{
    const char* path = std::getenv("PATH_INFO");
    return path ? cmd_dogif(path) : 0;
}

bool bare_address(std::string_view text, std::string& addr)
{
    auto a = addr_extract(text);
    if (a) addr = *a;
    return a.has_value();
}

// register_reading - the message page, its parts and the compose pages
void register_reading()
{
    static constexpr handler_entry handlers[] = {
        {"f_item", f_item},           {"cmd_setview", cmd_setview},
        {"cmd_r_keyread", cmd_r_keyread}, {"cmd_r_keysave", cmd_r_keysave},
        {"cmd_raw", cmd_raw},         {"cmd_new", cmd_new},
        {"cmd_reply", cmd_reply},     {"cmd_replyall", cmd_replyall},
        {"cmd_forward_edit", cmd_forward_edit}, {"cmd_spell_done", cmd_spell_done},
        {"cmd_show", cmd_show},       {"cmd_dogif", dogif},
    };
    handlers_register(handlers);
    tpl_hook_item(tpl_show_item);
    tpl_hook_value(tpl_value::next_id, [] { return user_info.ni; });
    tpl_hook_value(tpl_value::prev_id, [] { return user_info.pi; });
    tpl_hook_value(tpl_value::reply_addr, user_reply_addr);
    item_vars_hooks.part_list = part_list;
    item_vars_hooks.addr_list_plain = addr_list_plain;
    item_vars_hooks.addr_extract = bare_address;
    mail_hooks.user_reply_addr = user_reply_addr;
    send_seams.item_add_flag = [](int fld, std::string_view item, std::string_view flag) {
        item_add_flag(fld, item, flag);
    };
}

// folder_hooks_fill - the folder commands as the pages and the sending code
// reach them, and what the folder commands reach of these
void folder_hooks_fill()
{
    list_hooks.fld_items_delete = fld_items_delete;
    send_seams.fld_item_move = fld_item_move;
    send_seams.fld_item_delete = [](int folder, std::string_view item) {
        return fld_item_delete(folder, std::atoll(std::string(item).c_str()));
    };
    send_seams.fld_selection_read = [](std::vector<std::string>& ids) {
        int n = fld_selection_read();
        ids.clear();
        for (long long id : fld_cmd_state.selection) ids.push_back(std::to_string(id));
        return n;
    };
    mail_hooks.pop_delete_item = pop_delete_item;
    mail_hooks.item_show_next = item_show_next;
    mail_hooks.resend = [](std::string& to, std::string_view sender) {
        std::string cc, bcc;
        return r_forward(to, "", sender, user_info.user_id, cc, bcc, nullptr);
    };
}

// register_keys - the PGP key pages, the screening page, the engine's
// start and end of a run, and the engine as sending and compose reach it
void register_keys()
{
    static constexpr handler_entry handlers[] = {
        {"cmd_keylist", cmd_keylist},       {"cmd_r_keylist", cmd_r_keylist},
        {"cmd_f_keymake", cmd_f_keymake},   {"cmd_r_keymake", cmd_r_keymake},
        {"pgp_key_sig_button", pgp_key_sig_button}, {"pgp_key_del_button", pgp_key_del_button},
        {"r_keyadd", r_keyadd},             {"cmd_item_pgp", cmd_item_pgp},
        {"cmd_kconf", cmd_kconf},           {"cmd_savekconf", cmd_savekconf},
    };
    handlers_register(handlers);
    run_hooks.pgp_init = pgp_init;
    run_hooks.pgp_end = pgp_end;
    state_reset_add(pgp_pages_reset);
    state_reset_add(pgp_engine_reset);
    item_page_hooks.pgpto = tpl_pgpto;
    send_seams.pgp_encrypt = [](std::string_view to, std::string_view signing, const std::string& in,
                                const std::string& out, std::string& error) {
        return pgp_encrypt(user_file_path("pgp"), std::string(to), std::string(signing), in, out,
                           user_info.dflt_key, error);
    };
}

// mailui_state_reset - this layer's records as a new process has them
void mailui_state_reset()
{
    spell_words_reset();
    spell_pages_reset();
}

// register_spell - the spell check's commands and the compose page's reader
void register_spell()
{
    static constexpr handler_entry handlers[] = {
        {"spell_test", spell_test},         {"cmd_spell_check", cmd_spell_check},
        {"cmd_spell_fix", cmd_spell_fix},   {"cmd_spell_set", cmd_spell_set},
        {"cmd_spell_alt", cmd_spell_alt},   {"cmd_spell_add", cmd_spell_add},
        {"cmd_spell_edit", cmd_spell_edit}, {"cmd_spell_save", cmd_spell_save},
    };
    handlers_register(handlers);
    item_page_hooks.spell_load = spell_load_saved;
}

}  // namespace

// mailui_register - the pages' handlers, the hooks they fill and this
// layer's resets
void mailui_register()
{
    register_spell();
    state_reset_add(mailui_state_reset);
    list_page_register();
    handler_register("r_send", r_send);
    handler_register("cmd_forward", cmd_forward);
    handler_register("cmd_doforward", cmd_doforward);
    mail_hooks.fwd_parent = forward_to_parent;
    send_seams.fld_add_sent_copy = sent_copy_file;
    send_seams.pop_read_rbody = pop_read_rbody;
    folder_hooks_fill();
    register_reading();
    child_accounts_register();
    abook_register();
    passwd_register();
    config_register();
    rules_page_register();
    register_keys();
}
