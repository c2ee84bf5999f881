// folder_cmds.cpp - folders, and the commands that move, copy and delete messages
//
// A command over a selection reads each folder's index once and rewrites it
// once: the copies are appended to the destination in one pass, and the
// source records are dropped together. A message is removed from its folder
// (and from the POP server) only after its copy is safely in the
// destination, so no failure between the two loses it. The frame lets a
// command that changes mail or folders run only with the request's own
// token and the user lock held (the change gate).
#include "mailstore/folder_cmds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/dispatch.h"
#include "framework/lib/io.h"
#include "framework/mail_addr.h"
#include "framework/output.h"
#include "framework/request.h"
#include "framework/request_vars.h"
#include "framework/settings.h"
#include "framework/template.h"
#include "framework/wild_match.h"
#include "mailstore/cache_io.h"
#include "mailstore/dele_journal.h"
#include "mailstore/folder_index.h"
#include "mailstore/login.h"
#include "mailstore/mail_fetch.h"
#include "mailstore/mail_hooks.h"
#include "mailstore/mailstore.h"
#include "mailstore/message_file.h"
#include "mailstore/pop_session.h"
#include "mailstore/session_check.h"

fld_cmd_state_rec fld_cmd_state;

namespace {

// number_of - a whole decimal number, or false
bool number_of(const std::string* v, long long& n)
{
    if (!v || v->empty()) return false;
    char* end = nullptr;
    errno = 0;
    long long x = std::strtoll(v->c_str(), &end, 10);
    if (*end != '\0' || errno) return false;
    n = x;
    return true;
}

// folder_var - a request's folder number, accepted only when it names one
// of the user's folders; absent: `fallback`
bool folder_var(std::string_view name, int fallback, int& folder)
{
    const std::string* v = form_find(name);
    if (!v) v = query_find(name);
    if (!v) {
        folder = fallback;
        return true;
    }
    long long n = 0;
    if (!number_of(v, n) || n < -1 || n >= FOLDERS_MAX || !fld_folder_ok((int)n)) {
        f_error("%s", lang_get("Invalid folder"));
        return false;
    }
    folder = (int)n;
    return true;
}

// item_var - the request's `item` as an id
long long item_var()
{
    const std::string* v = form_find("item");
    if (!v) v = query_find("item");
    long long n = 0;
    return number_of(v, n) && n > 0 ? n : -1;
}

// show_list - the list page that ends a folder command
int show_list()
{
    if (cmd_handler fn = handler_find("cmd_list")) return fn(0);
    return mail_list_show();
}

// show_manager - the folder manager page
int show_manager()
{
    if (cmd_handler fn = handler_find("cmd_fld_manage")) return fn(0);
    return tpl_show("folders");
}

// special_folder - the inbox, the trash and the copies folder
bool special_folder(int n)
{
    return n == FLD_INBOX || n == user_info.trash_num || n == user_info.copies_num;
}

// trash_wanted - deleting from this folder first copies to the trash
bool trash_wanted(int folder)
{
    return folder != user_info.trash_num && user_info.trash_num > 0 && !no_trash_on();
}

// unlink_partial - a half-written copy does not stay behind
void unlink_partial(const std::string& path)
{
    int err = errno;
    ::unlink(path.c_str());
    errno = err;
}

// copy_batch - copies of the ids (of the loaded index, folder src) into
// folder dst, one pass over the destination; done[i] tells which the
// destination holds afterwards. The source index is loaded again on return.
// A headers-only message gets its body first; when that fails its stub is
// copied as it is, "rbody," and all, so the copy's reader fetches the body
// into the copy's own file - except for a move (`move`), which would take
// the server copy, the only whole one, away: such a message is not copied
// and stays where it is.
bool remove_batch(int folder, const std::vector<long long>& ids, const std::vector<bool>& done, bool server);
void step_seen(int step);

void copy_batch(int src, const std::vector<long long>& ids, int dst, std::vector<bool>& done, bool move = false)
{
    done.assign(ids.size(), false);
    if (src == dst) {
        f_error("%s", lang_get("Source=Destination  Select a different destination folder"));
        return;
    }
    std::vector<int> take;          // which ids are found
    std::vector<fld_record> copies;
    bool rewrite_src = false;
    for (size_t i = 0; i < ids.size(); i++) {
        emsg_debug("fld_item_copy %d:%lld -> %d\n", src, ids[i], dst);
        int pos = fld_index_find_id(ids[i]);
        if (pos < 0) {
            emsg_debug("Cant find message %lld\n", ids[i]);
            continue;
        }
        fld_record rec = fld_index_rec(pos);  // a failed fetch's marks stay off the copy
        if (fld_body_to_fetch(pos)) {
            if (pop_read_rbody(pos)) {
                rewrite_src = true;
                rec = fld_index_rec(pos);
            } else {
                f_error("%s", lang_get("pop read of remote message failed\n"));
                if (move) continue;
            }
        }
        fld_remote_set(rec, false);  // no server copy belongs to the copy
        take.push_back((int)i);
        copies.push_back(std::move(rec));
    }
    if (rewrite_src) fld_index_write(src);
    if (copies.empty()) return;
    fld_index_save();
    if (!fld_index_read(dst)) {
        fld_index_restore();
        return;
    }
    for (size_t k = 0; k < copies.size(); k++) {
        fld_record& rec = copies[k];
        long long src_id = std::atoll(rec[FLD_ID].c_str());
        const std::string from = msg_file_path(src, src_id);
        std::string to;
        // the file is made under the chosen id before its line is written:
        // a failed copy (or a process ended in between) leaves no line
        // without its file
        bool copy_failed = false;
        auto file_make = [&](long long new_id) {
            to = msg_file_path(dst, new_id);
            copy_failed = !file_copy_diskuse(from, to);
            return !copy_failed;
        };
        // a refused append (full index, read-only request, file error) sets
        // errno or one of those states; a duplicate leaves them as they were
        errno = 0;
        long long id = fld_index_append(rec, file_make);
        if (id < 0) {
            if (copy_failed) {
                f_error("Could not copy file %s %s\n", from.c_str(), std::strerror(errno));
                continue;
            }
            if (!to.empty()) {
                // the file was made but its line could not be written
                int err = errno;
                file_remove_diskuse(to);
                errno = err;
            }
            if (errno || fld_index_count() >= FLD_RECORDS_MAX || user_info.read_only) continue;
            emsg_debug("Message (%s) already in destination folder\n", rec[FLD_MSGID].c_str());
            done[(size_t)take[k]] = true;
            continue;
        }
        emsg_debug("Copy file %s -> %s\n", from.c_str(), to.c_str());
        done[(size_t)take[k]] = true;
        step_seen(10 + (int)k);
    }
    fld_index_restore();
}

// remove_batch - the done ids leave the loaded index (folder `folder`):
// their server copies (inbox, with `server`), one rewrite, then their files.
// The files go only once the rewritten index no longer names them: a
// refused or failed rewrite (or a process ended in between) leaves at most
// a file without its line, never a line the user sees but cannot open.
bool remove_batch(int folder, const std::vector<long long>& ids, const std::vector<bool>& done, bool server = true)
{
    std::vector<int> positions;
    std::vector<std::string> files;
    for (size_t i = 0; i < ids.size(); i++) {
        if (!done[i]) continue;
        int pos = fld_index_find_id(ids[i]);
        if (pos < 0) {
            emsg_debug("Could not find id to del %lld\n", ids[i]);
            continue;
        }
        if (folder == FLD_INBOX && server) {
            emsg_debug("POP Delete %d\n", pos);
            mail_hooks.pop_delete_item(pos);
        }
        positions.push_back(pos);
        files.push_back(msg_file_path(folder, ids[i]));
        fld_index_mark_deleted(pos);
    }
    user_info.changed = 1;
    std::vector<int> errs;
    if (files.empty()) return true;
    if (!fld_index_commit(folder, files, errs)) return false;
    for (size_t k = 0; k < files.size(); k++)
        if (errs[k] && errs[k] != ENOENT)
            f_error("Del Item: Cannot remove file %d %s\n", positions[k], std::strerror(errs[k]));
    return true;
}

// A move (or a delete through the trash) is two changes: the copies
// appended to the destination, then the sources dropped from theirs. A
// journal, "move.jnl" in the user directory, names the move before the
// first copy shows: "move SRC DST" and one source id a line. It goes once
// the source is committed; a process killed in between (or a source that
// could not be rewritten, as on a full disk) leaves it, and the next
// request under the lock finishes the move from it (fld_move_replay): a
// source message that the destination holds leaves the source, any other
// stays where it was. Either way a message ends in one folder.

// journal_path - the move journal of the current user
std::string journal_path() { return user_file_path("move.jnl"); }

// step_seen - a step of a move done (tests end the process there)
void step_seen(int step)
{
    if (fld_cmd_state.move_step) fld_cmd_state.move_step(step);
}

// same_message - whether a destination record is the copy of a source's:
// the append's own duplicate rule (Message-ID and the server identity),
// and for mail without a Message-ID the fields that the copy keeps
bool same_message(const fld_record& copy, const fld_record& rec)
{
    if (!rec[FLD_MSGID].empty()) {
        if (copy[FLD_MSGID] != rec[FLD_MSGID]) return false;
        for (int f : {FLD_UIDL, FLD_POPHOST, FLD_POPUSER})
            if (!rec[f].empty() && rec[f] != copy[f]) return false;
        return true;
    }
    for (int f : {FLD_MSGID, FLD_UIDL, FLD_SUBJECT, FLD_FROM, FLD_DATE, FLD_BYTES})
        if (copy[f] != rec[f]) return false;
    return true;
}

// journal_write - the journal of a move, on disk before anything changes
bool journal_write(int src, int dst, const std::vector<long long>& ids)
{
    std::string t = "move " + std::to_string(src) + " " + std::to_string(dst) + "\n";
    for (long long id : ids) t += std::to_string(id) + "\n";
    replace_spec spec;
    if (file_replace(journal_path(), t, spec) == REPLACE_DONE) return true;
    f_error(lang_get("Could not move the messages: %s\n"), std::strerror(errno));
    return false;
}

// journal_server_copies - the server copies of the done inbox ids (of the
// loaded index) noted for deletion, where a delete of the message would
// delete them: kept on the server, or deleted after download by a session
// that did not commit it
void journal_server_copies(const std::vector<long long>& ids, const std::vector<bool>& done)
{
    for (size_t i = 0; i < ids.size(); i++) {
        int pos = done[i] ? fld_index_find_id(ids[i]) : -1;
        if (pos < 0) continue;
        const fld_record& rec = fld_index_rec(pos);
        if (pophost_find(rec[FLD_POPHOST], rec[FLD_POPUSER]) < 0) continue;
        if (fld_index_rec_remote(pos) || flag_has(rec[FLD_FLAGS], "xdel,")) dele_journal_add(rec);
    }
}

// move_batch - the ids (of the loaded index, folder src) copied to dst and
// then removed from src, as one change; done[i] tells which moved
void move_batch(int src, const std::vector<long long>& ids, int dst, std::vector<bool>& done, bool move)
{
    done.assign(ids.size(), false);
    if (src == dst) {
        f_error("%s", lang_get("Source=Destination  Select a different destination folder"));
        return;
    }
    if (user_info.read_only || !journal_write(src, dst, ids)) return;
    step_seen(1);
    copy_batch(src, ids, dst, done, move);
    step_seen(2);
    if (!remove_batch(src, ids, done)) return;  // the next request finishes it
    step_seen(3);
    ::unlink(journal_path().c_str());
    step_seen(4);
}

// source_loaded - the current folder from `fld`, its index loaded
bool source_loaded(int& folder)
{
    if (!folder_var("fld", user_info.fld, folder)) return false;
    user_info.fld = folder;
    if (fld_index_read(folder)) return true;
    f_error("%s", lang_get("Folder read failed"));
    return false;
}

// destination - `dstfld`, remembered as the destination of the next move
bool destination(int& dst)
{
    if (!folder_var("dstfld", -2, dst)) return false;
    if (dst == -2) {
        f_error("%s", lang_get("Invalid folder"));
        return false;
    }
    user_info.dfld = dst;
    user_info.changed = 1;
    return true;
}

// delete_ids - the ids of the loaded folder deleted, each after its trash
// copy (none from the trash, none without trash copies); a message whose
// trash copy failed stays
void delete_ids(int folder, const std::vector<long long>& ids)
{
    std::vector<bool> done(ids.size(), true);
    if (trash_wanted(folder)) move_batch(folder, ids, user_info.trash_num, done, false);
    else remove_batch(folder, ids, done);
}

// name_clean - a folder name as a request gives it: no control characters
// (they would end its line of user.dat), at most FOLDER_NAME_MAX bytes
std::string name_clean(std::string_view text)
{
    std::string name(text.substr(0, FOLDER_NAME_MAX));
    for (char& c : name)
        if ((unsigned char)c < 0x20 || c == 0x7f) c = ' ';
    return name;
}

}  // namespace

