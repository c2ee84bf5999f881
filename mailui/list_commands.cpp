// list_commands.cpp - the command directive, the texts around a message
// body, the small page commands and the registration of the list pages
//
// The "do" directive runs a program that the template names: the command
// text is cut into words first and the variables are replaced inside each
// argument word afterwards, so a value never adds or splits arguments; the
// program word itself is taken as written. The child runs without a shell
// (spawn library), and its output is copied into the page as it comes,
// waiting at most 10 seconds for the first line.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "framework/framework.h"
#include "framework/lib/spawn.h"
#include "framework/state.h"
#include "mailstore/folder_cmds.h"
#include "mailstore/folder_index.h"
#include "mailstore/mail_fetch.h"
#include "mailstore/mail_hooks.h"
#include "mailstore/mailstore.h"
#include "mailstore/pop_session.h"
#include "mailui/header_vars.h"
#include "mailui/item_page.h"
#include "mailui/list_page.h"

list_hook_table list_hooks;

namespace {

// do_words - the argument list of a "do" command: its words, the
// variables the system set replaced inside each word after the program's
std::vector<std::string> do_words(const std::string& command)
{
    bool too_many = false;
    std::vector<std::string> words = sp_split(command.c_str(), &too_many);
    if (too_many) emsg_debug("E40: Too many tokens in this cmd");
    for (size_t i = 1; i < words.size(); i++) tpl_subst_system_vars(words[i]);
    return words;
}

// item_del_number - the item number of the request's "item_del_N" button
bool item_del_number(long long& id)
{
    std::string name, value;
    for (int i = 0; form_get_at(i, name, value); i++) {
        if (!name.starts_with("item_del_")) continue;
        std::string digits = name.substr(9);
        // An image button sends "item_del_N.x"; the number ends at the dot.
        digits = digits.substr(0, digits.find('.'));
        char* end = nullptr;
        id = std::strtoll(digits.c_str(), &end, 10);
        return !digits.empty() && *end == '\0' && id > 0;
    }
    return false;
}

// request_folder - a request's folder variable (`fld` unless named) as the
// current folder, when it names one the user has
bool request_folder(std::string_view name = "fld")
{
    const std::string* v = form_find(name);
    if (!v) return true;
    char* end = nullptr;
    long n = std::strtol(v->c_str(), &end, 10);
    if (v->empty() || *end != '\0' || !fld_folder_ok((int)n)) {
        f_error("%s", lang_get("Invalid folder"));
        return false;
    }
    user_info.fld = (int)n;
    return true;
}

// publish_folder_lists - `fldlist` and `dfldlist` of every page
void publish_folder_lists()
{
    fld_option_list("fldlist", user_info.fld);
    fld_option_list("dfldlist", user_info.dfld);
}

// current_folder_name - the name pages show for the current folder
std::string current_folder_name()
{
    int n = user_info.fld;
    if (n == -1) return lang_get("held");
    return n >= 0 && n < FOLDERS_MAX ? user_info.folders[n] : std::string();
}

// show_list - the list command after a button's work
void show_list()
{
    if (cmd_handler list = handler_find("cmd_list")) list(0);
}

}  // namespace

// tpl_do_command - the "do" directive: a program's output into the page
void tpl_do_command(const std::string& command)
{
    std::string cmd = command.substr(0, DO_COMMAND_MAX);
    std::vector<std::string> words = do_words(cmd);
    sp_init(emsg_debug, emsg_debug, emsg_debug);
    sp* h = sp_do_argv(words);
    if (!h) {
        emsg("||do(%s)|| failed: %s", cmd.c_str(), sp_errmsg(nullptr));
        return;
    }
    std::string line;
    int n = sp_gets(h, line, DO_FIRST_LINE_WAIT);
    while (n > 0) {
        gputs(line);
        n = sp_gets(h, line, 0);
    }
    if (n == -2)
        emsg_debug("Timeout waiting for output from ||do(%s)||", cmd.c_str());
    else if (n == -1)
        emsg_debug("Error %s reading from ||do(%s)||", sp_errmsg(h), cmd.c_str());
    sp_close(&h);
}

