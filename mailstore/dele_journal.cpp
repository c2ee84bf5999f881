// dele_journal.cpp - server deletions that no QUIT has committed yet (see
// dele_journal.h)
//
// The journal is small: it holds only what a session deleted and did not
// yet commit, and what a broken or killed session left. It is written
// under the user lock only. An entry is appended as one line; every other
// change replaces the file whole (or removes it when nothing is left), and
// a last line without its line end (a write a kill cut) is no entry.
#include "mailstore/dele_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/framework.h"
#include "framework/lib/io.h"
#include "mailstore/cache_io.h"
#include "mailstore/mailstore.h"
#include "mailstore/pop_session.h"
#include "mailstore/user_record.h"

namespace {

// One server copy to delete.
struct owed_dele {
    std::string host, user, id;
    bool operator==(const owed_dele&) const = default;
};

// The deletions the open session sent whose entries are in the journal.
struct dele_journal_rec {
    std::vector<owed_dele> sent;
} dele_journal_state;

std::string journal_path() { return user_file_path("dele.jnl"); }

// entry_of - a record's server identity
owed_dele entry_of(const fld_record& rec)
{
    return {line_value_clean(rec[FLD_POPHOST]), line_value_clean(rec[FLD_POPUSER]), line_value_clean(rec[FLD_UIDL])};
}

std::string line_of(const owed_dele& e) { return e.host + "\t" + e.user + "\t" + e.id + "\n"; }

// journal_read - the whole entries of the journal
std::vector<owed_dele> journal_read()
{
    std::vector<owed_dele> out;
    std::string text;
    if (!cache_read_file(journal_path(), text)) return out;
    size_t pos = 0, nl;
    while ((nl = text.find('\n', pos)) != std::string::npos) {
        std::string_view line(text.data() + pos, nl - pos);
        pos = nl + 1;
        size_t a = line.find('\t'), b = a == std::string_view::npos ? a : line.find('\t', a + 1);
        if (b == std::string_view::npos) continue;
        out.push_back({std::string(line.substr(0, a)), std::string(line.substr(a + 1, b - a - 1)),
                       std::string(line.substr(b + 1))});
    }
    return out;
}

// journal_keep - the journal rewritten without the entries `drop` selects
template <class Fn>
void journal_keep_if_not(Fn drop)
{
    std::vector<owed_dele> all = journal_read();
    std::string text;
    bool changed = false;
    for (const owed_dele& e : all) {
        if (drop(e)) changed = true;
        else text += line_of(e);
    }
    if (!changed) return;
    if (text.empty()) {
        if (::unlink(journal_path().c_str()) != 0 && errno != ENOENT)
            emsg_debug("dele.jnl not removed: %s", std::strerror(errno));
        return;
    }
    replace_spec spec;
    if (file_replace(journal_path(), text, spec) != REPLACE_DONE)
        emsg_debug("dele.jnl not rewritten: %s", std::strerror(errno));
}

// identifies_one - an identifier the fetch can find one message by
bool identifies_one(const std::string& id) { return !id.empty() && id != NO_UIDL && id != BAD_UIDL; }

}  // namespace

// dele_journal_add - the record's server copy is to go: written down first
bool dele_journal_add(const fld_record& rec)
{
    owed_dele e = entry_of(rec);
    if (user_info.read_only || e.host.empty() || !identifies_one(e.id)) return false;
    for (const owed_dele& had : journal_read())
        if (had == e) return true;
    if (file_append(journal_path(), line_of(e), 0600, O_NOFOLLOW)) return true;
    emsg_debug("dele.jnl: cannot note the deletion of %s: %s", e.id.c_str(), std::strerror(errno));
    return false;
}

// dele_journal_sent - the record's DELE went out on the open session
void dele_journal_sent(const fld_record& rec)
{
    owed_dele e = entry_of(rec);
    for (const owed_dele& had : dele_journal_state.sent)
        if (had == e) return;
    dele_journal_state.sent.push_back(e);
}

// dele_journal_commit - the QUIT was answered: what the session sent is done
void dele_journal_commit()
{
    std::vector<owed_dele> sent;
    sent.swap(dele_journal_state.sent);
    if (sent.empty() || user_info.read_only) return;
    journal_keep_if_not([&](const owed_dele& e) {
        for (const owed_dele& s : sent)
            if (s == e) return true;
        return false;
    });
}

// dele_journal_session_end - the session closed: nothing more of it commits
void dele_journal_session_end() { dele_journal_state.sent.clear(); }

// dele_journal_owed - the identifiers of one mailbox still to delete
std::vector<std::string> dele_journal_owed(const std::string& host, const std::string& user)
{
    std::vector<std::string> ids;
    std::string h = line_value_clean(host), u = line_value_clean(user);
    for (const owed_dele& e : journal_read())
        if (e.host == h && e.user == u) ids.push_back(e.id);
    return ids;
}

// dele_journal_forget - entries of one mailbox that need no DELE any more
void dele_journal_forget(const std::string& host, const std::string& user, const std::set<std::string>& ids)
{
    if (ids.empty() || user_info.read_only) return;
    std::string h = line_value_clean(host), u = line_value_clean(user);
    journal_keep_if_not([&](const owed_dele& e) { return e.host == h && e.user == u && ids.count(e.id); });
}

// dele_journal_reset - no session has sent anything
void dele_journal_reset() { dele_journal_state = dele_journal_rec{}; }
