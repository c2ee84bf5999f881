// message_file.cpp - download of a message into its file, headers-only
// stubs, the size query and the removal of message files
//
// See message_file.h. A download streams the RETR reply line by line into
// the file through a bounded buffer, so a message of any size costs little
// memory; the file is created exclusively, so an id that is taken moves the
// record to a free one instead of overwriting another message.
#include "mailstore/message_file.h"
#include "mailstore/folder_cmds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "framework/framework.h"
#include "framework/lib/io.h"
#include "framework/lib/socket_lines.h"
#include "mailstore/cache_io.h"
#include "mailstore/dele_journal.h"
#include "mailstore/folder_index.h"
#include "mailstore/mail_fetch.h"
#include "mailstore/mail_hooks.h"
#include "mailstore/msgbuf.h"
#include "mailstore/pop_session.h"
#include "mailstore/user_identity.h"
#include "mailstore/user_record.h"

namespace {

// Bytes a download gathers before it writes them to the file.
constexpr size_t RETR_FLUSH = 256 * 1024;
// Characters of a line the attachment test looks at.
constexpr size_t ATTACH_TEST_MAX = 511;

// The request's message file state.
struct msg_file_rec {
    std::string last_path;   // the file written last
    int store_errno = 0;     // why the last download could not be stored
    // deletions after download held back for a burst (record position,
    // message number), while a pipelined window is read
    std::vector<std::pair<int, int>>* dele_queue = nullptr;
    bool reopened = false;   // a failed download opened the session again
} msg_file_state;


// Where a download stands while its lines arrive.
struct retr_state {
    int fd = -1;
    std::string out;         // bytes waiting for the file
    long long bytes = 0, lines = 0;
    bool attach = false, begin_seen = false, headers = true;
    int write_errno = 0;     // the first failed write; nothing is written after it
};

// retr_flush - the waiting bytes into the file
void retr_flush(retr_state& r)
{
    if (!r.out.empty() && !r.write_errno && !write_all(r.fd, r.out)) r.write_errno = errno ? errno : EIO;
    r.out.clear();
}

// has_nocase - the line holds the word in any letter case (the word in
// lower case); looked for without copying the line
bool has_nocase(std::string_view line, std::string_view word)
{
    const char first = word[0];
    for (size_t i = 0; i + word.size() <= line.size(); i++)
        if ((line[i] | 0x20) == first && nocase_ncmp(line.substr(i, word.size()), word, word.size()) == 0)
            return true;
    return false;
}

// retr_attach_test - base64 anywhere, or a uuencode start line followed
// by an 'M' line, marks a message as having attachments
void retr_attach_test(retr_state& r, std::string_view line)
{
    if (r.begin_seen) {
        r.begin_seen = false;
        if (!line.empty() && (line[0] == 'M' || line[0] == 'm')) r.attach = true;
    }
    if (r.attach) return;
    line = line.substr(0, ATTACH_TEST_MAX);
    if (has_nocase(line, "base64")) r.attach = true;
    if (line.size() >= 6 && nocase_ncmp(line, "begin ", 6) == 0) {
        emsg_debug("found begin %s\n", std::string(line).c_str());
        r.begin_seen = true;
    }
}

// retr_line - one received line stored
void retr_line(retr_state& r, std::string_view line)
{
    r.lines++;
    if (r.headers) {
        if (line.empty()) r.headers = false;
        // a sender's copy of the stub mark would make the rebuild drop mail
        size_t n = std::strlen(STUB_FLAGS_HEADER);
        if (line.size() >= n && nocase_ncmp(line, STUB_FLAGS_HEADER, n) == 0) {
            std::string renamed = STUB_FLAGS_RENAMED;
            renamed += line.substr(n);
            retr_attach_test(r, renamed);
            r.out += renamed;
            r.out += '\n';
            r.bytes += (long long)renamed.size() + 1;
            return;
        }
    }
    retr_attach_test(r, line);
    if (r.write_errno) return;  // the file is lost already: only read on
    r.out += line;
    r.out += '\n';
    r.bytes += (long long)line.size() + 1;
    if (r.out.size() >= RETR_FLUSH) retr_flush(r);
}

// retr_reopen - the session ended and opened again, so that the next
// command does not take the rest of a broken reply as its answer
void retr_reopen()
{
    // QUIT makes the server drop what was deleted: the cache's index must
    // hold those messages first
    if (pop_dele_sent() && !fld_index_write(FLD_INBOX)) pop_dele_hold();
    msg_file_state.reopened = true;
    pop_close();
    pop_open(user_info.pop_cur);
}

// create_item_file - the record's message file in its folder, created
// exclusively; a taken id moves the record to the next free one. With
// keep_name the body goes to a temporary file beside the record's own
// (part), renamed over it once whole, so a failed download keeps the stub.
// The descriptor or -1.
int create_item_file(fld_record& rec, bool keep_name, std::string& path, std::string& part, int folder)
{
    long long id = std::atoll(rec[FLD_ID].c_str());
    part.clear();
    for (;;) {
        path = msg_file_path(folder, id);
        if (keep_name) {
            part = path + ".tmp" + std::to_string((long long)getpid());
            return cache_open_new(part, false);
        }
        int fd = cache_open_new(path, true);
        if (fd >= 0 || errno != EEXIST) return fd;
        long long next = std::max(user_info.nextid, id) + 1;
        user_info.nextid = next + 1;
        user_info.changed = 1;
        rec[FLD_ID] = std::to_string(next);
        emsg_debug("Duplicate message file name %s changed id to %d", path.c_str(), (int)next);
        id = next;
    }
}

// retr_read - the lines of a RETR reply up to "." alone; false when the
// connection failed first
bool retr_read(retr_state& r)
{
    while (readln()) {
        const std::string& l = readln_line;
        if (l.size() == 1 && l[0] == '.') return true;
        retr_line(r, !l.empty() && l[0] == '.' ? std::string_view(l).substr(1) : std::string_view(l));
    }
    return false;
}

// entry_deletes - the pophost entry a record came from deletes after download
bool entry_deletes(const fld_record& rec)
{
    int e = pophost_find(rec[FLD_POPHOST], rec[FLD_POPUSER]);
    return e >= 0 && user_info.pophosts[e].del;
}

// fetch_child_forward - a child's message goes to the parent and leaves
// the cache; it leaves the server only when the forward went out
void fetch_child_forward(int pos, int msgno)
{
    int sent = mail_hooks.fwd_parent(pos);
    // noted before the line goes: a session that never reaches QUIT has
    // the DELE sent again, instead of the parent getting the message twice
    if (sent) dele_journal_add(fld_index_rec(pos));
    if (sent && pop_dele(msgno)) dele_journal_sent(fld_index_rec(pos));
    else if (sent) emsg_debug("Error deleting from host (%s) ", readln_line.c_str());
    // the record leaves the rewritten index first, its file after
    fld_item_remove_at(FLD_INBOX, pos);
}

}  // namespace

