// abook.cpp - address books, group books and the recent-address list
//
// Books are plain text: an alias line "alias = value" or a bare address per
// line. They are read whole once per request and cached; a book is written
// through a temporary file renamed over it, so a failed write leaves the old
// book. The recent list keeps the 30 addresses used last, one per bare
// address whatever its letter case or display name.
#include "mailui/abook.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "framework/bounded_text.h"
#include "framework/dispatch.h"
#include "framework/encoders.h"
#include "framework/framework.h"
#include "framework/lib/io.h"
#include "framework/mail_addr.h"
#include "framework/state.h"
#include "framework/template.h"
#include "framework/text_html.h"
#include "mailstore/mail_fetch.h"
#include "mailstore/mail_hooks.h"
#include "mailstore/mailstore.h"
#include "mailstore/user_identity.h"
#include "mailstore/user_record.h"
#include "mailui/header_vars.h"
#include "mailui/item_page.h"
#include "mailui/send_seams.h"

abook_cache_record abook_cache;

// abook_cache_reset - no book read yet
void abook_cache_reset() { abook_cache = abook_cache_record{}; }

namespace {

constexpr size_t LINE_MAX_TEXT = 511;
constexpr size_t TOEDIT_MAX = 4000;
constexpr size_t LABEL_MAX = 40;
constexpr size_t BOOK_NAME_MAX = 100;
constexpr size_t OPTION_NAME_MAX = 90;
constexpr const char* LOAD_FORBIDDEN = "/\\:";
constexpr const char* NAME_FORBIDDEN = "/\\:,.'\"";

bool has_any(std::string_view text, const char* chars) { return text.find_first_of(chars) != std::string_view::npos; }

std::string cut(std::string_view text, size_t n) { return std::string(text.substr(0, n)); }

std::string trim_end_blanks(std::string_view text)
{
    size_t e = text.find_last_not_of(" \t");
    return e == std::string_view::npos ? std::string() : std::string(text.substr(0, e + 1));
}

// split_names - the items of a list separated by any of seps, empty ones dropped
std::vector<std::string> split_names(std::string_view list, const char* seps)
{
    std::vector<std::string> out;
    size_t p = 0;
    while (p <= list.size()) {
        size_t e = list.find_first_of(seps, p);
        if (e == std::string_view::npos) e = list.size();
        if (e > p) out.emplace_back(list.substr(p, e - p));
        p = e + 1;
    }
    return out;
}

// lf_lines - the text with a CR before each LF dropped (books written
// elsewhere end their lines in CR LF) and any other CR a blank, so no line
// of a book carries a CR
void lf_lines(std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '\r') out += text[i];
        else if (i + 1 >= text.size() || text[i + 1] != '\n') out += ' ';
    }
    text = std::move(out);
}

// book_read - a whole book file into text; 1 read, 0 missing, -1 failed
int book_read(const std::string& path, std::string& text, const char* what)
{
    fd_owner fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return errno == ENOENT ? 0 : -1;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return -1;
    text.clear();
    if (!read_whole(fd.get(), text) || text.size() * 2 < static_cast<size_t>(st.st_size)) {
        emsg(what, static_cast<int>(text.size()), static_cast<int>(st.st_size));
        text.clear();
        return -2;
    }
    lf_lines(text);
    return 1;
}

abook_cache_record::entry* cache_find(std::vector<abook_cache_record::entry>& table, const std::string& path)
{
    for (auto& e : table)
        if (e.path == path) return &e;
    return nullptr;
}

std::string book_path(std::string_view name) { return user_file_path(std::string(name) + ".abk"); }

