// list_blocks.cpp - the folder and rules blocks, the folder option list and
// the disk use recount
//
// The folder block writes one row per named folder from the folder's
// counts (read from its index file without loading it) and the totals after
// the last row; delete and rename controls only for the user's own folders
// (3 and up). The rules block writes a row per filter rule and four empty
// rows for new rules, each with option lists of the rule fields, actions and
// folders. Option texts are cut before they are escaped, so no entity is
// ever cut in half, and each list ends early at a whole entry when it would
// outgrow its bound. A WML deck marks no option (a bare "selected" is no
// XML): `r_field`, `r_action`, `r_folder` and `r_case` give a row's
// choices as the values its selects start from, and `r_postfields` what
// its save sends.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "framework/framework.h"
#include "mailstore/folder_index.h"
#include "mailstore/mailstore.h"
#include "mailstore/rule_names.h"
#include "mailui/list_page.h"

namespace {

// Folders 0 to 2 (inbox, and the ones the system names) keep their controls off.
constexpr int FIRST_OWN_FOLDER = 3;
// Input width of a folder name field when `fld_maxlength` sets none.
constexpr int FLD_NAME_INPUT_DEFAULT = 14;
// Room an option list keeps free before its bound, per list.
constexpr size_t RULE_FIELDS_ROOM = 1024;
constexpr size_t RULE_ACTIONS_ROOM = 1536;
constexpr size_t RULE_FOLDERS_ROOM = 512;

void set_num(const std::string& name, long long n) { var_set(name, std::to_string(n)); }

int folder_slots() { return std::min(user_info.folder_count, FOLDERS_MAX); }

// option_text - a name or value of an option list: cut, then escaped
std::string option_text(std::string_view text) { return html_escape(text.substr(0, OPTION_TEXT_MAX)); }

std::string translated(const char* word) { return html_escape(lang_get(word)); }

// block_write - the block text with the row's variables, and a line end
void block_write(const std::string& text, std::string& out)
{
    out.clear();
    tpl_subst_append(std::string_view(text).substr(0, BLOCK_TEXT_MAX), out);
    out += '\n';
    gputs(out);
}

// folder_controls - the delete link, rename button and name field of a folder
void folder_controls(int i, const std::string& token)
{
    int width = ini_int(INI_FLD_MAXLENGTH);
    if (width <= 0) width = FLD_NAME_INPUT_DEFAULT;
    std::string n = std::to_string(i);
    var_set("f_delete", "<a href=\"" + request_state.cgi_url + "?cmd=fld_delete&amp;utoken=" + token +
                            "&amp;dstfld=" + n + "&amp;\"> " + translated("Delete") + "</a>");
    var_set("f_rename", "<input type=\"submit\" name=\"fld_rename" + n + "\" value=\"" + translated("Rename") + "\">");
    var_set("f_newname", "<input type=\"text\" maxlength=\"" + std::to_string(width) + "\" size=\"12\" name=\"f_name" +
                             n + "\" value=\"" + html_escape(user_info.folders[i]) + "\">");
}

// option_selected - the mark of the chosen option; a WML deck cannot carry
// the bare word (it is no XML), its select names the choice instead
const char* option_selected(bool chosen) { return chosen && !request_state.wml_mode ? "selected" : ""; }

// rule_options - an option list over names: entry 0 first, then one option
// per further entry, the one equal to `chosen` selected; `shown` gives the
// text an entry shows
template <class Shown>
std::string rule_options(const std::vector<std::string>& names, const std::string& chosen, size_t room,
                         Shown shown)
{
    std::string list = ini_get(INI_SEPARATOR).empty() ? "<option>" : "";
    if (names.empty()) return list;
    list += shown(names[0]);
    for (size_t e = 1; e < names.size(); e++) {
        if (list.size() > RULE_OPTIONS_SIZE - room) break;
        list += "</option>\n<option " + std::string(option_selected(names[e] == chosen)) + " value=\"" +
                html_escape(names[e]) + "\">" + shown(names[e]);
    }
    return list;
}

// rule_folder_options - "(none)" and every named folder, the rule's selected
std::string rule_folder_options(const std::string& chosen)
{
    std::string none = translated("(none)");
    std::string list = ini_get(INI_SEPARATOR).empty() ? "<option value=\"" + none + "\">" + none : none;
    for (int f = 0; f < folder_slots(); f++) {
        const std::string& name = user_info.folders[f];
        if (name.empty()) continue;
        if (list.size() > RULE_OPTIONS_SIZE - RULE_FOLDERS_ROOM) break;
        std::string safe = html_escape(name);
        list += "</option>\n<option " + std::string(option_selected(name == chosen)) + " value=\"" + safe +
                "\">" + safe;
    }
    return list;
}

// rule_row_vars - the variables of rules block row i
void rule_row_vars(int i, const UserRule& rule)
{
    var_set("r_headers", rule_options(rule_fields, rule.field, RULE_FIELDS_ROOM,
                                      [](const std::string& n) { return translated(n.c_str()); }));
    var_set("r_actions", rule_options(rule_actions, rule.action, RULE_ACTIONS_ROOM,
                                      [](const std::string& n) { return html_escape(n); }));
    for (size_t e = 1; e < rule_actions.size(); e++)
        var_set(rule_actions[e] + "_sel", rule_actions[e] == rule.action ? "selected" : "");
    var_set("r_folders", rule_folder_options(rule.folder));
    set_num("n", i);
    var_set("r_iscase", rule.case_flag ? "checked" : "");
    // the row's choices as values, for a WML select and its form field
    var_set("r_field", html_escape(rule.field));
    var_set("r_action", html_escape(rule.action));
    var_set("r_folder", html_escape(rule.folder));
    var_set("r_case", rule.case_flag ? "on" : "");
    var_set("r_addr", html_escape(rule.forward));
    var_set("r_contains", html_escape(rule.text));
}

// folder_bytes - the sizes of a folder's message files added up
long long folder_bytes(int folder)
{
    std::string index = fld_file_path(folder, "index.dat");
    std::string dir = index.substr(0, index.rfind('/'));
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    long long sum = 0;
    while (const dirent* e = readdir(d)) {
        std::string_view name = e->d_name;
        if (!name.starts_with("m_") || !name.ends_with(".dat")) continue;
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            sum += st.st_size;
    }
    closedir(d);
    return sum;
}

}  // namespace