// fld_request_folder - the request's folder (`fld`), its index loaded
bool fld_request_folder(int& folder) { return source_loaded(folder); }

// fld_request_item - the request's `item` as an id, -1 when none
long long fld_request_item() { return item_var(); }

// fld_rec_sender - the bare address of a record's sender: the first of
// Sender, Reply-To and From that is not empty; "" when it holds none
std::string fld_rec_sender(const fld_record& rec)
{
    for (int f : {FLD_SENDER, FLD_REPLY_TO, FLD_FROM})
        if (!rec[f].empty()) return addr_extract(rec[f]).value_or("");
    return {};
}

// fld_display_name - a folder's name as pages show it
std::string fld_display_name(int folder)
{
    if (folder == -1) return lang_get("held");
    if (folder < 0 || folder >= FOLDERS_MAX) return {};
    return user_info.folders[(size_t)folder];
}

// file_copy_diskuse - a file copied to a new file, its size onto the disk use
int file_copy_diskuse(const std::string& src, const std::string& dst)
{
    fd_owner in(::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    std::string text;
    if (!in || !read_whole(in.get(), text)) {
        f_error("Cannot open/read (%s %s)  ", src.c_str(), std::strerror(errno));
        return 0;
    }
    fd_owner out(cache_open_new(dst, true));
    if (!out) {
        f_error("Cannot write/create (%s) ", std::strerror(errno));
        return 0;
    }
    if (!write_all(out.get(), text) || out.reset() != 0) {
        unlink_partial(dst);
        return 0;
    }
    emsg_debug("Diskuse %d + %d copy", (int)user_info.diskuse, (int)text.size());
    diskuse_add((long long)text.size());
    return 1;
}

// file_remove_diskuse - a file removed and its size off the disk use
int file_remove_diskuse(const std::string& path)
{
    if (path.empty()) return 0;
    long long size = cache_file_size(path);
    emsg_debug("Diskuse %d - %d removed %s", (int)user_info.diskuse, (int)(size > 0 ? size : 0), path.c_str());
    int r = ::unlink(path.c_str());
    if (r == 0 && size > 0) diskuse_add(-size);
    if (r == 0) user_info.changed = 1;
    return r;
}

// fld_index_commit - the loaded index of a folder rewritten, and only then
// the files of the records it dropped removed: a failed rewrite (or a
// process ended before it) leaves every file in place, so a line never
// names a file that is gone
bool fld_index_commit(int folder, const std::vector<std::string>& files, std::vector<int>& errs)
{
    errs.assign(files.size(), 0);
    if (!fld_index_write(folder)) return false;
    for (size_t k = 0; k < files.size(); k++)
        if (file_remove_diskuse(files[k]) != 0) errs[k] = errno ? errno : EIO;
    return true;
}

// fld_items_move - messages of the loaded index (folder src) moved to dst;
// the number moved
int fld_items_move(int src, const std::vector<long long>& ids, int dst)
{
    std::vector<bool> done;
    move_batch(src, ids, dst, done, true);
    int n = 0;
    for (bool d : done) n += d;
    return n;
}

// fld_items_delete - messages of the loaded index (folder f) deleted, each
// through the trash when the folder's deletions keep a copy
void fld_items_delete(int folder, const std::vector<long long>& ids) { delete_ids(folder, ids); }

// fld_move_replay - the move a journal names finished (see move_batch);
// run by a request that holds the user lock, before anything else
void fld_move_replay()
{
    if (user_info.read_only) return;
    file_owner f = file_open(journal_path(), "r");
    if (!f) return;
    std::string line;
    int src = -9, dst = -9;
    std::vector<long long> ids;
    if (read_line(f.get(), line)) std::sscanf(line.c_str(), "move %d %d", &src, &dst);
    while (read_line(f.get(), line)) ids.push_back(std::atoll(line.c_str()));
    f.reset();
    emsg_debug("Finishing the move of %d messages from folder %d to %d\n", (int)ids.size(), src, dst);
    if (src != dst && fld_folder_ok(src) && fld_folder_ok(dst) && fld_index_read(dst)) {
        std::vector<fld_record> there;
        for (int pos = 0; pos < fld_index_count(); pos++) there.push_back(fld_index_rec(pos));
        if (!fld_index_read(src)) return;
        std::vector<bool> done(ids.size(), false);
        for (size_t i = 0; i < ids.size(); i++) {
            int pos = fld_index_find_id(ids[i]);
            if (pos < 0) {
                // dropped from its index already: only its file may be left
                std::string file = msg_file_path(src, ids[i]);
                if (cache_file_size(file) >= 0) file_remove_diskuse(file);
                continue;
            }
            for (const fld_record& c : there)
                if (same_message(c, fld_index_rec(pos))) done[i] = true;
        }
        // an inbox message that leaves loses its server copy as in the
        // move itself: the next fetch sends the DELE the journal notes
        if (src == FLD_INBOX) journal_server_copies(ids, done);
        if (!remove_batch(src, ids, done, false)) return;
    }
    ::unlink(journal_path().c_str());
}

// fld_item_copy - one message of the loaded index copied to another folder
int fld_item_copy(int src, long long id, int dst)
{
    std::vector<bool> done;
    copy_batch(src, {id}, dst, done);
    return done[0] ? 1 : 0;
}

// fld_item_remove_at - a message out of its folder: record, index, then file
int fld_item_remove_at(int folder, int pos)
{
    if (pos < 0 || pos >= fld_index_count()) return 0;
    remove_batch(folder, {fld_index_rec_id(pos)}, {true}, false);
    return 1;
}

// fld_item_delete - a message removed from a folder by its id
int fld_item_delete(int folder, long long id)
{
    if (!fld_index_read(folder)) return 0;
    int pos = fld_index_find_id(id);
    if (pos < 0) {
        emsg_debug("Could not find id to del %lld\n", id);
        return 0;
    }
    return fld_item_remove_at(folder, pos);
}

// fld_selection_read - the ids whose check box "sel_<id>" is "on"
int fld_selection_read()
{
    std::vector<long long>& sel = fld_cmd_state.selection;
    sel.clear();
    for (int pos = 0; pos < fld_index_count(); pos++) {
        std::string name = "sel_" + fld_index_rec(pos)[FLD_ID];
        const std::string* v = form_find(name);
        if (!v) v = query_find(name);
        if (!v) continue;
        emsg_debug("Check for %s=%s\n", name.c_str(), v->c_str());
        if (*v != "on") continue;
        if ((int)sel.size() >= SELECTION_MAX) {
            f_error(lang_get("Too many messages selected processing first %d"), SELECTION_MAX);
            break;
        }
        sel.push_back(fld_index_rec_id(pos));
    }
    return (int)sel.size();
}

// fld_item_move - message `item` of `fld` moved to `dstfld`
int fld_item_move(int& dst)
{
    int src = 0;
    if (!source_loaded(src) || !destination(dst)) return 0;
    long long id = item_var();
    emsg_debug("move %lld to folder %d\n", id, dst);
    if (src == dst) {
        f_error("%s", lang_get("Source=Destination  Select a different destination folder"));
        return 0;
    }
    fld_cmd_state.moved_pos = fld_index_find_id(id);
    std::vector<long long> ids{id};
    std::vector<bool> done;
    move_batch(src, ids, dst, done, true);
    return 1;
}

// cmd_moveto - `moveto` (then the list) and `moveton` (then the next message)
int cmd_moveto(int next)
{
    int dst = 0;
    fld_cmd_state.moved_pos = -1;
    int moved = fld_item_move(dst);
    pop_close();
    if (moved && next && fld_cmd_state.moved_pos >= 0) return mail_hooks.item_show_next(fld_cmd_state.moved_pos);
    return show_list();
}

// cmd_movesel - the selected messages of `fld` moved to `dstfld`
int cmd_movesel(int)
{
    int src = 0, dst = 0;
    if (!source_loaded(src) || !destination(dst)) return show_list();
    if (src == dst) {
        f_error("%s", lang_get("Source=Destination  Select a different destination folder"));
        return show_list();
    }
    if (!fld_selection_read()) {
        f_error("%s", lang_get("No items selected\n"));
        return show_list();
    }
    const std::vector<long long> ids = fld_cmd_state.selection;
    for (size_t i = 0; i < ids.size(); i++)
        emsg_debug("move selection %d/%d %lld to folder %d\n", (int)i, (int)ids.size(), ids[i], dst);
    std::vector<bool> done;
    move_batch(src, ids, dst, done, true);
    pop_close();
    user_info.changed = 1;
    return show_list();
}

// cmd_copysel - the selected messages of `fld` copied to `dstfld`
int cmd_copysel(int)
{
    int src = 0, dst = 0;
    if (!source_loaded(src) || !destination(dst)) return show_list();
    if (!fld_selection_read()) {
        f_error("%s", lang_get("No items selected\n"));
        return show_list();
    }
    const std::vector<long long> ids = fld_cmd_state.selection;
    for (size_t i = 0; i < ids.size(); i++)
        emsg_debug("copy selection %d/%d %lld\n", (int)i, (int)ids.size(), ids[i]);
    std::vector<bool> done;
    copy_batch(src, ids, dst, done);
    user_info.changed = 1;
    return show_list();
}

// cmd_delitem - message `item` deleted; then the list (0) or the next message (1)
int cmd_delitem(int next)
{
    int folder = 0;
    if (!source_loaded(folder)) return show_list();
    long long id = item_var();
    int pos = fld_index_find_id(id);
    if (pos < 0) emsg_debug("Could not find id to del %lld\n", id);
    else delete_ids(folder, {id});
    pop_close();
    if (next && pos >= 0) return mail_hooks.item_show_next(pos);
    return show_list();
}

// fld_delete_selection - `delsel`, and `rejsel`, which also rejects each sender
int fld_delete_selection(int reject)
{
    int folder = 0;
    if (!source_loaded(folder)) return show_list();
    if (!fld_selection_read()) {
        f_error("%s", lang_get("No items selected\n"));
        return show_list();
    }
    const std::vector<long long> ids = fld_cmd_state.selection;
    std::vector<std::string> senders;
    for (size_t i = 0; i < ids.size(); i++) {
        emsg_debug("del selection %d/%d %lld\n", (int)i, (int)ids.size(), ids[i]);
        if (!reject) continue;
        std::string addr = fld_rec_sender(fld_index_rec(fld_index_find_id(ids[i])));
        if (addr.empty()) emsg_debug("r_reject: no sender");
        else senders.push_back(addr);
    }
    delete_ids(folder, ids);
    for (const std::string& addr : senders)
        if (addr_list_add_unique(user_info.reject_from, line_value_clean(addr))) user_info.changed = 1;
    pop_close();
    return show_list();
}

// cmd_fld_create - a new folder named by `newname`
int cmd_fld_create(int)
{
    emsg_debug("creating folder\n");
    std::string name = name_clean(form_get("newname"));
    if (text_rtrim(name).empty()) {
        f_error("%s", lang_get("Sorry, no name specified for new folder"));
        return show_manager();
    }
    if (fld_find_by_name(name) >= 0) {
        f_error("%s", lang_get("Sorry, that folder already exists"));
        return show_manager();
    }
    int slot = -1;
    for (int n = 1; n < user_info.folder_count && slot < 0; n++)
        if (user_info.folders[(size_t)n].empty()) slot = n;
    if (slot < 0 && user_info.folder_count < FOLDERS_MAX) slot = std::max(user_info.folder_count, 1);
    if (slot < 0) {
        f_error("%s", lang_get("Sorry, no more folders can be created"));
        return show_manager();
    }
    user_info.folders[(size_t)slot] = name;
    if (slot >= user_info.folder_count) user_info.folder_count = slot + 1;
    user_info.changed = 1;
    return show_manager();
}

// cmd_fld_delete - the empty folder `dstfld` deleted
int cmd_fld_delete(int)
{
    int n = 0;
    if (!folder_var("dstfld", -2, n) || n < 0) return show_manager();
    user_info.fld = n;
    std::string name = fld_display_name(n);
    if (special_folder(n)) {
        f_error(lang_get("Cannot delete that folder %s"), name.c_str());
        return show_manager();
    }
    if (!fld_index_read(n)) return show_manager();
    if (wild_list_match(ini_get(INI_FIXED_FOLDERS), name)) {
        f_error(lang_get("That folder %s cannot be deleted"), name.c_str());
        return show_manager();
    }
    if (fld_index_count() > 0) {
        f_error(lang_get("Cannot delete folder %s as it contains %d items\n"), name.c_str(), fld_index_count());
        return show_manager();
    }
    user_info.folders[(size_t)n].clear();
    user_info.fld = FLD_INBOX;
    user_info.changed = 1;
    user_write();
    return show_manager();
}

// cmd_fld_rename - folder n renamed to `f_name<n>` (button `fld_rename<n>`)
int cmd_fld_rename(int)
{
    const std::string* button = form_find_prefix("fld_rename");
    if (!button) {
        emsg("%s", "No fld_renamexxx variable found");
        return 0;
    }
    std::string digits = button->substr(10);
    size_t dot = digits.find('.');  // an image button's "fld_renameN.x"
    if (dot != std::string::npos) digits.resize(dot);
    long long n = 0;
    if (!number_of(&digits, n) || n < 0 || n >= FOLDERS_MAX || !fld_folder_ok((int)n)) {
        f_error("%s", lang_get("Invalid folder"));
        return show_manager();
    }
    user_info.fld = (int)n;
    if (special_folder((int)n)) {
        f_error(lang_get("Cant rename that folder %s"), fld_display_name((int)n).c_str());
        return show_manager();
    }
    std::string name = name_clean(form_get("f_name" + digits));
    if (text_rtrim(name).empty()) {
        f_error("%s", lang_get("Cant rename to blank folder name"));
        return show_manager();
    }
    int other = fld_find_by_name(name);
    if (other >= 0 && other != n) {
        f_error("%s", lang_get("Sorry, that folder already exists"));
        return show_manager();
    }
    user_info.folders[(size_t)n] = name;
    user_info.changed = 1;
    user_write();
    return show_manager();
}

// cmd_list_held - the held folder's list
int cmd_list_held(int)
{
    user_info.fld = -1;
    return mail_list_show();
}

namespace {
// list_special - the list of the trash or copies folder, else the inbox
int list_special(int folder, int setting, const char* dflt)
{
    if (folder > 0) {
        user_info.fld = folder;
    } else {
        std::string name = ini_is_set(setting) ? ini_get(setting) : dflt;
        emsg("Folder %s does not exist\n", name.c_str());
        user_info.fld = FLD_INBOX;
    }
    return mail_list_show();
}
}  // namespace

// cmd_list_copy - the copies folder's list
int cmd_list_copy(int) { return list_special(user_info.copies_num, INI_COPY_NAME, "Copies to self"); }

// cmd_list_waste - the trash folder's list
int cmd_list_waste(int) { return list_special(user_info.trash_num, INI_WASTE_NAME, "Trash Can"); }

// cmd_stub - stub mode: the inbox, new mail asked for
int cmd_stub(int)
{
    fld_cmd_state.stub = true;
    user_info.fld = FLD_INBOX;
    fetch_state.checknew = !user_info.read_only;
    if (user_frames() && !form_get("newframe").empty()) tpl_show("frame");
    return mail_list_show();
}

// folder_cmds_register - the commands by the names the dispatch tables use
void folder_cmds_register()
{
    static constexpr handler_entry handlers[] = {
        {"cmd_fld_create", cmd_fld_create}, {"cmd_fld_delete", cmd_fld_delete},
        {"cmd_fld_rename", cmd_fld_rename}, {"cmd_movesel", cmd_movesel},
        {"cmd_moveto", cmd_moveto},         {"cmd_copysel", cmd_copysel},
        {"cmd_delitem", cmd_delitem},       {"fld_delete_selection", fld_delete_selection},
        {"cmd_list_held", cmd_list_held},   {"cmd_list_copy", cmd_list_copy},
        {"cmd_list_waste", cmd_list_waste}, {"cmd_stub", cmd_stub},
    };
    handlers_register(handlers);
}

// folder_cmds_reset - nothing selected, no stub mode
void folder_cmds_reset() { fld_cmd_state = fld_cmd_state_rec{}; }