// group_path - the file of a group reference "owner/name"; "" when refused
std::string group_path(std::string_view ref)
{
    size_t slash = ref.find('/');
    if (slash == std::string_view::npos || slash + 1 >= ref.size()) return {};
    std::string owner(ref.substr(0, slash));
    std::string name(ref.substr(slash + 1));
    // a reference must never climb out of its owner's directory
    if (has_any(name, "/\\") || name.find("..") != std::string::npos || owner.find("..") != std::string::npos ||
        has_any(owner, "\\") || owner.empty())
        return {};
    if (name.rfind("public_", 0) == 0) name.erase(0, 7);
    abook_name_clean(name);
    if (name.empty()) return {};
    std::string path = user_dir_path(owner) + "/public_" + name + ".abk";
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// alias_index - the alias lines of a cached text: the text before "=" up
// to its trailing blanks, when it starts the line without a blank
void alias_index(abook_cache_record::entry& e)
{
    e.indexed = true;
    std::string_view text = e.text;
    size_t p = 0;
    while (p < text.size()) {
        size_t end = text.find('\n', p);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(p, end - p);
        size_t eq = line.find('=');
        if (eq != std::string_view::npos && eq > 0 && line[0] != ' ' && line[0] != '\t') {
            size_t k = line.find_last_not_of(" \t", eq - 1);
            if (k != std::string_view::npos) {
                size_t v = eq + 1;
                while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) v++;
                e.aliases.emplace(line.substr(0, k + 1), line.substr(v));
            }
        }
        p = end + 1;
    }
}

// value_of - the alias's value in a cached book: an alias line that starts
// with exactly the alias, then "=" with blanks and tabs allowed around it
bool value_of(abook_cache_record::entry* e, std::string_view alias, std::string& value)
{
    if (!e) return false;
    if (!e->indexed) alias_index(*e);
    auto it = e->aliases.find(alias);
    if (it == e->aliases.end()) return false;
    value = it->second;  // whole: an alias may stand for many addresses
    return true;
}

// option_start - the first entry of a pick list: the empty choice
std::string option_start()
{
    std::string out = ini_get(INI_SEPARATOR).empty() ? "<option>" : "";
    return out + lang_get("(none)");
}

void option_add(std::string& list, std::string_view value, std::string_view label, bool selected = false)
{
    list += selected ? "</option>\n<option selected value=\"" : "</option>\n<option value=\"";
    list += html_escape(cut(value, LINE_MAX_TEXT));
    list += "\">";
    list += html_escape(cut(label, LABEL_MAX));
}

size_t pick_max()
{
    int n = ini_int(INI_PICK_ABOOK_MAX);
    return n > 0 ? static_cast<size_t>(n) : 256;
}

// recent_options - the sorted recent entries as options
void recent_options(std::string& list)
{
    recent_addr_sort();
    for (const std::string& a : user_info.recent) {
        if (a.empty()) continue;
        std::string dec = hdr_decode(a);
        option_add(list, dec, hdr_decode(addr_display_name(a)));
    }
}

// book_options - the lines of one book as options while count < max
void book_options(std::string& list, std::string_view text, size_t& count)
{
    size_t pos = 0;
    std::string line;
    while (count < pick_max() && text_next_line(text, pos, line)) {
        if (line.empty()) continue;
        size_t eq = line.find('=');
        if (eq != std::string::npos && eq > 0 && line[0] != ' ' && line[0] != '\t') {
            std::string alias = trim_end_blanks(std::string_view(line).substr(0, eq));
            size_t v = line.find_first_not_of(" \t", eq + 1);
            std::string value = v == std::string::npos ? std::string() : line.substr(v);
            option_add(list, value.find(',') != std::string::npos ? alias : value, alias);
        } else {
            option_add(list, line, line);
        }
        count++;
    }
}

// book_name_from_form - the request's `abook_edit`, refused and cleaned
std::string book_name_from_form(bool cap)
{
    std::string name = form_get("abook_edit");
    if (has_any(name, NAME_FORBIDDEN)) {
        f_error(lang_get("Invalid address book name %s"), name.c_str());
        name.clear();
    } else if (cap && name.size() > BOOK_NAME_MAX) {
        f_error(lang_get("Address book name too long %s"), name.c_str());
        name.clear();
    }
    abook_name_clean(name);
    return name;
}

void group_var()
{
    if (!user_info.gaddr_books.empty()) var_set("gaddr_books", html_escape(user_info.gaddr_books));
}

void address_vars()
{
    tpl_tolist();
    tpl_toedit_vars();
    tpl_topick();
}

}  // namespace

// abook_list_front - the book list with name first, items compared whole
std::string abook_list_front(std::string_view list, const std::string& name)
{
    std::string out = name;
    for (const std::string& item : split_names(list, ",\n"))
        if (item != name) out += "," + item;
    return out;
}

