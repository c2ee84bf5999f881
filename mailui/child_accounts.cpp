// child_accounts.cpp - a parent account's commands over its child accounts
//
// The parent's own record holds its children ("ch:") and the child being
// edited; the child's user.dat holds the parent's lines. A child's file is
// only ever changed whole: under the child's user lock (so the child's own
// request, which rewrites its record at its end, cannot overwrite the
// change, nor the change the child's), read, rebuilt in memory and put in
// place by file_replace, which leaves the old file on any failure. The
// child's reader then skips its checksum test, since the rebuilt file ends
// with "has_checksum 0".
#include "mailui/child_accounts.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <forward_list>

#include "framework/dispatch.h"
#include "framework/lib/io.h"
#include "framework/lib/lock.h"
#include "framework/mail_addr.h"
#include "framework/output.h"
#include "framework/request_vars.h"
#include "framework/settings.h"
#include "framework/template.h"
#include "framework/text_html.h"
#include "mailstore/folder_cmds.h"
#include "mailstore/folder_index.h"
#include "mailstore/mail_fetch.h"
#include "mailstore/mailstore.h"
#include "mailstore/msgbuf.h"
#include "mailstore/pop_session.h"
#include "mailstore/user_identity.h"
#include "mailstore/user_record.h"
#include "mailui/item_page.h"
#include "mailui/send.h"