// tpl_item_pre - the text written before a message body
std::string tpl_item_pre(bool html)
{
    if (text_view.wrap_width == 1) return "<p>";
    if (user_info.v_font || html) return ini_get(INI_ITEM_PRE2);
    if (!ini_get(INI_ITEM_PRE1).empty()) return ini_get(INI_ITEM_PRE1);
    return request_state.wml_mode ? "" : "<pre>";
}

// tpl_item_post - the text written after a message body
std::string tpl_item_post(bool html)
{
    if (text_view.wrap_width == 1) return "</p>";
    if (user_info.v_font || html) return ini_get(INI_ITEM_POST2);
    if (!ini_get(INI_ITEM_POST1).empty()) return ini_get(INI_ITEM_POST1);
    return request_state.wml_mode ? "" : "</pre>";
}

// page_menubar - command `menubar`
int page_menubar(int)
{
    tpl_show("menubar");
    return 1;
}

// page_help - command or button `help`
int page_help(int)
{
    tpl_show("help");
    return 1;
}

// page_khelp - the help page of the screening settings
int page_khelp(int)
{
    tpl_show("khelp");
    return 1;
}

// cmd_fld_manage - the folder page (or the frame page around it)
int cmd_fld_manage(int)
{
    if (!user_check()) return 0;
    tpl_show(user_frames() && !form_get("newframe").empty() ? "frame" : "folders");
    return 1;
}

// fld_item_del_button - a list row's delete button "item_del_N"
int fld_item_del_button(int)
{
    long long id = 0;
    if (!item_del_number(id)) return 0;
    if (!request_folder() || !fld_index_read(user_info.fld)) return 1;
    int folder = user_info.fld;
    emsg_debug("del item %lld\n", id);
    if (!list_hooks.fld_items_delete) {
        emsg_debug("list hook missing: the folder commands are not built");
        f_error("%s", lang_get("Deleting messages is not available"));
        return 1;
    }
    // the delete of `delitem`: a message whose trash copy failed stays, and
    // a process ended halfway leaves it in one folder (the move journal)
    if (fld_index_find_id(id) < 0) emsg_debug("Could not find id to del %lld\n", id);
    else list_hooks.fld_items_delete(folder, {id});
    pop_close();
    show_list();
    return 1;
}

// cmd_list - command `list`: the list of the folder `fld` names (or the
// current one), or the frame page around it
int cmd_list(int)
{
    if (!request_folder()) return 0;
    if (user_frames() && !form_get("newframe").empty()) return tpl_show("frame");
    return do_list();
}

// cmd_list_new - `list_new` and `checknew`: new mail into the inbox, then
// its list
int cmd_list_new(int)
{
    user_info.fld = FLD_INBOX;
    fetch_state.checknew = !user_info.read_only;
    return do_list();
}

// cmd_switch - `switch` and `fswitch`: the list of the folder `dstfld`
int cmd_switch(int)
{
    if (!request_folder("dstfld")) return 0;
    return do_list();
}

// list_page_register - the list pages' handlers and the engine's hooks
void list_page_register()
{
    tpl_hook_block(tpl_block::list, tpl_list_block);
    tpl_hook_block(tpl_block::flist, tpl_flist_block);
    tpl_hook_block(tpl_block::rules, tpl_rules_block);
    tpl_hook_do(tpl_do_command);
    tpl_hook_publish(tpl_publish::folder_lists, publish_folder_lists);
    tpl_hook_value(tpl_value::folder_name, current_folder_name);
    http_hook_charset(mime_charset_suffix);
    state_reset_add(header_vars_reset);
    state_reset_add(list_page_reset);
    mail_hooks.list_page = list_page;
    mail_hooks.fld_diskuse_recalc = fld_diskuse_recalc;
    item_page_hooks.folder_options = fld_option_list;
    handler_register("cmd_list", cmd_list);
    handler_register("cmd_list_new", cmd_list_new);
    handler_register("cmd_switch", cmd_switch);
    handler_register("page_menubar", page_menubar);
    handler_register("page_help", page_help);
    handler_register("page_khelp", page_khelp);
    handler_register("cmd_fld_manage", cmd_fld_manage);
    handler_register("fld_item_del_button", fld_item_del_button);
}