namespace {

int page_after(const char* fallback)
{
    const std::string& page = form_get("page");
    return tpl_show(page.empty() ? fallback : page);
}

// book_view - the book text for the page, escaped for a text area
std::string book_view(const std::string& name) { return html_escape(abook_load(name)); }

}  // namespace

// text_next_line - the line at pos (LF removed, CR kept); false at the end
bool text_next_line(std::string_view text, size_t& pos, std::string& line)
{
    if (pos >= text.size()) return false;
    size_t e = text.find('\n', pos);
    if (e == std::string_view::npos) e = text.size();
    line.assign(text.substr(pos, e - pos));
    pos = e + 1;
    return true;
}

namespace {

const std::string no_text;

// cache_add - a new entry; the tables never grow past their reserve, so the
// texts handed out stay where they are for the request
const std::string& cache_add(std::vector<abook_cache_record::entry>& table, std::string path, std::string text)
{
    table.reserve(ABOOK_CACHE_MAX);
    table.push_back({std::move(path), std::move(text), {}, false});
    return table.back().text;
}

}  // namespace

// abook_load - a personal book's text, created empty when missing
const std::string& abook_load(std::string_view name)
{
    if (name.empty()) return no_text;
    if (has_any(name, LOAD_FORBIDDEN)) {
        f_error(lang_get("Invalid address book name %s"), std::string(name).c_str());
        return no_text;
    }
    std::string path = book_path(name);
    if (auto* e = cache_find(abook_cache.personal, path)) return e->text;
    if (abook_cache.personal.size() >= ABOOK_CACHE_MAX) {
        emsg("Too many address books\n");
        return no_text;
    }
    std::string text;
    int r = book_read(path, text, "Read failed on address book %d/%d\n");
    if (r == 1) {
        return cache_add(abook_cache.personal, path, std::move(text));
    }
    if (r == 0) {
        fd_owner fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd) emsg("Can't open new address book %s\n", std::string(name).c_str());
    } else if (r == -1) {
        emsg("Can't open new address book %s\n", std::string(name).c_str());
    }
    return no_text;
}

// abook_group_load - the text of a group book "owner/name"
const std::string& abook_group_load(std::string_view ref)
{
    std::string path = group_path(ref);
    if (path.empty()) return no_text;
    if (auto* e = cache_find(abook_cache.group, path)) return e->text;
    if (abook_cache.group.size() >= ABOOK_CACHE_MAX) {
        emsg("Too many group address books\n");
        return no_text;
    }
    std::string text;
    int r = book_read(path, text, "Read failed on group address book %d/%d\n");
    if (r != 1) {
        if (r != -2) emsg("Can't open group address book %s\n", std::string(ref).c_str());
        return no_text;
    }
    return cache_add(abook_cache.group, path, std::move(text));
}

// abook_group_check - "" when every group book of the list opens
std::string abook_group_check(std::string_view list)
{
    for (const std::string& raw : split_names(list, ",")) {
        std::string item = raw.substr(std::min(raw.size(), raw.find_first_not_of(" \t")));
        if (item.empty()) continue;
        size_t slash = item.find('/');
        if (slash == std::string::npos) return text_format(lang_get("No / in %s"), item.c_str());
        std::string path = group_path(item);
        if (slash + 1 >= item.size() || path.empty())
            return text_format(lang_get("Invalid group address book name: %s"), item.c_str());
        fd_owner fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) {
            emsg_debug("Can't open group address book %s\n", path.c_str());
            return item;  // the reference, never the server's path
        }
    }
    return {};
}

// abook_lookup - an alias of the personal books, then of the group books
bool abook_lookup(std::string_view alias, std::string& value)
{
    size_t s = alias.find_first_not_of(" \t");
    if (s == std::string_view::npos) return false;
    std::string a = trim_end_blanks(cut(alias.substr(s), LINE_MAX_TEXT));
    if (a.empty()) return false;
    for (const std::string& book : split_names(user_info.addr_books, ",\n")) {
        if (abook_load(book).empty()) continue;
        if (value_of(cache_find(abook_cache.personal, book_path(book)), a, value)) return true;
    }
    for (const std::string& ref : split_names(user_info.gaddr_books, ",")) {
        std::string r = text_trim_space(ref);
        if (abook_group_load(r).empty()) continue;
        if (value_of(cache_find(abook_cache.group, group_path(r)), a, value)) return true;
    }
    return false;
}