namespace {

// Longest line of a child's user.dat the parent's lines are looked for in.
constexpr size_t CHILD_LINE_MAX = 511;

// addr_clean - one address fit for a record line: no blank, no control byte
bool addr_clean(std::string_view a)
{
    if (a.empty()) return false;
    for (unsigned char c : a)
        if (c <= ' ' || c == 0x7f || c == ',') return false;
    return true;
}

// bare_of - the bare address of a text, "" when none or not fit for a record
std::string bare_of(std::string_view text)
{
    std::string a = addr_extract(text).value_or("");
    return addr_clean(a) ? a : std::string();
}

// request_var - a variable of the form, else of the query
const std::string* request_var(std::string_view name)
{
    const std::string* v = form_find(name);
    return v ? v : query_find(name);
}

// child_completed - a child's text completed with the mail host
std::string child_completed(std::string_view c)
{
    if (c.empty() || c.find('@') != std::string_view::npos) return std::string(c);
    return std::string(c) + "@" + ini_get(INI_POPHOST);
}

// child_text - the child being edited, completed with the mail host
std::string child_text() { return child_completed(user_info.child_edit); }

// parent_addr - this user's bare reply address, as a child's "parent" line holds it
std::string parent_addr()
{
    // never the request's own `reply`: that would let anyone claim a child
    std::string r = user_stored_reply_addr();
    while (!r.empty() && (r.back() == ' ' || r.back() == '\t' || r.back() == '\r' || r.back() == '\n'))
        r.pop_back();
    return bare_of(r);
}

// in_children - the bare address is one of this user's children
bool in_children(const std::string& bare)
{
    for (const std::string& c : user_info.children)
        if (bare_of(c) == bare) return true;
    return false;
}

// child_drop - the child leaves the list; the first remaining becomes the edited one
void child_drop(const std::string& bare)
{
    for (auto it = user_info.children.begin(); it != user_info.children.end();)
        it = bare_of(*it) == bare ? user_info.children.erase(it) : it + 1;
    user_info.child_edit = user_info.children.empty() ? std::string() : user_info.children.front();
    user_info.changed = 1;
}

// first_word - the word after the key of a line, "" when none
std::string first_word(std::string_view line, size_t from)
{
    size_t a = line.find_first_not_of(" \t", from);
    if (a == std::string_view::npos) return {};
    size_t b = line.find_first_of(" \t\r\n", a);
    return std::string(line.substr(a, b == std::string_view::npos ? std::string_view::npos : b - a));
}

// starts - the line begins with a key
bool starts(std::string_view line, std::string_view key) { return line.substr(0, key.size()) == key; }

// stored_parent - the first word after "parent" in a child's user.dat text
std::string stored_parent(std::string_view text, bool& found)
{
    size_t pos = 0;
    std::string_view line;
    found = false;
    while (next_line(text, pos, line)) {
        std::string_view l = line.substr(0, CHILD_LINE_MAX);
        if (first_word(l, 0) != "parent") continue;
        found = true;
        return first_word(l, l.find("parent") + 6);
    }
    return {};
}

// child_lock - the child's user lock, held while its user.dat is changed
struct child_lock {
    std::string path;
    bool held = false;
    explicit child_lock(const std::string& bare)
    {
        if (ini_bool(INI_NO_LOCKS)) {
            held = true;
            return;
        }
        path = user_dir_path(bare) + "/user";
        dir_create_parents(path);
        int got = 1;
        held = lock_get(path.c_str(), "child", ini_int(INI_LOCK_WAIT), ini_int(INI_LOCK_OLD), 0, &got) == 1;
        if (!held) emsg_debug("child: lock of %s not taken", bare.c_str());
    }
    child_lock(const child_lock&) = delete;
    child_lock& operator=(const child_lock&) = delete;
    ~child_lock()
    {
        if (!held || path.empty()) return;
        lock_release(path.c_str());
        lock_expire();
    }
};

// read_text - a whole file; false when it cannot be opened
bool read_text(const std::string& path, std::string& text)
{
    fd_owner fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return fd && read_whole(fd.get(), text);
}

// replace_text - the child's user.dat replaced by text; false (error recorded) on failure
bool replace_text(const std::string& path, std::string_view text)
{
    replace_spec spec;
    int r = file_replace(path, text, spec);
    if (r == REPLACE_DONE) return true;
    if (r == REPLACE_NO_TEMP) f_error("%s", lang_get("Can't open new user.dat for child"));
    else if (r == REPLACE_WRITE_FAILED) f_error("%s", lang_get("Error writting to new child user.dat"));
    else {
        emsg_debug("rename of the new user.dat as %s failed: %s", path.c_str(), std::strerror(errno));
        f_error("%s", lang_get("Save failed"));
    }
    return false;
}

// with_ending - a text that ends with a line end (or is empty)
std::string with_ending(std::string text)
{
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text;
}

// working_list - a request's address lines, each a clean bare address once
text_list working_list(std::string_view name)
{
    std::forward_list<std::string> lines;
    form_get_lines(name, lines);
    text_list out;
    for (const std::string& l : lines) {
        std::string a = bare_of(l);
        if (!a.empty()) addr_list_add_unique(out, a);
        else if (l.find_first_not_of(" \t\r") != std::string::npos) emsg_debug("child: address refused {%s}", l.c_str());
    }
    return out;
}

// show_next - the page after a held message was handled
int show_next(int pos)
{
    pop_close();
    return item_show_next(pos);
}

// held_message - the folder and record of the request's `item`; -1 when none
int held_message(int& folder)
{
    if (!fld_request_folder(folder)) return -1;
    long long id = fld_request_item();
    return id < 0 ? -1 : fld_index_find_id(id);
}

// child_page - the child page: a child's lists (the edited one unless
// another is named) and the children
int child_page(const std::string& shown = {})
{
    std::string child = shown.empty() ? child_text() : shown;
    std::string bare = bare_of(child);
    if (bare.empty()) {
        if (!child.empty()) f_error("Invalid child");
    } else {
        std::string path = user_dat_path(bare), text;
        if (!read_text(path, text)) {
            emsg_debug("Can't open child's user.dat %s: %s", path.c_str(), std::strerror(errno));
            f_error("%s", lang_get("Can't open child's user.dat try again later"));
        } else {
            bool found = false;
            std::string stored = bare_of(stored_parent(text, found));
            text_list accept, reject;
            size_t pos = 0;
            std::string_view line;
            while (next_line(text, pos, line)) {
                std::string_view l = line.substr(0, CHILD_LINE_MAX);
                text_list* list = starts(l, "af:") ? &accept : starts(l, "rf:") ? &reject : nullptr;
                std::string a = list ? bare_of(first_word(l, 3)) : std::string();
                if (!a.empty()) addr_list_add_unique(*list, a);
            }
            std::string me = parent_addr();
            if (stored.empty() || stored != me || !in_children(bare)) {
                f_error(lang_get("You are not registered as parent of %s"), child.c_str());
            } else {
                var_set_lines("ch_accept_from", accept);
                var_set_lines("ch_reject_from", reject);
            }
        }
    }
    std::string pick;
    for (const std::string& c : user_info.children)
        pick += "<option value=\"" + html_escape(c) + "\"" + (c == child ? " selected" : "") + ">" +
                html_escape(c) + "</option>\n";
    var_set("child_pick", pick);
    var_set_lines("children", user_info.children);
    var_set("child_edit", html_escape(child));
    bool frames = !form_get("newframe").empty() || !query_get("newframe").empty();
    return tpl_show(frames && user_info.frames ? "frame" : "child");
}

// child_update_do - register (load), save or release the edited child
int child_update_do(bool save, bool release)
{
    emsg_debug("load/save child");
    if (!user_info.parent.empty()) {
        f_error("%s", lang_get("Sorry children cant be parents"));
        return child_page();
    }
    if (const std::string* c = request_var("child_edit")) {
        user_info.child_edit = line_value_clean(child_completed(*c));
        user_info.changed = 1;
    }
    std::string child = child_text();
    // The lists on the page are those of the child the page was made for
    // (the form names it): they are never saved into another child's file.
    const std::string* lists_of = request_var("child_lists");
    if (save && !release && lists_of && bare_of(child_completed(*lists_of)) != bare_of(child)) {
        std::string shown = child_completed(*lists_of);
        f_error(lang_get("The lists on the page are those of %s: show %s first to change its lists"),
                shown.c_str(), child.c_str());
        return child_page(shown);
    }
    std::string bare = bare_of(child);
    int verified = child_verify_add(child);
    if (save) {
        if (!verified && !(in_children(bare) && child_parent_check(child))) {
            f_error("Not registered as parent of %s", child.c_str());
            if (!bare.empty()) child_drop(bare);
            user_write();
            return child_page();
        }
        if (bare.empty()) {
            f_error("Invalid child");
            return child_page();
        }
        if (!child_record_save(bare, working_list("ch_accept_from"), working_list("ch_reject_from"), release))
            return child_page();
    } else if (verified && !release) {
        if (bare.empty()) {
            f_error("Invalid child");
            return child_page();
        }
        std::vector<std::string> accept, reject;
        std::string text;
        if (read_text(user_dat_path(bare), text)) {
            // registering again keeps the lists the child has
            size_t pos = 0;
            std::string_view line;
            while (next_line(text, pos, line)) {
                std::string a = bare_of(first_word(line, 3));
                if (a.empty()) continue;
                if (starts(line, "af:")) accept.push_back(a);
                else if (starts(line, "rf:")) reject.push_back(a);
            }
        }
        if (!child_record_save(bare, accept, reject, false)) return child_page();
    }
    if (release && !bare.empty()) child_drop(bare);
    user_info.changed = 1;
    user_write();
    return child_page();
}

}  // namespace