// diskuse_add - a file's size onto (or off) the user's disk use
void diskuse_add(long long bytes)
{
    emsg_debug("Diskuse %d + %d \n", (int)user_info.diskuse, (int)bytes);
    user_info.diskuse += bytes;
    user_info.changed = 1;
    if (user_info.diskuse < 0 && !mail_hooks.fld_diskuse_recalc()) user_info.diskuse = 0;
}

namespace {

// retr_failed - a download that is not a message: the reply broke off
// (no closing "."), or the file could not be written whole. Nothing of it
// counts as stored: a partial file is emptied (the caller writes a stub
// there) or, beside a stub, removed; the session is opened again when the
// reply stream is out of step. Always 0
int retr_failed(const std::string& path, const std::string& part, int fd, int store_errno, bool reopen)
{
    if (part.empty()) {
        if (fd >= 0 && ::ftruncate(fd, 0) != 0) {}
    } else {
        ::unlink(part.c_str());
    }
    if (fd >= 0) ::close(fd);
    msg_file_state.store_errno = store_errno;
    if (store_errno)
        emsg_debug("Write of %s failed: %s", path.c_str(), std::strerror(store_errno));
    else
        f_error("Unable to fetch message\n");
    if (reopen) retr_reopen();
    return 0;
}

}  // namespace

// pop_fetch_msg - one message from the server into its file; a DELE only
// for a message whose file was written whole, flushed and closed
int pop_fetch_msg(int pos, int msgno, bool keep_name, int folder, bool sent)
{
    fld_record& rec = fld_index_rec(pos);
    msg_file_state.store_errno = 0;
    std::string path, part;
    int fd = create_item_file(rec, keep_name, path, part, folder);
    if (fd < 0) {
        msg_file_state.store_errno = errno ? errno : EIO;
        emsg(lang_get("E16: Cannot create (%s) (%s) \n"), path.c_str(), std::strerror(errno));
        return 0;
    }
    msg_file_state.last_path = path;
    if (!sent) tcp_printf(mail_socket, "retr %d\r\n", msgno);
    retr_state r;
    r.fd = fd;
    bool ok = readln() && pop_ok(readln_line);
    bool whole = ok && retr_read(r);
    retr_flush(r);
    if (!whole) return retr_failed(path, part, fd, 0, true);
    if (r.write_errno) return retr_failed(path, part, fd, r.write_errno, false);
    if (::close(fd) != 0) return retr_failed(path, part, -1, errno ? errno : EIO, false);
    if (!part.empty()) {
        long long old = cache_file_size(path);
        if (::rename(part.c_str(), path.c_str()) != 0) return retr_failed(path, part, -1, errno, false);
        if (old > 0) diskuse_add(-old);  // the stub it replaced
    }
    diskuse_add(cache_file_size(path) > 0 ? cache_file_size(path) : 0);
    // the real size and line count, never a sender's claim
    rec[FLD_BYTES] = std::to_string(r.bytes);
    rec[FLD_LINES] = std::to_string(r.lines);
    // a copy in another folder owns no server copy, is no child's message
    // for the parent and meets no inbox rules: only its file is made whole
    bool inbox = folder == FLD_INBOX;
    bool child = inbox && flag_has(rec[FLD_FLAGS], "fwd_to_parent,");
    bool dele_failed = false;
    if (inbox && entry_deletes(rec) && !child && msg_file_state.dele_queue) {
        msg_file_state.dele_queue->push_back({pos, msgno});
    } else if (inbox && entry_deletes(rec) && !child) {
        if (pop_is_open() && pop_dele(msgno))
            flag_add(rec[FLD_FLAGS], "xdel,");
        else
            dele_failed = true;
    }
    if (r.attach) {
        flag_add(rec[FLD_FLAGS], "file,");
        emsg_debug("Found attachment on message\n");
    }
    flag_remove(rec[FLD_FLAGS], "rbody,");
    if (dele_failed) {
        f_error("Deleting from host (%s) ", readln_line.c_str());
        return 1;
    }
    if (child) {
        fetch_child_forward(pos, msgno);
        return 1;
    }
    if (inbox && !user_info.rules.empty()) mail_hooks.rules_run(pos);
    return 1;
}