// abook_sort - the non-empty lines, sorted case-blind unless nosortaddr
std::string abook_sort(std::string_view raw)
{
    std::string own(raw);
    lf_lines(own);
    std::string_view text = own;
    std::vector<std::string_view> lines;
    size_t p = 0;
    while (p < text.size()) {
        size_t e = text.find('\n', p);
        if (e == std::string_view::npos) e = text.size();
        if (e > p) lines.push_back(text.substr(p, e - p));
        p = e + 1;
    }
    if (!user_info.nosortaddr)
        std::stable_sort(lines.begin(), lines.end(),
                         [](std::string_view x, std::string_view y) { return nocase_cmp(x, y) < 0; });
    std::string out;
    out.reserve(text.size() + 1);
    for (std::string_view l : lines) {
        out += l;
        out += '\n';
    }
    return out;
}

// abook_save - the sorted text into the book; 1 written or unchanged
int abook_save(std::string_view name, std::string_view text)
{
    if (name.empty()) return 1;
    std::string sorted = abook_sort(text);
    std::string path = book_path(name);
    auto* cached = cache_find(abook_cache.personal, path);
    if (cached && cached->text == sorted) return 1;
    int r = file_replace(path, sorted, replace_spec{});
    if (r == REPLACE_NO_TEMP) {
        emsg("Can't open address book for write %s\n", std::string(name).c_str());
        return 0;
    }
    if (r != REPLACE_DONE) {
        emsg("Write failed on address book %d\n", static_cast<int>(sorted.size()));
        return 0;
    }
    if (cached) {
        cached->text = sorted;
        cached->aliases.clear();
        cached->indexed = false;
    }
    return 1;
}

// abook_delete - removes a personal book's file
int abook_delete(std::string_view name)
{
    if (::unlink(book_path(name).c_str()) != 0) emsg("Cant delete %s\n", std::string(name).c_str());
    return 1;
}

// abook_append - one address into the `add_book` book unless it is there
int abook_append(std::string_view addr)
{
    const std::string& book = user_info.add_book;
    if (addr.empty() || book.empty()) return 0;
    if (has_any(book, LOAD_FORBIDDEN)) {
        f_error(lang_get("Invalid address book name %s"), book.c_str());
        return 0;
    }
    const std::string& text = abook_load(book);
    // an address from a request or a message never starts a line of its own
    std::string a = trim_end_blanks(line_value_clean(cut(addr, LINE_MAX_TEXT)));
    if (a.find('@') == std::string::npos) return 0;
    auto bare = addr_extract(a);
    if (bare && text.find(*bare) != std::string::npos) return 0;
    std::string path = book_path(book);
    if (!file_append(path, "\n" + a, 0600, O_NOFOLLOW)) {
        emsg("Can't open address book %s for append", book.c_str());
        return 0;
    }
    if (auto* e = cache_find(abook_cache.personal, path)) {
        e->text += "\n" + a;
        e->aliases.clear();
        e->indexed = false;
    }
    return 1;
}

// abook_add_list - each address of a comma list into the `add_book` book
int abook_add_list(std::string_view list)
{
    int n = 0;
    for (const std::string& piece : split_names(cut(list, LINE_MAX_TEXT), ",")) n += abook_append(piece);
    return n;
}

// abook_option_lists - the book lists of the pick page
void abook_option_lists()
{
    if (user_info.addr_books.empty()) return;
    std::string books = option_start(), booksa = books;
    for (const std::string& name : split_names(user_info.addr_books, ",\n")) {
        std::string shown = cut(name, OPTION_NAME_MAX);
        option_add(books, shown, shown, name == user_info.abo);
        option_add(booksa, shown, shown, name == user_info.add_book);
    }
    var_set("addr_books", books);
    var_set("addr_booksa", booksa);
    if (!user_info.abo.empty()) var_set("abook_only", html_escape(user_info.abo));
}