// child_verify_add - the request's `child_pass` opens the child's POP account
int child_verify_add(std::string_view child)
{
    std::string bare = bare_of(child);
    if (bare.empty()) {
        emsg_debug("child empty");
        return 0;
    }
    const std::string* pass = request_var("child_pass");
    if (!pass || pass->empty()) return 0;
    size_t at = bare.find('@');
    size_t second = bare.find('@', at + 1);
    if (second != std::string::npos) at = second;
    std::string name = bare.substr(0, at), host = bare.substr(at + 1);
    // the login's own rules on mail hosts hold for a child's login too
    if (name.empty() || host.empty() || host.find("..") != std::string::npos || !user_dir_safe(bare)) return 0;
    if (ini_bool(INI_FORCE_PRIMARY) && host != ini_get(INI_POPHOST) && host != ini_get(INI_ORIGINAL_POPHOST)) {
        emsg_debug("child: host %s refused by force_primary", host.c_str());
        return 0;
    }
    // a child of this system logs in on the port this system's logins use
    int ok = pop_open_check(name, *pass, host, pop_port_default());
    pop_close();
    if (!ok) return 0;
    std::string text(child);
    for (const std::string& c : user_info.children)
        if (c == text) return 1;
    text_list_push(user_info.children, line_value_clean(text));
    user_info.changed = 1;
    return 1;
}

// child_parent_check - the child's user.dat names this user as parent
int child_parent_check(std::string_view child)
{
    std::string bare = bare_of(child);
    if (bare.empty()) {
        emsg_debug("Empty child");
        return 0;
    }
    std::string path = user_dat_path(bare), text;
    if (!read_text(path, text)) {
        emsg_debug("Can't open child's user.dat %s: %s", path.c_str(), std::strerror(errno));
        return 0;
    }
    bool found = false;
    std::string stored = stored_parent(text, found);
    if (!found) emsg_debug("empty parent line");
    std::string me = parent_addr();
    std::string theirs = bare_of(stored);
    if (!me.empty() && theirs == me) return 1;
    emsg_debug("We (%s) are not the parent of (%s) their parent is (%s)", me.c_str(), bare.c_str(), stored.c_str());
    return 0;
}