// msg_write_stub - the headers-only file of a body left on the server
int msg_write_stub(int pos, int msgno, std::string_view note, long long size)
{
    (void)msgno;
    fld_record& rec = fld_index_rec(pos);
    const std::string path = msg_file_path(FLD_INBOX, std::atoll(rec[FLD_ID].c_str()));
    long long old = cache_file_size(path);
    int fd = cache_open_new(path, false);
    if (fd < 0) {
        emsg(lang_get("E17: Cannot create (%s) (%s) \n"), path.c_str(), std::strerror(errno));
        return 0;
    }
    msg_file_state.last_path = path;
    std::string text;
    if (!rec[FLD_SUBJECT].empty()) text += "Subject: " + rec[FLD_SUBJECT] + "\n";
    if (!rec[FLD_DATE].empty()) text += "Date: " + rec[FLD_DATE] + "\n";
    if (!rec[FLD_FROM].empty()) text += "From: " + rec[FLD_FROM] + "\n";
    text += std::string(STUB_FLAGS_HEADER) + " rbody,\n\n";
    text += note;
    text += "\n";
    int ok = write_all(fd, text);
    ::close(fd);
    if (old > 0) diskuse_add(-old);  // what a failed download left there
    diskuse_add((long long)text.size());
    rec[FLD_BYTES] = std::to_string(size);
    fld_remote_set(rec, true);
    return ok;
}

// pop_list_size - the size of message n on the server
long long pop_list_size(int msgno)
{
    tcp_printf(mail_socket, "list %d\r\n", msgno);
    if (!readln()) return -1;
    if (log_word("list_reply")) emsg_debug("<- %s", readln_line.c_str());
    if (!pop_ok(readln_line)) return -1;
    std::vector<std::string_view> words;
    std::string_view l = readln_line;
    size_t p = 0;
    while (p < l.size()) {
        size_t b = l.find(' ', p);
        if (b == std::string_view::npos) b = l.size();
        if (b > p) words.push_back(l.substr(p, b - p));
        p = b + 1;
    }
    if (words.size() < 3) return -1;
    long long size = std::atoll(std::string(words[2]).c_str());
    emsg_debug("Size %d %d\n", msgno, (int)size);
    return size;
}

// pop_retr_item - a message read from pophost 0 into the message buffer
int pop_retr_item(std::string_view id)
{
    msgbuf_free();
    if (user_info.user_id.empty() || !pop_open(0)) return 0;
    pop_uidl_list();
    int n = pop_uidl_find(id);
    if (n < 0) {
        f_error("Message not found, maybe it has been deleted");
        return 0;
    }
    tcp_printf(mail_socket, "retr %d\r\n", n);
    if (!pop_reply_ok()) return 0;
    while (readln() && readln_line != ".") {
        std::string_view l = readln_line;
        if (!l.empty() && l[0] == '.') l.remove_prefix(1);
        msgbuf_add(l);
        msgbuf_add("\r\n");
    }
    emsg_debug("Read message %d bytes\n", (int)msgbuf_text().size());
    pop_close();
    return 1;
}

// msg_file_remove - a message file gone, and its size off the disk use
int msg_file_remove(int folder, long long id)
{
    return file_remove_diskuse(msg_file_path(folder, id)) == 0;
}

// msg_dele_queue - while set, a download holds its deletion after
// download back in the queue instead of sending it (null: sent at once)
void msg_dele_queue(std::vector<std::pair<int, int>>* queue) { msg_file_state.dele_queue = queue; }

// msg_reopened_take - whether a failed download opened the session again
// since the last call
bool msg_reopened_take()
{
    bool r = msg_file_state.reopened;
    msg_file_state.reopened = false;
    return r;
}

// msg_store_errno - why the last download could not be stored (a write
// error of the cache), 0 when it was or when the server failed
int msg_store_errno() { return msg_file_state.store_errno; }

// msg_last_path - the message file written last
const std::string& msg_last_path() { return msg_file_state.last_path; }

// message_file_reset - nothing written yet
void message_file_reset() { msg_file_state = msg_file_rec{}; }