// text_trim_space - the text without surrounding white space
std::string text_trim_space(std::string_view text)
{
    size_t s = text.find_first_not_of(" \t\r\n\f\v");
    if (s == std::string_view::npos) return {};
    size_t e = text.find_last_not_of(" \t\r\n\f\v");
    return cut(text.substr(s, e - s + 1), LINE_MAX_TEXT);
}

// recent_addr_clear - every slot empty
void recent_addr_clear()
{
    for (std::string& s : user_info.recent) s.clear();
}

// recent_addr_add - one address into the next slot unless it is listed
void recent_addr_add(bool mark, std::string_view addr)
{
    if (addr.find('@') == std::string_view::npos) return;
    auto bare = addr_extract(addr);
    if (!bare) return;
    std::string key = *bare;
    lower_text(key);
    for (const std::string& s : user_info.recent) {
        if (s.empty()) continue;
        auto other = addr_extract(s);
        if (!other) continue;
        if (lower_text(*other) == key) return;
    }
    if (user_info.recent_next >= RECENT_MAX || user_info.recent_next < 0) user_info.recent_next = 0;
    user_info.recent[user_info.recent_next++] = line_value_clean(addr);
    if (mark) user_info.changed = 1;
}

// recent_addr_add_one - one address, trimmed
void recent_addr_add_one(bool mark, std::string_view addr) { recent_addr_add(mark, text_trim_space(addr)); }

// recent_addr_add_list - each address of a comma list
void recent_addr_add_list(bool mark, std::string_view list)
{
    for (const std::string& piece : split_names(cut(list, LINE_MAX_TEXT), ",")) recent_addr_add_one(mark, piece);
}

// recent_addr_sort - the non-empty slots in byte order unless nosortpick
void recent_addr_sort()
{
    if (user_info.nosortpick) return;
    auto& r = user_info.recent;
    for (int pass = 0; pass < 200; pass++) {
        bool swapped = false;
        for (size_t i = 0; i + 1 < r.size(); i++)
            if (!r[i].empty() && !r[i + 1].empty() && r[i] > r[i + 1]) {
                std::swap(r[i], r[i + 1]);
                swapped = true;
            }
        if (!swapped) break;
    }
}

// tpl_toedit_vars - the recent list for editing and the two flags
void tpl_toedit_vars()
{
    std::string text;
    for (const std::string& a : user_info.recent) {
        if (a.empty()) continue;
        std::string line = hdr_decode(a) + "\n";
        if (text.size() + line.size() > TOEDIT_MAX) break;
        text += line;
    }
    var_set("toedit", html_escape(text));
    var_set("autoadd", user_info.autoadd ? "checked" : "");
    var_set("autoadda", user_info.autoadda ? "checked" : "");
}

// tpl_topick - the recent list as options
void tpl_topick()
{
    std::string list = option_start();
    recent_options(list);
    var_set("topick", list);
}

// tpl_tolist - recent addresses, the help address and the books as options
void tpl_tolist()
{
    std::string list = option_start();
    if (!ini_bool(INI_NO_PICK_IN_TOLIST)) recent_options(list);
    const std::string& help = ini_get(INI_HELPEMAIL);
    if (!help.empty()) option_add(list, help, addr_display_name(help));
    size_t count = 0;
    for (const std::string& book : split_names(user_info.addr_books, ",\n"))
        if (user_info.abo.empty() || user_info.abo == book) book_options(list, abook_load(book), count);
    if (!user_info.gaddr_books.empty()) {
        list += "</option>\n<option value=\"\">--public--";
        for (const std::string& ref : split_names(user_info.gaddr_books, ","))
            book_options(list, abook_group_load(text_trim_space(ref)), count);
    }
    var_set("tolist", list);
}

// cmd_edit_abook - the pick page with the requested book
int cmd_edit_abook(int)
{
    if (!user_check()) return 0;
    address_vars();
    std::string name = book_name_from_form(false);
    if (!name.empty()) var_set("abook_edit", html_escape(name));
    group_var();
    abook_option_lists();
    return tpl_show("pick");
}