// child_record_save - the child's parent lines replaced, under its lock
int child_record_save(const std::string& bare, const std::vector<std::string>& accept,
                      const std::vector<std::string>& reject, bool release)
{
    child_lock lock(bare);
    if (!lock.held) {
        f_error("%s", lang_get("Server busy, please try again."));
        return 0;
    }
    std::string path = user_dat_path(bare), old;
    if (!read_text(path, old)) {
        if (errno != ENOENT || release) {
            f_error("%s", lang_get("Can't open user.dat for child - they should login first"));
            return 0;
        }
        dir_create_parents(path);
    }
    std::string text;
    size_t pos = 0;
    std::string_view line;
    while (next_line(old, pos, line))
        if (!starts(line, "af:") && !starts(line, "rf:") && !starts(line, "parent")) {
            text += line;
            text += '\n';
        }
    if (!release) {
        for (const std::string& a : accept) text += "af: " + a + "\n";
        for (const std::string& r : reject) text += "rf: " + r + "\n";
        std::string me = parent_addr();
        if (me.empty()) {
            f_error("Invalid child");
            return 0;
        }
        text += "parent " + me + "\n";
    }
    text += "has_checksum 0\n";
    return replace_text(path, text);
}

// child_record_append - lines added at the end of the child's user.dat,
// under its lock; with once, nothing when its first line is there already
int child_record_append(const std::string& bare, std::string_view lines, bool create, bool once = false)
{
    child_lock lock(bare);
    if (!lock.held) {
        f_error("%s", lang_get("Server busy, please try again."));
        return 0;
    }
    std::string path = user_dat_path(bare), old;
    if (!read_text(path, old) && (errno != ENOENT || !create)) {
        emsg_debug("r_child_ar: Cant append to child's user.dat %s: %s", path.c_str(), std::strerror(errno));
        f_error(lang_get("Can't append to child's user.dat %s: %s"), path.c_str(), std::strerror(errno));
        return 0;
    }
    size_t nl = lines.find('\n');
    std::string first(lines.substr(0, nl == std::string_view::npos ? nl : nl + 1));
    if (once && ("\n" + old).find("\n" + first) != std::string::npos) return 1;
    return replace_text(path, with_ending(old) + std::string(lines));
}

// cmd_child_show - the child page: the edited child's lists and the children
int cmd_child_show(int)
{
    emsg_debug("child_show");
    if (!user_check()) return 0;
    // the child picked in the list, when it is one of this user's children
    const std::string* picked = request_var("child_edit");
    std::string child = picked ? child_completed(*picked) : std::string();
    if (!child.empty() && in_children(bare_of(child))) return child_page(child);
    return child_page();
}

// cmd_child_load_save - register the edited child (0) or save its lists (1)
int cmd_child_load_save(int save) { return child_update_do(save != 0, false); }

// child_update - release the edited child
int child_update(int) { return child_update_do(true, true); }

// The flags of a held copy that was sent to the child, and of one whose
// sending ended the message but heard no answer (the child may have it).
constexpr const char* CHILD_SENT_FLAG = "child_sent,";
constexpr const char* CHILD_SENDING_FLAG = "child_sending,";

// held_mark - a flag of the held copy (id, of the loaded index) on or off,
// written down at once; false when it could not be
bool held_mark(int folder, long long id, const char* flag, bool on)
{
    int pos = fld_index_find_id(id);
    if (pos < 0) return false;
    std::string& flags = fld_index_rec(pos)[FLD_FLAGS];
    if (on) flag_add(flags, flag);
    else flag_remove(flags, flag);
    return fld_index_write(folder) != 0;
}

