// mail_fetch.h - new mail into the inbox, and the cache's emptying
//
// The inbox (folder 0) is the cache of the user's POP mailboxes.
//   do_list()               the list command: fetches when the request asks
//                           for new mail (`checknew`, not read-only, not
//                           sooner than `fetch_min` after the last fetch),
//                           then shows the list page
//   pop_read()              the fetch on the open session: TOP headers in
//                           bursts of `stream_max`, accept/reject/child
//                           decision, index lines, bodies, reconciliation;
//                           the index is written before the session ends.
//                           A session whose listing the inbox already holds,
//                           with nothing to settle, reads no record whole
//                           and leaves the index as it is
//   pop_fetch_bodies()      bodies (or headers-only stubs) of the records
//                           flagged "new," of the current pophost
//   newmail_sync()          cache and server reconciled; 1 when the index
//                           changed. Only records checked against the listing
//                           of this session are removed; their files go
//                           when the fetch has written the index without them
//   pop_read_rbody(pos)     the body of a headers-only record of the loaded
//                           index, into that record's own file (a copy in
//                           another folder gets it there, and the server copy
//                           stays the inbox record's); 1 or 0
//   fld_body_to_fetch(pos)  record pos of the loaded index has no body in
//                           the cache yet: a headers-only stub ("rbody,"),
//                           or the line of a fetch that ended before it
//                           wrote the file; its readers fetch it first
//   pop_reject_dele(rec, n) a rejected message deleted on the server
//   msg_mark_fwd_parent(rec) a child account's message marked for the parent
//   msg_from_parent_or_self(rec) / addr_list_match(list, rec)  sender tests
//   pophost_find(host, user) the first pophost entry of both, -1 if none
//   empty_newmail(quiet)    cached copies of inbox mail still on a server
//                           removed; the count
//   empty_remote_newmail(force, purge)  the same for the current pophost
//                           (every pophost when forced)
//   fld_empty_trash(quiet)  every message of the trash removed; the count
// Every clean-up rewrites the index first and removes the files only after
// the rewrite worked: a failed rewrite or a stopped request leaves at most a
// file without its line, never a line without its file.
//   fetch_state             the request's notice and counts
// The request commands rebuild_indexes, empty_trash, empty, addfrom and
// addfroma are registered by mail_fetch_register().
#pragma once

#include <string>
#include <string_view>

#include "mailstore/folder_index.h"
#include "mailstore/user_record.h"

// Messages of the listing the fetch reads at most.
constexpr int FETCH_MSGS_MAX = 4999;
// TOP commands a burst holds at most.
constexpr int STREAM_MAX_LIMIT = 100;

// Results of the fetch in this request.
struct fetch_state_rec {
    std::string info_msg;    // the latest notice (I5 .. I11)
    int nrej = 0;            // rejected in this fetch
    int nnew = 0;            // accepted in the last fetch
    bool checknew = false;   // the request asks for new mail
};
extern fetch_state_rec fetch_state;

int do_list();
void pop_read();
void pop_fetch_bodies();
int newmail_sync();
int pop_read_rbody(int pos);
bool fld_body_to_fetch(int pos);
int pop_reject_dele(const fld_record& rec, int msgno);
long long msg_mark_fwd_parent(fld_record& rec);
int msg_from_parent_or_self(const fld_record& rec);
int addr_list_match(const text_list& list, const fld_record& rec);
int pophost_find(std::string_view host, std::string_view user);
int empty_newmail(bool quiet = false);
int empty_remote_newmail(bool force, bool purge);
int fld_empty_trash(bool quiet = false);

int cmd_rebuild_indexes(int variant);
int cmd_trash_page(int variant);
int cmd_empty(int variant);
int cmd_addfrom(int variant);
int cmd_addfroma(int variant);
void mail_fetch_register();

// The fetch state back to that of a new request (tests).
void fetch_state_reset();