// tpl_flist_block - one row of the captured text per folder, then totals
void tpl_flist_block(const std::string& text)
{
    for (const char* name : {"f_rename", "f_delete", "f_newname"}) var_set(name, "");
    std::string token = url_escape(user_token());
    fld_counts total;
    std::string out;
    for (int i = 0; i < folder_slots(); i++) {
        if (user_info.folders[i].empty()) continue;
        std::string n = std::to_string(i);
        var_set("f_href", request_state.cgi_url + "?cmd=list&amp;utoken=" + token + "&amp;fld=" + n);
        var_set("f_name", html_escape(user_info.folders[i]));
        fld_counts c;
        if (!fld_stats(i, c)) continue;
        total.records += c.records;
        total.unread += c.unread;
        total.unseen += c.unseen;
        total.kbytes += c.kbytes;
        set_num("f_msgs", c.records);
        set_num("f_unread", c.unread);
        set_num("f_new", c.unseen);
        set_num("f_size", c.kbytes);
        set_num("f_id", i);
        var_set("f_del", request_state.cgi_url + "?cmd=fld_delete&amp;utoken=" + token + "&amp;dstfld=" + n);
        if (i >= FIRST_OWN_FOLDER) folder_controls(i, token);
        block_write(text, out);
    }
    set_num("f_tmsgs", total.records);
    set_num("f_tunread", total.unread);
    set_num("f_tnew", total.unseen);
    set_num("f_tsize", total.kbytes);
    // The page the user reads the totals on keeps the stored disk use in
    // step with them, counted from the files as everywhere else.
    fld_diskuse_recalc();
}

// rule_postfields - what a WML deck's save sends of rows 0 to rows - 1: each
// field of a row from the deck's variable of that name
std::string rule_postfields(int rows)
{
    static const char* const fields[] = {"rule_field", "rule_text", "rule_case", "rule_action", "rule_folder", "rule_fwd"};
    std::string out;
    for (int i = 0; i < rows; i++)
        for (const char* f : fields) {
            std::string name = f + std::to_string(i);
            out += "<postfield name=\"" + name + "\" value=\"$(" + name + ")\"/>\n";
        }
    return out;
}

// tpl_rules_block - one row per rule, and four rows for new rules; in WML
// mode also `r_postfields`, the rows as the deck's save sends them (a
// deck's form fields stand apart from the fields it posts)
void tpl_rules_block(const std::string& text)
{
    int rules = (int)user_info.rules.size();
    int rows = std::min(rules + RULES_NEW_ROWS, RULES_ROWS_MAX);
    std::string out;
    for (int i = 0; i < rows; i++) {
        rule_row_vars(i, i < rules ? user_info.rules[i] : UserRule{});
        block_write(text, out);
    }
    if (request_state.wml_mode) var_set("r_postfields", rule_postfields(rows));
}

// fld_option_list - the user's folders as an option list, one selected
void fld_option_list(std::string_view name, int selected)
{
    std::string list = ini_get(INI_SEPARATOR).empty() ? "<option value=\"0\">" : "";
    int count = folder_slots();
    for (int i = 0; i < count; i++) {
        if (list.size() > FLD_OPTIONS_MAX) break;
        const std::string& folder = user_info.folders[i];
        if (folder.empty()) continue;
        std::string value = option_text(std::to_string(i)), shown = option_text(folder);
        if (i == 0)
            list += shown;
        else if (i == selected)
            list += "<option selected value=\"" + value + "\">" + shown;
        else
            list += "<option value=\"" + value + "\">" + shown;
        if (i + 1 != count) list += "</option>\n";
    }
    var_set(name, list);
}

// fld_diskuse_recalc - the user's disk use counted again from the files
int fld_diskuse_recalc()
{
    long long sum = 0;
    for (int i = 0; i < folder_slots(); i++)
        if (!user_info.folders[i].empty()) sum += folder_bytes(i);
    user_info.diskuse = sum;
    user_info.changed++;
    return 1;
}
