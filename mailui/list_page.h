// list_page.h - the message list page, the folder and rules blocks, the
// command directive and the small page commands
//
// The template engine captures the text of a "begin_list", "begin_flist" or
// "begin_rules" block and hands it here; each block sets its variables per
// message, folder or rule, substitutes them into the text and writes it.
//   list_page(n)              the list page of folder n (0: the index that
//                             is loaded): paging variables, sort and write
//                             back, the page; 0 when the index cannot be read
//   tpl_list_block(text)      the rows of the current page, newest first
//   tpl_flist_block(text)     one row per folder, then the totals
//   tpl_rules_block(text)     one row per filter rule, plus four empty ones
//                             (in WML mode then `r_postfields`, the rows'
//                             fields as the deck's save posts them)
//   tpl_do_command(cmd)       the "do" directive: runs the program the
//                             template names (its first word, never a
//                             variable) with the words after it as
//                             arguments, each word one argument after its
//                             variables are replaced; writes the output
//   tpl_item_pre/post(html)   the texts around a message body
//   fld_option_list(var, sel) an option list of the user's folders
//   fld_diskuse_recalc()      the user's disk use from the sizes of the
//                             message files of every folder; 1
//   text_is_blank(text)       true for none or only blanks, tabs, CR, LF
//   list_page_register()      the handlers and hooks of this module
// Commands: page_menubar, page_help, page_khelp, cmd_fld_manage and the
// numbered button fld_item_del_button (handlers of the dispatch chains).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Messages per list page when the user record sets none.
constexpr int LIST_PAGE_SIZE_DEFAULT = 10;
constexpr int LIST_WML_PAGE_SIZE_DEFAULT = 5;
// The page size the user's lists use (the default when the record has none).
int page_size_of_user(bool wml);
// Rows the rules block adds for new rules, and rows it writes at most.
constexpr int RULES_NEW_ROWS = 4;
constexpr int RULES_ROWS_MAX = 1000;
// Longest text a block takes at a time, and longest link built here.
constexpr size_t BLOCK_TEXT_MAX = 9999;
constexpr size_t LIST_LINK_MAX = 509;
// Characters of a folder name or value in an option list, and the bounds
// of the option list texts.
constexpr size_t OPTION_TEXT_MAX = 90;
constexpr size_t FLD_OPTIONS_MAX = 3900;
constexpr size_t RULE_OPTIONS_SIZE = 10000;
// Seconds the "do" directive waits for the first line of output.
constexpr int DO_FIRST_LINE_WAIT = 10;
// Longest command text of a "do" directive.
constexpr size_t DO_COMMAND_MAX = 511;

int list_page(int folder);
void tpl_list_block(const std::string& text);
void tpl_flist_block(const std::string& text);
void tpl_rules_block(const std::string& text);
void tpl_do_command(const std::string& command);
std::string tpl_item_pre(bool html);
std::string tpl_item_post(bool html);
void fld_option_list(std::string_view name, int selected);
int fld_diskuse_recalc();
bool text_is_blank(const char* text);
bool text_is_blank(std::string_view text);

int page_menubar(int variant);
int page_help(int variant);
int page_khelp(int variant);
int cmd_fld_manage(int variant);
int fld_item_del_button(int variant);

// What the list page reaches of folder commands built elsewhere; an empty
// entry makes the delete button refuse (nothing is deleted).
struct list_hook_table {
    // Deletes messages of the loaded index of a folder as the delete
    // commands do: through the trash as one journalled move when deletions
    // keep a copy, the inbox's server copies with them.
    void (*fld_items_delete)(int folder, const std::vector<long long>& ids) = nullptr;
};
extern list_hook_table list_hooks;

void list_page_register();
// The list module's request state and hooks as a new process has them.
void list_page_reset();
