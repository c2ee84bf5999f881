// mail_fetch.cpp - the list command and the fetch of new mail into the inbox
//
// See mail_fetch.h. The fetch reads the headers of every message with TOP
// commands sent in bursts, appends an index line for each accepted message,
// then downloads the bodies, reconciles the cache with the listing and
// writes the index before the session ends: the server drops deleted mail
// only at QUIT, so by then every message is safe in the cache.
#include "mailstore/mail_fetch.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>
#include <unordered_map>

#include "framework/framework.h"
#include "framework/lib/socket_lines.h"
#include "mailstore/cache_io.h"
#include "mailstore/dele_journal.h"
#include "mailstore/folder_cmds.h"
#include "mailstore/mail_hooks.h"
#include "mailstore/mailstore.h"
#include "mailstore/message_file.h"
#include "mailstore/pop_session.h"
#include "mailstore/session_check.h"
#include "mailstore/user_record.h"

fetch_state_rec fetch_state;

namespace {

const std::string empty_text;

// Longest address the sender tests compare.
constexpr size_t FROM_ADDR_MAX = 511;
constexpr size_t LIST_ADDR_MAX = 99;

// A message file that goes only once the rewritten index no longer names
// it, and how its removal is reported.
struct file_drop {
    std::string path;
    int num = 0;                 // the number a failure line names
    const char* fail = "";       // the failure line (number, error text)
    const char* done = nullptr;  // the success log line (path); none when null
    bool user_error = false;     // the failure is the user's error, else logged
};

// What one fetch keeps besides its run: the message numbers of the records
// appended in it, by id (with duplicate identifiers in a listing each record
// keeps its own message), and the files of the records its reconciliation
// dropped, removed after the index is written.
struct fetch_memo_rec {
    std::unordered_map<long long, int> by_id;
    std::vector<file_drop> drops;
    bool pipelining = false;                      // the server takes commands in bursts
    std::unordered_map<int, long long> sizes;     // message sizes of one "list"
} fetch_memo;

// State of one fetch.
struct fetch_run {
    int count = 0;           // messages in the listing
    int got = 0;             // new records accepted
    bool accepted = false;   // some message was accepted (new or not)
    bool changed = false;    // the index changed
    int outstanding = 0;     // TOP commands sent and not yet answered
    int stream = 1;
};

// notice - the fetch notice of the request (the latest wins)
void notice(const std::string& text)
{
    fetch_state.info_msg = text;
    info_msg_set(text);
}

// cur_host, cur_user - the current pophost entry
std::string cur_host() { return user_info.pophosts[user_info.pop_cur].host.value_or(""); }
const std::string& cur_user() { return user_info.pophosts[user_info.pop_cur].user; }

// of_current_entry - a record fetched from the current pophost entry
bool of_current_entry(const fld_record& rec)
{
    return rec[FLD_POPHOST] == cur_host() && rec[FLD_POPUSER] == cur_user();
}

// stream_max - TOP commands per burst
int stream_max()
{
    int n = ini_int(INI_STREAM_MAX);
    return n < 1 || n > STREAM_MAX_LIMIT ? 1 : n;
}

// top_burst - "top n 0" for the next messages to read, written at once
void top_burst(fetch_run& f, const std::vector<int>& todo, size_t from)
{
    std::string burst;
    size_t last = std::min(todo.size(), from + (size_t)f.stream);
    int sent = 0;
    for (size_t k = from; k < last && todo[k] <= FETCH_MSGS_MAX; k++, sent++)
        burst += "top " + std::to_string(todo[k]) + " 0\r\n";
    tcp_printf(mail_socket, "%s", burst.c_str());
    f.outstanding = sent;
}

// top_reply_log - a line of a TOP reply, for the log word "top_reply"
void top_reply_log()
{
    if (log_word("top_reply")) emsg_debug("<- %s", readln_line.c_str());
}

// top_lines_skip - the rest of a positive TOP reply, up to "." alone
bool top_lines_skip()
{
    while (readln()) {
        top_reply_log();
        if (readln_line == ".") return true;
    }
    return false;
}

// top_drain - the replies of TOP commands still unanswered after a stop
void top_drain(fetch_run& f)
{
    for (; f.outstanding > 0; f.outstanding--) {
        if (!readln()) return;
        top_reply_log();
        if (pop_ok(readln_line) && !top_lines_skip()) return;
    }
}

// top_headers - the header lines of a positive TOP reply into rec;
// 1 read, 0 the connection failed, -1 the reply was "-ERR"
int top_headers(fld_record& rec)
{
    fld_header_state st;
    bool first = true;
    while (readln()) {
        top_reply_log();
        const std::string& l = readln_line;
        if (l == ".") return 1;
        if (first && l.rfind("-ERR", 0) == 0) return -1;
        first = false;
        std::string_view line = l;
        if (!line.empty() && line[0] == '.') line.remove_prefix(1);
        fld_header_take(rec, line, st);
    }
    return 0;
}

// header_complete - the fields of a fetched header the message does not give
void header_complete(fld_record& rec, int n)
{
    rec[FLD_FLAGS] = "new,unseen,rkeep,";
    if (ini_bool(INI_READ_STATUS) && !ini_get(INI_READ_FLAG).empty() &&
        rec[FLD_STATUS].find(ini_get(INI_READ_FLAG)) != std::string::npos)
        flag_add(rec[FLD_FLAGS], "read,");
    if (rec[FLD_CTYPE].find("multipart/mixed") != std::string::npos) flag_add(rec[FLD_FLAGS], "file,");
    std::string id = pop_uidl_get(n);
    if (id.empty()) {
        id = NO_UIDL;
        pop_uidl_set(n, id);
    }
    rec[FLD_UIDL] = id;
    if (rec[FLD_SUBJECT].empty()) rec[FLD_SUBJECT] = lang_get("(no subject)");
    if (rec[FLD_MSGID].empty()) rec[FLD_MSGID] = rec[FLD_UIDL];
    rec[FLD_POPHOST] = cur_host();
    rec[FLD_POPUSER] = cur_user();
    rec[FLD_POP_PORT] = pophost_port_str(user_info.pop_cur);
    fld_remote_set(rec, !user_info.pophosts[user_info.pop_cur].del);
}

// header_accept - an accepted header into the index
void header_accept(fetch_run& f, fld_record& rec, int n)
{
    f.accepted = true;
    long long id = fld_index_append(rec);
    if (id < 0) return;
    fetch_memo.by_id[id] = n;
    f.got++;
    if (user_info.autoadd) mail_hooks.recent_add(rec[FLD_FROM]);
}

// header_decide - accept, reject or mark for the parent; first match wins.
// A From without an address (a bounce, an undisclosed sender) is never a
// reason to delete on the server: the accept list keeps such a message
// like one the lists do not know
void header_decide(fetch_run& f, fld_record& rec, int n)
{
    // without sender lists and a parent every way below accepts
    bool judged = !user_info.reject_from.empty() || !user_info.accept_from.empty() || !user_info.parent.empty();
    if (!judged || msg_from_parent_or_self(rec))
        header_accept(f, rec, n);
    else if (addr_list_match(user_info.reject_from, rec))
        pop_reject_dele(rec, n);
    else if (addr_list_match(user_info.accept_from, rec))
        header_accept(f, rec, n);
    else if (!user_info.parent.empty()) {
        // not counted as new, yet its body must be fetched for the parent
        f.accepted = true;
        long long id = msg_mark_fwd_parent(rec);
        if (id > 0) fetch_memo.by_id[id] = n;
    }
    else if (!user_info.accept_from.empty() && !addr_first_bare(rec[FLD_FROM]).empty())
        pop_reject_dele(rec, n);
    else
        header_accept(f, rec, n);
}

// listed_once - whether an identifier names a single message of the
// listing (a server that repeats identifiers needs the headers to tell)
bool listed_once(std::string_view id, const std::unordered_map<std::string_view, int>& seen)
{
    if (id.empty() || id == NO_UIDL || id == BAD_UIDL) return false;
    auto it = seen.find(id);
    return it != seen.end() && it->second == 1;
}

// owed_deletes - deletions an earlier session sent and never committed (it
// was killed, or broke before its QUIT), sent again for the messages still
// listed once here and no longer in the inbox; the numbers deleted go to
// done. An entry whose message is in the inbox again (its delete never
// finished here) or gone from the whole listing is settled
void owed_deletes(int listed, const std::unordered_map<std::string_view, int>& seen,
                  const std::unordered_map<std::string_view, int>& pos_of, std::set<int>& done)
{
    std::vector<std::string> owed = dele_journal_owed(cur_host(), cur_user());
    if (owed.empty()) return;
    std::set<std::string> settled;
    for (const std::string& id : owed) {
        auto s = seen.find(id);
        int times = s == seen.end() ? 0 : s->second;
        if (pos_of.count(id) || times > 1 || (times == 0 && listed < UIDL_MAX)) {
            settled.insert(id);
            continue;
        }
        int n = times == 1 ? pop_uidl_find(id) : -1;
        if (n < 1) continue;
        emsg_debug("Deleting message %d %s again: its session ended before QUIT", n, id.c_str());
        if (!pop_dele(n)) {
            emsg_debug("dele %d failed: %s", n, readln_line.c_str());
            continue;
        }
        done.insert(n);
        fld_record r;
        r[FLD_POPHOST] = cur_host();
        r[FLD_POPUSER] = cur_user();
        r[FLD_UIDL] = id;
        dele_journal_sent(r);
    }
    dele_journal_forget(cur_host(), cur_user(), settled);
}

// known_pass - the messages the cache holds already, by their identifier:
// no TOP for them, and the outcome of the duplicate path (the stored
// record kept and marked "rkeep,", the sender lists judged on its stored
// values). A deletion after download that never reached QUIT (a broken
// session) is sent again, as is one of a message that left the inbox. The
// numbers still to read go to todo
void known_pass(fetch_run& f, std::vector<int>& todo)
{
    // keyed by views of the listing's and the records' own identifiers,
    // which stand still while the pass runs
    std::unordered_map<std::string_view, int> seen, pos_of;
    int listed = std::min(f.count, UIDL_MAX);
    seen.reserve((size_t)listed);
    pos_of.reserve((size_t)fld_index_count());
    for (int n = 1; n <= listed; n++) seen[pop_uidl_get(n)]++;
    for (int pos = 0; pos < fld_index_count(); pos++) {
        const fld_record& r = fld_index_rec(pos);
        if (of_current_entry(r) && !r[FLD_MSGID].empty() && r[FLD_FLAGS] != "deleted,")
            pos_of.emplace(r[FLD_UIDL], pos);
    }
    bool deletes = user_info.pophosts[user_info.pop_cur].del;
    std::set<int> deleted;
    owed_deletes(listed, seen, pos_of, deleted);
    for (int n = 1; n <= f.count; n++) {
        if (deleted.count(n)) continue;
        const std::string& id = n <= listed ? pop_uidl_get(n) : empty_text;
        auto it = listed_once(id, seen) ? pos_of.find(id) : pos_of.end();
        if (it == pos_of.end()) {
            todo.push_back(n);
            continue;
        }
        fld_record& stored = fld_index_rec(it->second);
        if (flag_has(stored[FLD_FLAGS], "xdel,") && deletes) {
            if (!pop_dele(n)) emsg_debug("dele %d failed: %s", n, readln_line.c_str());
            fld_index_mark_rkeep(stored);
            f.accepted = true;
            continue;
        }
        // The lists judge the stored values in place (an accepted one is only
        // marked "rkeep,", by its Message-ID); a child account's mark for its
        // parent goes on a copy, as the duplicate path leaves the stored one.
        if (user_info.parent.empty()) {
            header_decide(f, stored, n);
        } else {
            fld_record rec = stored;
            header_decide(f, rec, n);
        }
    }
}

// listed_number - the number of an identifier in a listing of ascending
// identifiers (each then named once): the one after or before the last
// found is tried first, as the inbox mostly keeps the listing's order;
// -1 when it is not listed
int listed_number(std::string_view id, int count, int last)
{
    for (int n : {last + 1, last - 1})
        if (n >= 1 && n <= count && pop_uidl_get(n) == id) return n;
    int lo = 1, hi = count;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int c = std::string_view(pop_uidl_get(mid)).compare(id);
        if (c == 0) return mid;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

// Messages beyond the identifier table are never read: the header phase
// stops at the first of them.
static_assert(UIDL_MAX >= FETCH_MSGS_MAX);

// header_limit - the header phase stops before message n, with its notice
bool header_limit(const fetch_run& f, int n)
{
    if (!ini_bool(INI_LAST_FIRST) && f.got > user_info.max_download_msgs) {
        notice(text_format(lang_get("I5: Got %d, too many msgs, leaving rest on POP server"), f.got));
        return true;
    }
    if (n > FETCH_MSGS_MAX) {
        notice(text_format(lang_get("I6: Got %d, too many headers, leaving rest on POP server"), n - 1));
        return true;
    }
    return false;
}

// in_step - the inbox already holds every message of the listing's table,
// each once, and nothing that the session would settle: no record still to
// fetch, marked or gone from the server while it has a copy there, no
// deletion owed, no sender list or parent to judge by. Such a session
// leaves the index as it found it (the duplicate path's "rkeep," marks are
// taken off again at its end), so none of it need be parsed; any doubt
// takes the whole pass. Messages beyond the table stay on the server, as
// the header phase leaves them.
bool in_step(const fetch_run& f)
{
    int listed = std::min(f.count, UIDL_MAX);
    if (listed < 1) return false;
    if (!user_info.reject_from.empty() || !user_info.accept_from.empty() || !user_info.parent.empty())
        return false;
    if (!dele_journal_owed(cur_host(), cur_user()).empty()) return false;
    // a message without an identifier needs its headers; identifiers that
    // ascend (as most servers number them) are searched without a table
    bool ascending = true;
    for (int n = 1; n <= listed; n++) {
        const std::string& id = pop_uidl_get(n);
        if (id.empty() || id == BAD_UIDL) return false;
        ascending = ascending && (n == 1 || pop_uidl_get(n - 1) < id);
    }
    const std::string host = cur_host();
    const std::string& user = cur_user();
    std::vector<char> hit((size_t)listed + 1, 0);
    int hits = 0, last = 0;
    fld_head v;
    for (int pos = 0; pos < fld_index_count(); pos++) {
        fld_index_peek(pos, v);
        for (std::string_view mark : {"new,", "rkeep,", "xdel,", "deleted,"})
            if (v[FLD_FLAGS].find(mark) != std::string_view::npos) return false;
        if (v[FLD_POPHOST] != host || v[FLD_POPUSER] != user) continue;
        std::string_view id = v[FLD_UIDL];
        if (id.empty() || id == NO_UIDL || id == BAD_UIDL || v[FLD_MSGID].empty()) return false;
        int n = ascending ? listed_number(id, listed, last) : pop_uidl_find(id);
        if (n > listed) return false;
        if (n < 1) {
            if (v[FLD_REMOTE] == "1") return false;  // its server copy is gone
            continue;
        }
        hits += !hit[(size_t)n];
        hit[(size_t)n] = 1;
        last = n;
    }
    // each number the lowest of its identifier: none listed twice
    return hits == listed;
}

// header_phase - TOP of every message the cache does not know, in bursts;
// false when the session broke (the index is then not written)
bool header_phase(fetch_run& f)
{
    std::vector<int> todo;
    known_pass(f, todo);
    fld_record rec;
    for (size_t k = 0; k < todo.size(); k++) {
        int n = todo[k];
        if (header_limit(f, n)) break;
        fld_rec_clear(rec);
        if (f.outstanding == 0) top_burst(f, todo, k);
        f.outstanding--;
        if (!readln()) {
            emsg_debug("pop_read failed");
            return false;
        }
        top_reply_log();
        if (!pop_ok(readln_line)) {
            emsg_debug("pop_read: top %d returned %s", n, readln_line.c_str());
            continue;
        }
        int got = top_headers(rec);
        if (got <= 0) {
            emsg_debug("pop_read failed");
            return false;
        }
        header_complete(rec, n);
        header_decide(f, rec, n);
    }
    top_drain(f);
    return true;
}

// leftovers_settle - records a killed or broken earlier fetch left flagged
// "new,": still on the server, they stay and their body is fetched again
// over their partial file (never first removed, so the line keeps a file);
// gone from the server, their file is the message and stays
bool leftovers_settle()
{
    bool changed = false;
    for (int pos = 0; pos < fld_index_count(); pos++) {
        fld_record& rec = fld_index_rec(pos);
        if (!flag_has(rec[FLD_FLAGS], "new,") || !of_current_entry(rec)) continue;
        long long id = fld_index_rec_id(pos);
        if (pop_uidl_find(rec[FLD_UIDL]) >= 0) continue;
        if (cache_file_size(msg_file_path(FLD_INBOX, id)) > 0) {
            flag_remove(rec[FLD_FLAGS], "new,");
            fld_remote_set(rec, false);
            emsg_debug("Kept message %d of an interrupted fetch", (int)id);
        } else {
            fld_index_mark_deleted(pos);
        }
        changed = true;
    }
    return changed;
}

// headers_broken - the session broke while headers were read: the
// records this fetch appended have no file yet and leave the index again
// (the next fetch reads their headers anew), so no listed record lacks its
// file; the marks of messages seen go with them
void headers_broken()
{
    bool any = false;
    for (int pos = fld_index_count() - 1; pos >= 0; pos--) {
        fld_record& rec = fld_index_rec(pos);
        flag_remove(rec[FLD_FLAGS], "rkeep,");
        if (flag_has(rec[FLD_FLAGS], "new,") && fetch_memo.by_id.count(fld_index_rec_id(pos)) &&
            cache_file_size(msg_file_path(FLD_INBOX, fld_index_rec_id(pos))) < 0) {
            fld_index_delete(pos);
            any = true;
        }
    }
    if (any) fld_index_write(FLD_INBOX);
}

// quiet_log - a log line of the emptying, silenced for the purge unless
// the setting `log` holds "purge"
bool quiet_log(bool quiet) { return !quiet || log_word("purge"); }

// drops_commit - the folder's index rewritten, and only then the files of
// the records it no longer names removed, each reported; a failed rewrite
// keeps every file. The count removed
int drops_commit(int folder, const std::vector<file_drop>& drops, bool* written = nullptr)
{
    std::vector<std::string> paths;
    for (const file_drop& d : drops) paths.push_back(d.path);
    std::vector<int> errs;
    bool ok = fld_index_commit(folder, paths, errs);
    if (written) *written = ok;
    if (!ok) return 0;
    int removed = 0;
    for (size_t k = 0; k < drops.size(); k++) {
        const file_drop& d = drops[k];
        if (!errs[k]) {
            removed++;
            if (d.done) emsg_debug(d.done, d.path.c_str());
        } else if (errs[k] == ENOENT) {
            continue;  // gone already: nothing was lost
        } else if (d.user_error) {
            f_error(d.fail, d.num, std::strerror(errs[k]));
        } else {
            emsg_debug(d.fail, d.num, std::strerror(errs[k]));
        }
    }
    return removed;
}

// fetch_end - the index written (sorted when needed) and after it the files
// of the records the fetch dropped removed; then the session ended: RSET
// only when `rset` is on and no DELE went out
void fetch_end(bool changed)
{
    bool sort = !fld_index_is_sorted(fld_index, user_info.sort_on);
    if (sort) fld_index_sort(fld_index, user_info.sort_on);
    bool written = true;
    if (sort || changed || !fetch_memo.drops.empty()) drops_commit(FLD_INBOX, fetch_memo.drops, &written);
    fetch_memo.drops.clear();
    // an index that does not name what was deleted must not see the QUIT
    if (!written) pop_dele_hold();
    if (pop_dele_sent() && ini_bool(INI_RSET)) {
        emsg_debug("Cant quit with rset as doing dele");
    } else if (ini_bool(INI_RSET) && pop_is_open()) {
        emsg_debug("pop socket close with rset \n");
        tcp_printf(mail_socket, "rset\r\n");
        if (!pop_reply_ok()) emsg("Invalid response to rset: %s\n", readln_line.c_str());
    }
    pop_close();
}

// stub_rec - a headers-only stub for record pos, flagged "rbody,"
void stub_rec(int pos, int msgno, const std::string& note, long long size, const char* log)
{
    msg_write_stub(pos, msgno, note, size);
    fld_record& rec = fld_index_rec(pos);
    flag_add(rec[FLD_FLAGS], "rbody,");
    flag_remove(rec[FLD_FLAGS], "new,");
    emsg_debug(log, pos);
}

// What the fetch does with the body of a record.
enum body_step { BODY_DONE, BODY_STOP, BODY_DOWNLOAD };

// body_size - the size of message n: from the one listing of every size
// when the session has it (a pipelining server), else "list n"
long long body_size(int n)
{
    auto it = fetch_memo.sizes.find(n);
    return it != fetch_memo.sizes.end() ? it->second : pop_list_size(n);
}

// body_decide - what becomes of the body of record pos, given the bodies
// fetched (or planned) so far and their bytes: a stub is written here, a
// download is left to the caller with the message number in *msgno
body_step body_decide(int pos, int fetched, long long planned_bytes, int* msgno, bool* keep_name)
{
    fld_record& rec = fld_index_rec(pos);
    pop_uidl_list();
    auto known = fetch_memo.by_id.find(fld_index_rec_id(pos));
    int n = known != fetch_memo.by_id.end() && pop_uidl_get(known->second) == rec[FLD_UIDL]
                ? known->second
                : pop_uidl_find(rec[FLD_UIDL]);
    if (n < 0) {
        rec[FLD_FLAGS] = "deleted,";
        return BODY_DONE;
    }
    if (fetched >= user_info.max_download_msgs) {
        notice(text_format(lang_get("I7: Got %d msgs, leaving rest on POP server"), fetched));
        return BODY_STOP;
    }
    if (!flag_has(rec[FLD_FLAGS], "fwd_to_parent,")) {
        long long size = body_size(n);
        long long kb = size / 1024;
        long long mcache = ini_is_set(INI_MCACHE_KBYTES) ? ini_int(INI_MCACHE_KBYTES) : 10;
        if (kb >= user_info.max_download_kbytes) {
            notice(text_format(lang_get("I8: Message of %d kbytes too large to download"), (int)kb));
            stub_rec(pos, n,
                     text_format(lang_get("This message was too large to download (%d kbytes) so it "
                                          "has been left on the server."), (int)kb),
                     size, "Part fetched %d and removed 'new'\n");
            return BODY_DONE;
        }
        if (ini_bool(INI_SET_STATUS)) {
            stub_rec(pos, n, lang_get("Headers only body has been left on the server."), size,
                     "Headers only fetched %d and removed 'new'\n");
            return BODY_DONE;
        }
        if (mcache >= 0 && kb >= mcache) {
            stub_rec(pos, n,
                     text_format(lang_get("I9: This message was too large to cache (%d kbytes) so "
                                          "it has been left on the server."), (int)kb),
                     size, "Headers only fetched %d and removed 'new'\n");
            return BODY_DONE;
        }
        if (user_info.disk_quota > 0 &&
            (size + planned_bytes + user_info.diskuse) / 1024 >= user_info.disk_quota) {
            notice(lang_get("I10: Disk quota exceeded leaving rest on POP server"));
            return BODY_STOP;
        }
    }
    // a record of an earlier, interrupted fetch owns its partial file: the
    // body replaces it under the same id
    *msgno = n;
    *keep_name = known == fetch_memo.by_id.end();
    return BODY_DOWNLOAD;
}

// body_download - the body of record pos as message n: 1 handled, 0 stop
// the phase (the cache cannot take mail, or the session is gone)
int body_download(int pos, int n, bool keep_name, int& fetched, bool sent = false)
{
    if (pop_fetch_msg(pos, n, keep_name, FLD_INBOX, sent)) {
        fetched++;
        flag_remove(fld_index_rec(pos)[FLD_FLAGS], "new,");
        emsg_debug("Fetched %d and removed 'new'\n", pos);
        return 1;
    }
    if (int err = msg_store_errno()) {
        // the cache cannot take mail now: the rest waits on the server
        notice(text_format(lang_get("New mail could not be stored (%s), so it stays on the POP server."),
                           std::strerror(err)));
        return 0;
    }
    std::string note = text_format(lang_get("I11: There was an error retrieving message %d from POP host."), pos);
    notice(note);
    msg_write_stub(pos, n, note, 0);
    flag_add(fld_index_rec(pos)[FLD_FLAGS], "bad,");
    return pop_is_open() ? 1 : 0;
}

// body_one - the body of record pos: 1 handled, 0 stop the phase
int body_one(int pos, int& fetched)
{
    int n = 0;
    bool keep = false;
    body_step step = body_decide(pos, fetched, 0, &n, &keep);
    if (step != BODY_DOWNLOAD) return step == BODY_DONE;
    return body_download(pos, n, keep, fetched);
}

// A download planned for the pipelined body phase.
struct planned_body {
    int pos, n;
    bool keep;
};

// dele_flush - the deletions after download a pipelined window held back,
// sent in one burst; a positive answer marks the record "xdel,"
void dele_flush(std::vector<std::pair<int, int>>& deles, bool reopened)
{
    if (deles.empty() || !pop_is_open()) {
        deles.clear();
        return;
    }
    // a new session may number the messages anew: each by its identifier
    if (reopened) {
        pop_uidl_list();
        std::vector<std::pair<int, int>> found;
        for (const auto& d : deles)
            if (int n = pop_uidl_find(fld_index_rec(d.first)[FLD_UIDL]); n > 0) found.push_back({d.first, n});
        deles = found;
        if (deles.empty()) return;
    }
    std::vector<int> numbers;
    for (const auto& d : deles) numbers.push_back(d.second);
    pop_dele_burst(numbers);
    for (const auto& d : deles) {
        if (pop_reply_ok())
            flag_add(fld_index_rec(d.first)[FLD_FLAGS], "xdel,");
        else
            f_error("Deleting from host (%s) ", readln_line.c_str());
    }
    deles.clear();
}

// bodies_pipelined - the body phase against a server that pipelines: every
// decision first (sizes from one listing), then the downloads in windows
// of RETR commands sent together, their deletions after download held back
// and sent together after each window. Only without rules and child
// forwards, which talk to the servers in the middle of a download.
void bodies_pipelined(const std::vector<int>& order)
{
    std::vector<planned_body> plan;
    int planned = 0;
    long long bytes = 0;
    for (int pos : order) {
        planned_body b{pos, 0, false};
        body_step step = body_decide(pos, planned, bytes, &b.n, &b.keep);
        if (step == BODY_STOP) break;
        if (step != BODY_DOWNLOAD) continue;
        plan.push_back(b);
        planned++;
        bytes += std::max(0LL, body_size(b.n));
    }
    int fetched = 0;
    std::vector<std::pair<int, int>> deles;
    msg_dele_queue(&deles);
    for (size_t k = 0; k < plan.size();) {
        size_t end = std::min(plan.size(), k + (size_t)STREAM_MAX_LIMIT);
        std::string burst;
        for (size_t i = k; i < end; i++) burst += "retr " + std::to_string(plan[i].n) + "\r\n";
        tcp_printf(mail_socket, "%s", burst.c_str());
        bool stop = false, reopened = false;
        for (; k < end && !stop && !reopened; k++) {
            stop = !body_download(plan[k].pos, plan[k].n, plan[k].keep, fetched, true);
            reopened = msg_reopened_take();
        }
        msg_dele_queue(nullptr);
        dele_flush(deles, reopened);
        msg_dele_queue(&deles);
        if (stop || !pop_is_open()) break;
        if (reopened) {
            // the new session answered none of the window's other commands,
            // and its numbers may have moved: the rest one by one, looked up anew
            msg_dele_queue(nullptr);
            for (; k < plan.size(); k++)
                if (!body_one(plan[k].pos, fetched)) break;
            return;
        }
    }
    msg_dele_queue(nullptr);
}

// sync_remove - a record out of the inbox; its message file goes when the
// fetch has written the index without it (fetch_end)
void sync_remove(int pos, const char* fail, const char* done, bool user_error)
{
    long long id = fld_index_rec_id(pos);
    fetch_memo.drops.push_back({msg_file_path(FLD_INBOX, id), (int)id, fail, done, user_error});
    fld_index_delete(pos);
}

// cached_copy_drop - the cached copy of record pos given up: kept as "new,"
// with `keep_index` (fetched again), else marked deleted; its file joins
// the drops, removed once the index is rewritten
void cached_copy_drop(int pos, std::vector<file_drop>& drops, const char* fail, bool user_error)
{
    long long id = fld_index_rec_id(pos);
    drops.push_back({msg_file_path(FLD_INBOX, id), user_error ? (int)id : pos, fail, nullptr, user_error});
    if (ini_bool(INI_KEEP_INDEX))
        flag_add(fld_index_rec(pos)[FLD_FLAGS], "new,");
    else
        fld_index_mark_deleted(pos);
}

// page_by_name - a handler of another module, the list page when absent
int page_by_name(const char* name)
{
    cmd_handler fn = handler_find(name);
    if (fn) return fn(0);
    emsg_debug("%s is not registered: the list page instead", name);
    return do_list();
}

// checknew_flag - step 1 of the list command
void checknew_flag()
{
    const std::string& v = form_get("checknew");
    if (!v.empty() && v[0] != 'f') fetch_state.checknew = true;
    // a fetch the work area cannot take is said, not skipped in silence
    if (fetch_state.checknew && user_info.read_only && user_lock_write_errno())
        notice(text_format(lang_get("New mail could not be stored (%s), so it stays on the POP server."),
                           std::strerror(user_lock_write_errno())));
    if (user_info.read_only) fetch_state.checknew = false;
}

// fetch_all_hosts - `popall`: every entry with a host in turn; 0 when none
// could be reached
int fetch_all_hosts()
{
    int keep = user_info.pop_cur, reached = 0;
    for (int i = 0; i < POPHOSTS_MAX; i++) {
        if (user_info.pophosts[i].host.value_or("").empty()) continue;
        user_info.pop_cur = i;
        if (!pop_open(i)) continue;
        reached++;
        pop_read();
        pop_close();
    }
    user_info.pop_cur = keep;
    if (!reached) return 0;
    user_info.fetch_last = std::time(nullptr);
    user_info.changed = 1;
    pop_open(keep);
    return 1;
}

}  // namespace

// do_list - the list command: new mail when asked for, then the list page
int do_list()
{
    checknew_flag();
    std::string pc = form_get("pop_cur");
    int cur = pc.size() == 1 && pc[0] >= '0' && pc[0] <= '5' ? pc[0] - '0' : 0;
    if (user_info.pophosts[cur].host.value_or("").empty()) cur = 0;
    user_token_get();
    if (!user_read()) return 0;
    if (!user_check()) {
        f_error("User or Password failed, login again");
        return 0;
    }
    user_info.pop_cur = cur;
    if (!form_get("wbl").empty()) {
        user_info.body_limit = std::atoll(form_get("wbl").c_str());
        user_info.changed = 1;
        if (log_word("body_limit"))
            emsg_debug("+ body_limit set from do_list to %d", (int)user_info.body_limit);
    }
    bool inbox = user_info.fld == FLD_INBOX;
    emsg_debug("do_list fld=%d checknew=%d ro=%d", user_info.fld, (int)fetch_state.checknew,
               (int)user_info.read_only);
    if (inbox) {
        if (const std::string* np = form_find("newpass"); np && !np->empty())
            user_info.pophosts[cur].pass = *np;
        long long since = (long long)std::time(nullptr) - user_info.fetch_last;
        int fetch_min = ini_int(INI_FETCH_MIN);
        if (fetch_state.checknew && cur == 0 && since < fetch_min) {
            emsg_debug("Not connecting again as it's too soon %d<%d\n", (int)since, fetch_min);
            fetch_state.checknew = false;
            // the user asked: the page says why nothing came
            if (var_get("msg").empty())
                var_set("msg", html_escape(text_format(lang_get("Checked %d s ago; new mail is fetched at most every %d s"),
                                                       (int)since, fetch_min)));
        }
        var_set("newmail", "true");
        if (user_info.refresh > 0) var_set("refresh", std::to_string(user_info.refresh));
    }
    if (user_info.ll && user_info.ll != user_info.last_login) {
        time_t t = (time_t)user_info.ll;
        char buf[32] = "";
        ctime_r(&t, buf);
        var_set("last_login", std::string(buf).substr(0, 19));
        user_info.ll = user_info.last_login;
        user_info.changed = 1;
    }
    if (inbox) {
        if (fetch_state.checknew && user_info.popall) {
            if (!fetch_all_hosts()) return 0;
        } else if (fetch_state.checknew) {
            if (!pop_open(cur)) return 0;
            user_info.fetch_last = std::time(nullptr);
            user_info.changed = 1;
            pop_read();
        } else {
            fld_index_read(FLD_INBOX);
        }
    }
    var_set("nnew", std::to_string(fetch_state.nnew));
    var_set("nnew_sl", std::to_string(user_info.nnew_sl));
    var_set("nrej", std::to_string(fetch_state.nrej));
    var_set_lines("reject_from", user_info.reject_from);
    return mail_hooks.list_page(inbox ? 0 : user_info.fld);
}

// pop_read - new mail from the open session into the inbox index
void pop_read()
{
    fetch_run f;
    fetch_memo = fetch_memo_rec{};
    f.stream = stream_max();
    if (ini_bool(INI_KCGI)) return;
    f.count = pop_uidl_list();
    // a server that announces PIPELINING takes whole bursts of commands
    fetch_memo.pipelining = f.count > 0 && pop_capa_has("PIPELINING");
    if (fetch_memo.pipelining) f.stream = STREAM_MAX_LIMIT;
    if (!fld_index_read(FLD_INBOX)) {
        emsg_debug("pop_read failed");
        return;
    }
    fetch_state.nrej = 0;
    bool settled = in_step(f);
    if (settled && f.count > UIDL_MAX) header_limit(f, UIDL_MAX + 1);
    if (!settled) {
        f.changed = leftovers_settle();
        if (!header_phase(f)) {
            headers_broken();
            return;
        }
    }
    user_info.msgs += f.got;
    user_info.nnew_sl += f.got;
    fetch_state.nnew = f.got;
    user_info.changed = 1;
    if (!settled) {
        if (f.got > 0 || f.accepted) {
            f.changed = true;
            pop_fetch_bodies();
        }
        if (newmail_sync()) f.changed = true;
    }
    fetch_end(f.changed);
}

// pop_fetch_bodies - bodies of the records the header phase flagged "new,"
void pop_fetch_bodies()
{
    int fetched = 0;
    int count = fld_index_count();
    bool back = ini_bool(INI_LAST_FIRST);
    std::vector<int> order;
    for (int k = 0; k < count; k++) {
        int pos = back ? count - 1 - k : k;
        const fld_record& rec = fld_index_rec(pos);
        if (flag_has(rec[FLD_FLAGS], "new,") && of_current_entry(rec)) order.push_back(pos);
    }
    // only the bodies need the sizes: one listing of them all, and none
    // for a session that finds nothing new
    if (fetch_memo.pipelining && !order.empty()) pop_list_all(fetch_memo.sizes);
    if (fetch_memo.pipelining && user_info.rules.empty() && user_info.parent.empty()) {
        bodies_pipelined(order);
    } else {
        for (int pos : order)
            if (!body_one(pos, fetched)) break;
    }
    emsg_debug("Now process deletes");
    for (int pos = fld_index_count() - 1; pos >= 0; pos--)
        if (fld_index_rec(pos)[FLD_FLAGS] == "deleted,") {
            emsg_debug("Delete %d\n", pos);
            fld_index_delete(pos);
        }
}

// newmail_sync - the inbox reconciled with the listing of this session
int newmail_sync()
{
    int changed = 0;
    // a listing cut at its table size cannot tell a vanished message
    bool whole_listing = pop_uidl_list() <= FETCH_MSGS_MAX;
    for (int pos = fld_index_count() - 1; pos >= 0; pos--) {
        fld_record& rec = fld_index_rec(pos);
        bool mine = of_current_entry(rec);
        bool listed = mine && pop_uidl_find(rec[FLD_UIDL]) >= 0;
        if (flag_has(rec[FLD_FLAGS], "new,")) {
            if (!mine) continue;
            if (listed) {
                sync_remove(pos, "Empty new: Cannot remove file %d %s\n", "Empty new: Removed file %s\n", false);
            } else if (cache_file_size(msg_file_path(FLD_INBOX, fld_index_rec_id(pos))) > 0) {
                flag_remove(rec[FLD_FLAGS], "new,");  // its server copy is gone: keep this one
                fld_remote_set(rec, false);
            } else {
                fld_index_delete(pos);
            }
            changed = 1;
        } else if (flag_remove(rec[FLD_FLAGS], "rkeep,")) {
            changed = 1;
        } else if (rec[FLD_REMOTE] == "1" && mine && !listed && whole_listing) {
            sync_remove(pos, "Empty new: no rkeep Cannot remove file %d %s\n",
                        "Empty new: no rkeep Removed file %s\n", true);
            changed = 1;
        }
    }
    return changed;
}

// pop_read_rbody - the body of a headers-only record of the loaded index,
// from its server into the record's own file (a copy's in its folder)
int pop_read_rbody(int pos)
{
    const int folder = fld_index_folder;
    fld_record& rec = fld_index_rec(pos);
    int e = pophost_find(rec[FLD_POPHOST], rec[FLD_POPUSER]);
    if (e < 0) {
        emsg("%s", lang_get("Cant retrieve remote message as no matching pophost setting\n"));
        return 0;
    }
    if (!pop_open(e)) emsg("%s", lang_get("E10: pop_open failed\n"));
    if (!pop_is_open() || !pop_uidl_list()) {
        emsg("%s", lang_get("E11: Cant get uidl list\n"));
        return 0;
    }
    int n = pop_uidl_find(fld_index_rec(pos)[FLD_UIDL]);
    if (n < 0) {
        emsg("%s", lang_get("E12: Message must have been deleted"));
        fld_index_rec(pos)[FLD_FLAGS] = "deleted,";
        return 0;
    }
    long long size = pop_list_size(n);
    if (user_info.disk_quota > 0 && (size + user_info.diskuse) / 1024 >= user_info.disk_quota) {
        f_error(lang_get("E13: Disk quota exceeded (%s) leaving msg on POP server"), user_info.user_id.c_str());
        return 0;
    }
    if (pop_fetch_msg(pos, n, true, folder)) {
        fld_record& r = fld_index_rec(pos);
        flag_remove(r[FLD_FLAGS], "rbody,");
        flag_remove(r[FLD_FLAGS], "new,");  // a line an interrupted fetch left
        // the server copy stays the inbox record's: a copy elsewhere keeps "0"
        if (folder == FLD_INBOX) fld_remote_set(r, !user_info.pophosts[e].del);
        emsg_debug("Fetched 1 and removed flag 'rbody,'\n");
        return 1;
    }
    emsg(lang_get("E14: There was an error retrieving message %d from POP host."), n);
    flag_add(fld_index_rec(pos)[FLD_FLAGS], "bad,");
    return 0;
}

// fld_body_to_fetch - the record's body is still on its server. Besides a
// stub, that is an inbox line a fetch appended in its header pass and never
// gave a file (the process was killed before the body pass): it is listed,
// and opening it fetches its body. Only a request holding the lock does so:
// without it, the request that holds it may be fetching that body now.
bool fld_body_to_fetch(int pos)
{
    const fld_record& rec = fld_index_rec(pos);
    if (flag_has(rec[FLD_FLAGS], "rbody,")) return true;
    return fld_index_folder == FLD_INBOX && !user_info.read_only && flag_has(rec[FLD_FLAGS], "new,") &&
           !rec[FLD_POPHOST].empty() && cache_file_size(msg_file_path(FLD_INBOX, fld_index_rec_id(pos))) < 0;
}

// pop_reject_dele - a rejected message deleted on the server
int pop_reject_dele(const fld_record& rec, int msgno)
{
    (void)rec;
    if (!pop_dele(msgno)) {
        emsg_debug("dele %d failed: %s", msgno, readln_line.c_str());
        return 0;
    }
    user_info.rejected++;
    fetch_state.nrej++;
    emsg_debug("rejected = %d, %d", fetch_state.nrej, user_info.rejected);
    user_info.changed = 1;
    return 1;
}

// msg_mark_fwd_parent - a child account's message, for the parent
long long msg_mark_fwd_parent(fld_record& rec)
{
    flag_add(rec[FLD_FLAGS], "fwd_to_parent,");
    flagnum_set(rec[FLD_HBFLAGS], 1);
    return fld_index_append(rec);
}

// msg_from_parent_or_self - From is the parent's address, or equals To;
// an empty address equals nothing
int msg_from_parent_or_self(const fld_record& rec)
{
    std::string from = addr_first_bare(rec[FLD_FROM]).substr(0, FROM_ADDR_MAX);
    if (from.empty()) return 0;
    std::string parent = addr_first_bare(user_info.parent);
    std::string to = addr_first_bare(rec[FLD_TO]);
    return from == parent || from == to;
}

// addr_list_match - Sender, From or Reply-To matches an entry of the list
int addr_list_match(const text_list& list, const fld_record& rec)
{
    if (list.empty()) return 0;
    std::string addrs[3];
    int fields[3] = {FLD_SENDER, FLD_FROM, FLD_REPLY_TO};
    for (int i = 0; i < 3; i++) addrs[i] = addr_first_bare(rec[fields[i]]).substr(0, LIST_ADDR_MAX);
    for (const std::string& entry : list) {
        std::string pattern = addr_first_bare(entry);
        if (pattern.empty()) continue;
        for (const std::string& a : addrs)
            if (!a.empty() && wild_list_match(pattern, a)) return 1;
    }
    return 0;
}

// pophost_find - the first entry of that host and POP user
int pophost_find(std::string_view host, std::string_view user)
{
    for (int i = 0; i < POPHOSTS_MAX; i++)
        if (user_info.pophosts[i].host.value_or("") == host && user_info.pophosts[i].user == user) return i;
    return -1;
}

// empty_newmail - the cached copies of inbox mail still on a server
int empty_newmail(bool quiet)
{
    if (user_info.read_only) return 0;
    if (!fld_index_read(FLD_INBOX)) return 0;
    user_info.changed = 1;
    fld_clear_unseen();
    if (user_info.pophosts[0].del) {
        if (quiet_log(quiet))
            emsg_debug("empty_newmail: Using empty_remote_newmail instead  as pop_delete true\n");
        return empty_remote_newmail(true, quiet);
    }
    if (fld_index_count() == 0) {
        if (quiet_log(quiet)) emsg_debug("New mail cache empty");
        return 0;
    }
    if (quiet_log(quiet)) emsg_debug("Emptying new mail cache");
    std::vector<file_drop> drops;
    for (int pos = 0; pos < fld_index_count(); pos++) {
        const std::string& remote = fld_index_rec(pos)[FLD_REMOTE];
        if (remote != "1" && !remote.empty()) continue;
        cached_copy_drop(pos, drops, "NM: Cannot remove file %d %s\n", true);
    }
    return drops.empty() ? 0 : drops_commit(FLD_INBOX, drops);
}

// empty_remote_newmail - cached copies of server-held mail of the current
// pophost (every pophost when forced)
int empty_remote_newmail(bool force, bool purge)
{
    if (user_info.read_only) return 0;
    bool all_delete = true;
    for (const auto& e : user_info.pophosts) all_delete = all_delete && e.del;
    if (all_delete && !purge) {
        emsg_debug("Not emptying remote new mail cache as no del from server settings");
        return 0;
    }
    if (!fld_index_read(FLD_INBOX)) {
        emsg_debug("Not emptying remote new mail cache as fld read failed");
        return 0;
    }
    if (fld_index_count() == 0) {
        if (quiet_log(purge)) emsg_debug("Remote new mail cache empty");
        return 0;
    }
    if (quiet_log(purge)) emsg_debug("Emptying remote new mail cache");
    user_info.changed = 1;
    fld_clear_unseen();
    std::vector<file_drop> drops;
    for (int pos = 0; pos < fld_index_count(); pos++) {
        const fld_record& rec = fld_index_rec(pos);
        if (rec[FLD_REMOTE].empty()) {
            emsg_debug("no remote setting for msg %d", pos);
        } else if (rec[FLD_REMOTE] == "1" && (force || of_current_entry(rec))) {
            cached_copy_drop(pos, drops, "ER: Cannot remove file %d %s\n", false);
        } else if (purge && quiet_log(purge)) {
            emsg_debug("ER: Keeping local item %d %s", pos, rec[FLD_SUBJECT].c_str());
        }
    }
    return drops.empty() ? 0 : drops_commit(FLD_INBOX, drops);
}

// fld_empty_trash - every message of the trash removed
int fld_empty_trash(bool quiet)
{
    if (user_info.read_only) return 0;
    int trash = fld_find_by_name(user_info.trash_name);
    if (trash < 0 || !fld_index_read(trash)) return 0;
    user_info.changed = 1;
    if (fld_index_count() == 0) {
        if (quiet_log(quiet)) emsg_debug("Trash empty");
        return 0;
    }
    // every record goes with the rewrite, and only then its file
    std::vector<file_drop> drops;
    for (int pos = 0; pos < fld_index_count(); pos++) {
        drops.push_back({msg_file_path(trash, fld_index_rec_id(pos)), trash, "Trash: Cannot remove file %d %s\n",
                         quiet_log(quiet) ? "Removed deleted item %s\n" : nullptr, true});
        fld_index_mark_deleted(pos);
    }
    return drops_commit(trash, drops);
}

// cmd_rebuild_indexes - every folder's index made again from its files
int cmd_rebuild_indexes(int)
{
    if (!user_check()) return 0;
    if (user_info.read_only) {
        f_error("%s", user_lock_refusal().c_str());
        return 0;
    }
    empty_remote_newmail(true, false);
    for (int n = 1; n < FOLDERS_MAX; n++) {
        if (cache_file_size(fld_file_path(n, "index.dat")) < 0) break;
        if (n >= user_info.folder_count && user_info.folders[n].empty() &&
            !Add_folder(std::to_string(n) + " folder " + std::to_string(n + 1)))
            break;
    }
    long long total = 0;
    for (int n = 0; n < FOLDERS_MAX; n++)
        if (n == FLD_INBOX || !user_info.folders[n].empty()) total += rebuild_index(n);
    user_info.diskuse = total;
    user_info.changed = 1;
    user_write();
    if (!form_get("newframe").empty() && user_info.frames) return tpl_show("frame");
    return do_list();
}

// cmd_trash_page - the page that asks to empty the trash
int cmd_trash_page(int) { return tpl_show("trash"); }

// cmd_empty - the trash emptied
int cmd_empty(int)
{
    fld_empty_trash();
    var_set("msg", lang_get("Your trash has been emptied"));
    return tpl_show("ok");
}

// cmd_addfrom - the sender into the recent-address list
int cmd_addfrom(int)
{
    const std::string& from = form_get("h_from");
    mail_hooks.recent_add(from);
    var_set("msg", html_escape(text_format(lang_get("Added %s to your pick list"), from.c_str())));
    user_write();
    return page_by_name(form_get("item").empty() ? "cmd_pick_edit" : "f_item");
}

// cmd_addfroma - the sender into the current address book
int cmd_addfroma(int)
{
    const std::string& from = form_get("h_from");
    std::string book;
    int added = mail_hooks.abook_add(from, book);
    if (added > 0)
        var_set("msg", html_escape(text_format(lang_get("Added %s to your %s address book"), from.c_str(),
                                               book.c_str())));
    return page_by_name(form_get("item").empty() ? "cmd_pick_edit" : "f_item");
}

// mail_fetch_register - the commands of the mail cache
void mail_fetch_register()
{
    // what the login road and the purge reach of the cache
    mail_hooks.empty_newmail = [] { return empty_newmail(false); };
    mail_hooks.fld_empty_trash = [] { return fld_empty_trash(false); };
    mail_hooks.fld_index_read = fld_index_read;
    mail_hooks.fld_index_write = fld_index_write;
    mail_hooks.fld_clear_unseen = fld_clear_unseen;
    handler_register("do_list", [](int) { return do_list(); });
    handler_register("cmd_rebuild_indexes", cmd_rebuild_indexes);
    handler_register("cmd_trash_page", cmd_trash_page);
    handler_register("cmd_empty", cmd_empty);
    handler_register("cmd_addfrom", cmd_addfrom);
    handler_register("cmd_addfroma", cmd_addfroma);
}

// fetch_state_reset - nothing fetched in this request
void fetch_state_reset()
{
    fetch_state = fetch_state_rec{};
    fetch_memo = fetch_memo_rec{};
}