// cmd_del_abook - removes the requested book and its file
int cmd_del_abook(int)
{
    if (!user_check()) return 0;
    address_vars();
    std::string name = book_name_from_form(false);
    if (!user_info.addr_books.empty() && !name.empty()) {
        std::string rest;
        for (const std::string& item : split_names(user_info.addr_books, ",\n"))
            if (item != name) rest += item + ",";
        abook_delete(name);
        user_info.addr_books = rest;
        auto names = split_names(rest, ",\n");
        var_set("abook_edit", names.empty() ? "" : html_escape(names.front()));
    }
    group_var();
    abook_option_lists();
    user_info.changed = 1;
    user_write();
    return tpl_show("pick");
}

namespace {

// books_only_from_form - the request's `abook_only` (the book the To list
// offers) into the user field `abo`: the empty choice offers every book; a
// name that is not one of the user's books changes nothing
void books_only_from_form()
{
    const std::string* only = form_find("abook_only");
    if (!only) return;
    std::string name = text_trim_space(*only);
    if (name.empty() || name == lang_get("(none)")) {
        user_info.abo.clear();
        return;
    }
    for (const std::string& book : split_names(user_info.addr_books, ",\n"))
        if (book == name) user_info.abo = name;
}

}  // namespace

// cmd_pick_edit - the pick page with the first book
int cmd_pick_edit(int)
{
    if (!user_check()) return 0;
    books_only_from_form();
    address_vars();
    auto names = split_names(user_info.addr_books, ",\n");
    // the names come from the user's record, which any earlier writer filled
    if (!names.empty()) var_set("abook_edit", html_escape(names.front()));
    group_var();
    abook_option_lists();
    return page_after("pick");
}

// cmd_pick_set - stores the pick page: group books, recent list, flags, a book
int cmd_pick_set(int)
{
    user_info.changed = 1;
    if (!user_check()) return 0;
    if (const std::string* g = form_find("gaddr_books")) {
        std::string problem = abook_group_check(*g);
        if (problem.empty())
            user_info.gaddr_books = *g;
        else
            f_error(lang_get("Can't open global address book %s"), problem.c_str());
    }
    if (const std::string* edit = form_find("toedit")) {
        recent_addr_clear();
        for (const std::string& piece : split_names(*edit, "\r\n,")) recent_addr_add_list(true, piece);
    }
    user_info.autoadd = form_on("autoadd");
    user_info.autoadda = form_on("autoadda");
    if (user_info.autoadda) {
        if (const std::string* b = form_find("add_book")) user_info.add_book = *b;
        if (user_info.add_book == "(none)") user_info.autoadda = 0;
    }
    books_only_from_form();
    std::string name = book_name_from_form(true);
    const std::string& text = form_get("abook");
    if (!text.empty() && name.empty()) {
        emsg("No address book name specified using main\n");
        name = lang_get("main");
    }
    if (has_any(name, NAME_FORBIDDEN)) {
        f_error(lang_get("Invalid address book name {%s}"), name.c_str());
    } else if (!name.empty()) {
        if (abook_save(name, text)) user_info.addr_books = abook_list_front(user_info.addr_books, name);
    }
    user_write();
    user_info.fld = 0;
    const std::string& page = form_get("page");
    if (page.empty()) return do_list();
    if (page == "pick") return cmd_pick_edit(0);
    return tpl_show(page);
}

// abook_register - the commands and what sending, the fetch and pages reach
void abook_register()
{
    handler_register("cmd_edit_abook", cmd_edit_abook);
    handler_register("cmd_del_abook", cmd_del_abook);
    handler_register("cmd_pick_edit", cmd_pick_edit);
    handler_register("cmd_pick_set", cmd_pick_set);
    send_seams.abook_lookup = abook_lookup;
    send_seams.recent_addr_add_list = [](std::string_view list) { recent_addr_add_list(true, list); };
    send_seams.abook_add_list = [](std::string_view list) { abook_add_list(list); };
    send_seams.tpl_address_vars = address_vars;
    item_page_hooks.address_vars = address_vars;
    mail_hooks.recent_add = [](std::string_view from) {
        recent_addr_add_list(true, from);
        return 1;
    };
    mail_hooks.abook_add = [](std::string_view text, std::string& book) {
        book = user_info.add_book;
        return abook_add_list(text);
    };
    tpl_hook_abook(book_view);
    state_reset_add(abook_cache_reset);
}