// r_child_ar - accept (1) or reject (0) the sender of a child's held message
int r_child_ar(int accept)
{
    int folder = 0;
    int pos = held_message(folder);
    if (pos < 0) {
        emsg_debug("Cant find child accept/reject item");
        f_error("%s", lang_get("Cant find child accept/reject item"));
        return 0;
    }
    if (!user_info.parent.empty()) {
        f_error("%s", lang_get("Sorry children cant be parents"));
        return 0;
    }
    fld_record& rec = fld_index_rec(pos);
    std::string sender = fld_rec_sender(rec);
    std::string to = bare_of(rec[FLD_TO]);
    std::string child = bare_of(!rec[FLD_CHILD_TO].empty() ? rec[FLD_CHILD_TO] : rec[FLD_RESENT_FROM]);
    const char* missing = !addr_clean(sender) ? "r_child_ar: no sender"
                          : to.empty()        ? "r_child_ar: no to"
                          : child.empty()     ? "r_child_ar: no resent-from or x-child-to"
                                              : nullptr;
    if (missing) {
        emsg_debug("%s", missing);
        f_error("%s", lang_get("Invalid format for forwarded child's message"));
        return 0;
    }
    if (!in_children(child) || !child_parent_check(child)) {
        f_error(lang_get("You are not recorded as parent of %s"), child.c_str());
        return 0;
    }
    std::string line = std::string(accept ? "af: " : "rf: ") + sender + "\nhas_checksum 0\n";
    long long id = fld_index_rec_id(pos);
    // A copy an earlier accept sent already (the request ended before the
    // copy was deleted) is only deleted now: sending it again would give
    // the child the message twice.
    bool sent = flag_has(rec[FLD_FLAGS], CHILD_SENT_FLAG);
    if (sent) emsg_debug("r_child_ar: message %lld sent before, deleting it", id);
    // An earlier accept ended the message and its request ended before the
    // server's answer: the child may have it. It is not sent again unasked;
    // the parent decides, and a next accept sends it.
    if (accept && !sent && flag_has(rec[FLD_FLAGS], CHILD_SENDING_FLAG)) {
        emsg_debug("r_child_ar: message %lld may have been sent before", id);
        held_mark(folder, id, CHILD_SENDING_FLAG, false);
        f_error(lang_get("The message may have reached %s already: an earlier accept of it was interrupted. "
                         "Accept it again to send it anyway."),
                child.c_str());
        return 0;
    }
    if (!sent && !child_record_append(child, line, false, true)) return 0;
    if (accept && !sent) {
        if (folder == FLD_INBOX && fld_body_to_fetch(pos)) {
            if (pop_read_rbody(pos)) fld_index_write(FLD_INBOX);
            else f_error("%s", lang_get("pop read of remote msg failed\n"));
        }
        if (!get_item(std::to_string(folder), std::to_string(id))) {
            emsg_debug("r_child_ar: Cannot get message to forward");
            return 0;
        }
        pos = fld_index_find_id(id);
        if (pos < 0) return 0;
        flagnum_clear(fld_index_rec(pos)[FLD_HBFLAGS], true);
        std::string me = parent_addr(), cc, bcc, flags = "0";
        // marked before the server can have it, so no retry resends it unasked
        r_forward_mark_first([&] { return held_mark(folder, id, CHILD_SENDING_FLAG, true); });
        if (!r_forward(child, "", me, me, cc, bcc, &flags)) {
            // a refusal is known: the copy is held as before
            if (!r_forward_unanswered() && fld_index_find_id(id) >= 0 &&
                flag_has(fld_index_rec(fld_index_find_id(id))[FLD_FLAGS], CHILD_SENDING_FLAG))
                held_mark(folder, id, CHILD_SENDING_FLAG, false);
            return 0;
        }
        pos = fld_index_find_id(id);
        if (pos < 0) return 0;
        flag_remove(fld_index_rec(pos)[FLD_FLAGS], CHILD_SENDING_FLAG);
        if (!held_mark(folder, id, CHILD_SENT_FLAG, true)) emsg_debug("r_child_ar: sent mark of %lld not written", id);
    }
    if (folder == FLD_INBOX) pop_delete_item(pos);
    fld_item_delete(folder, id);
    return show_next(pos);
}

// r_reject - the sender of a message joins the user's own reject list
int r_reject(int)
{
    int folder = 0;
    int pos = held_message(folder);
    if (pos < 0) {
        emsg_debug("Cant find reject item");
        return 0;
    }
    long long id = fld_index_rec_id(pos);
    std::string sender = fld_rec_sender(fld_index_rec(pos));
    if (!addr_clean(sender)) {
        emsg_debug("r_reject: no sender");
        return 0;
    }
    addr_list_add_unique(user_info.reject_from, sender);
    if (folder == FLD_INBOX) pop_delete_item(pos);
    fld_item_delete(folder, id);
    user_info.changed = 1;
    user_write();
    return show_next(pos);
}

// child_accounts_register - the handlers of the child pages
void child_accounts_register()
{
    handler_register("cmd_child_show", cmd_child_show);
    handler_register("cmd_child_load_save", cmd_child_load_save);
    handler_register("child_update", child_update);
    handler_register("r_child_ar", r_child_ar);
    handler_register("r_reject", r_reject);
}
