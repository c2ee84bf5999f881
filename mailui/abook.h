// abook.h - address books, group books and the recent-address list
//
// A personal book is the file "<name>.abk" in the user directory; a group
// book "public_<name>.abk" in its owner's directory, referenced as
// "owner/name". Books are read once per request into `abook_cache`; the
// recent list is the 30 slots of the user record.
//   abook_load(name), abook_group_load(ref)   a book's text ("" on failure),
//                             valid until the end of the request
//   abook_group_check(list)   "" when every group book opens, else what fails
//   abook_lookup(alias, value)  the value of an alias entry of the books
//   abook_save(name, text)    1 written or unchanged (temporary file, rename)
//   abook_sort(text)          its non-empty lines, sorted unless nosortaddr
//   abook_delete(name), abook_append(addr), abook_add_list(list)
//   abook_list_front(list, name)  the book list with name first
//   abook_option_lists()      `addr_books`, `addr_booksa`, `abook_only`
//   text_next_line(text, pos, line)  the next line of a text
//   recent_addr_clear/add/add_one/add_list/sort   the recent list
//   tpl_tolist, tpl_toedit_vars, tpl_topick   the compose pages' variables
//   cmd_edit_abook, cmd_del_abook, cmd_pick_edit, cmd_pick_set   commands
//   abook_register()          the handlers and the hooks of sending and fetch
//   abook_cache_reset()       an empty cache (start of a request; tests)
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct abook_cache_record {
    struct entry {
        std::string path, text;
        // alias -> value of the text's alias lines, the first of each alias;
        // built at the first lookup in the book
        std::unordered_map<std::string_view, std::string_view> aliases;
        bool indexed = false;
    };
    std::vector<entry> personal, group;  // at most ABOOK_CACHE_MAX each
};
constexpr size_t ABOOK_CACHE_MAX = 20;
extern abook_cache_record abook_cache;
void abook_cache_reset();

const std::string& abook_load(std::string_view name);
const std::string& abook_group_load(std::string_view ref);
std::string abook_group_check(std::string_view list);
bool abook_lookup(std::string_view alias, std::string& value);
int abook_save(std::string_view name, std::string_view text);
std::string abook_sort(std::string_view text);
int abook_delete(std::string_view name);
int abook_append(std::string_view addr);
int abook_add_list(std::string_view list);
void abook_option_lists();
std::string abook_list_front(std::string_view list, const std::string& name);
bool text_next_line(std::string_view text, size_t& pos, std::string& line);

void recent_addr_clear();
void recent_addr_add(bool mark, std::string_view addr);
void recent_addr_add_one(bool mark, std::string_view addr);
void recent_addr_add_list(bool mark, std::string_view list);
void recent_addr_sort();
std::string text_trim_space(std::string_view text);

void tpl_tolist();
void tpl_toedit_vars();
void tpl_topick();

int cmd_edit_abook(int);
int cmd_del_abook(int);
int cmd_pick_edit(int);
int cmd_pick_set(int);

void abook_register();
