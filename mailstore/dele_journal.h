// dele_journal.h - server deletions that no QUIT has committed yet
//
// A message leaves the inbox (moved, deleted, filed by a rule, resent to a
// child or a parent) while the POP session that deletes its server copy is
// still open, and the server drops it only at that session's QUIT. A
// process that ends before (killed, or the session broke) would leave the
// server copy, and the next fetch would take it for new mail. So the
// message's server identity goes into the user's journal "dele.jnl" (a
// line of host, POP user and identifier, tab-separated) before its line
// leaves the inbox; the QUIT that commits its DELE takes it out again, and
// the next fetch from that mailbox sends the DELE once more for a message
// still listed there and no longer in the inbox.
//   dele_journal_add(rec)       the record's server copy is to go; false
//                               when it could not be written down (an
//                               identifier that names no single message,
//                               a read-only request, a write error)
//   dele_journal_sent(rec)      its DELE went out on the open session
//   dele_journal_commit()       the open session's QUIT was answered: the
//                               deletions sent on it are done
//   dele_journal_session_end()  the session ended (its uncommitted
//                               deletions stay in the journal)
//   dele_journal_owed(host, user)  the identifiers still to delete there
//   dele_journal_forget(host, user, ids)  these need no DELE any more
#pragma once

#include <set>
#include <string>
#include <vector>

#include "mailstore/folder_index.h"

bool dele_journal_add(const fld_record& rec);
void dele_journal_sent(const fld_record& rec);
void dele_journal_commit();
void dele_journal_session_end();
std::vector<std::string> dele_journal_owed(const std::string& host, const std::string& user);
void dele_journal_forget(const std::string& host, const std::string& user, const std::set<std::string>& ids);
// Nothing sent on a session yet (tests, a new request).
void dele_journal_reset();
