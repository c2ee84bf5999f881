// folder_index.h - the folder index: one record per cached message
//
// Every folder directory holds index.dat, one line per message: 23 values
// (24 with `extended_index`; an appended line always 24), each followed by a
// tab, then a line feed. One folder's index is loaded at a time into
// `fld_index`; records are addressed by their position in it.
//   fld_index_read(n)        loads folder n (rebuilt from the message files
//                            when index.dat is gone); 1, or 0 with a user
//                            error. A read-only request never rebuilds or
//                            creates an index.
//   fld_index_write(n)       rewrites index.dat of folder n from the loaded
//                            index (unique temporary file renamed over it;
//                            on failure the old file stays and the temporary
//                            is kept); records flagged "deleted," are dropped
//   fld_index_append(rec)    appends one line (all 24 values) and the record;
//                            the new `_id`, or -1 for a duplicate (then the
//                            stored ones get "rkeep,"), a full index (E34,
//                            nothing written) or a file error (E35);
//                            `file_make(id)`, when given, makes the message
//                            file of the chosen id before the line is
//                            written (no line without its file): when it
//                            fails nothing is appended
//   fld_index_add(ix, rec)   adds a record in memory; its position, -1 when
//                            the index holds FLD_RECORDS_MAX already
//   fld_index_sort(ix, col) / fld_index_is_sorted(ix, col)   by a field
//                            name or "datetime"; "-" in front: ascending
//   fld_index_find_id, fld_index_rec*, fld_index_count, fld_index_unread
//                            lookups; a record is parsed from its line when
//                            first asked for (fld_index_rec), the others
//                            answer from the one pass over the file
//   fld_index_peek(pos, head) the first FLD_PARTS_MIN values of a record
//                            without parsing it: views of its line while it
//                            is unparsed (valid until the index is read
//                            again), else of its values
// The read makes one pass over index.dat (or, for a large folder, takes
// what a pass found from the folder's side file "index.pos", used only
// while it matches the index file it was made from), keeps the file open
// and parses no record until one is asked for.
//   fld_index_mark_deleted / fld_index_delete / fld_index_mark_rkeep
//   fld_index_save / fld_index_restore   one saved second index
//   fld_stats(n, counts)     counts of a folder without loading it
//   fld_clear_unseen()       "unseen," off every loaded record
//   flag_add / flag_remove / flagnum_set / flagnum_clear   the flag words
//   fld_header_take(rec, line, st)  one header line into the fields named
//                            like headers (the fetch and the rebuild)
//   fld_folder_ok(n)         a folder number a request may name
//   dir_create(path)         one directory, mode 0700
//   msg_file_path(n, id)     the message file "m_<id>.dat" of folder n
//   rebuild_index(n)         folder n's index made again from its message
//                            files (headers-only stubs are removed), loaded
//                            and written; the bytes of the files indexed
// A field value that is empty counts as missing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Values of a record.
constexpr int FLD_FIELDS = 24;
// Values a rewritten line carries without `extended_index`.
constexpr int FLD_FIELDS_SHORT = 23;
// Record slots of an index; appends stop 3 short of it.
constexpr int FLD_CAPACITY = 10000;
constexpr int FLD_RECORDS_MAX = FLD_CAPACITY - 3;
// A line of fewer parts is skipped; one of more is cut there (E40).
constexpr int FLD_PARTS_MIN = 14;
constexpr int FLD_PARTS_MAX = 85;
// Longest header value the index keeps.
constexpr size_t FLD_VALUE_MAX = 511;
// Longest flags text flag_add keeps.
constexpr size_t FLAGS_MAX = 509;
// The inbox, also the cache of the POP mailboxes.
constexpr int FLD_INBOX = 0;
// Message files the index rebuild reads at most, and names it lists.
constexpr int REBUILD_FILES_MAX = 5000;
constexpr int REBUILD_NAMES_MAX = 100000;
// The header line of a headers-only stub, and the harmless name such a
// line of an incoming message is stored under.
constexpr const char* STUB_FLAGS_HEADER = "Fendra_flags:";
constexpr const char* STUB_FLAGS_RENAMED = "X-Received-Fendra_flags:";
// The identifier of a message its server gave none for.
constexpr const char* NO_UIDL = "NO_UIDL_UPGRADE_POP_SERVER";

enum fld_field {
    FLD_ID = 0,
    FLD_UIDL = 1,
    FLD_FLAGS = 2,
    FLD_MSGID = 3,
    FLD_SUBJECT = 4,
    FLD_FROM = 5,
    FLD_LINES = 6,
    FLD_TO = 7,
    FLD_DATE = 8,
    FLD_CC = 9,
    FLD_PRIORITY = 10,
    FLD_POPHOST = 11,
    FLD_REMOTE = 12,
    FLD_POPUSER = 13,
    FLD_BYTES = 14,
    FLD_CTYPE = 15,
    FLD_CDISP = 16,
    FLD_SENDER = 17,
    FLD_REPLY_TO = 18,
    FLD_HBFLAGS = 19,
    FLD_RESENT_FROM = 20,
    FLD_CHILD_TO = 21,
    FLD_POP_PORT = 22,
    FLD_STATUS = 23
};

// The field names, also the sort columns and the header names they take.
extern const char* const fld_names[FLD_FIELDS];

// A record or a field array outside the index.
using fld_record = std::array<std::string, FLD_FIELDS>;

struct fld_source;

// One record of an index: parsed, or still a line of the file it was read
// from (parsed when first asked for; a list page parses only its rows).
struct fld_slot {
    std::unique_ptr<fld_record> rec;  // null: not parsed yet
    uint64_t off = 0;                 // its line in the source file
    uint32_t len = 0;
    bool unread = false;              // the line's flags lack "read,"
    long long id = 0;                 // the line's `_id` as a number
};

struct fld_index_t {
    std::vector<fld_slot> recs;
    // the open index file that unparsed records come from, and what its
    // one pass found (the order it stands in)
    std::shared_ptr<fld_source> src;
    bool allocated = false;  // set up on the first record
    // message-id -> positions, built on demand for the duplicate test
    std::unordered_multimap<std::string, int> by_msgid;
    bool by_msgid_ok = false;
    long long max_id = 0;    // highest `_id` read or appended
};

// The loaded index and the folder it belongs to (appends go there).
extern fld_index_t fld_index;
extern int fld_index_folder;

// Counts of fld_stats.
struct fld_counts {
    int records = 0, unseen = 0, unread = 0;
    long long kbytes = 0;
};

// Where a run of header lines stands for fld_header_take.
struct fld_header_state {
    int last = -1;           // field the previous line filled, -1 none
    bool body = false;       // the empty line was met
};

void fld_rec_clear(fld_record& rec);
std::string& fld_value_clean(std::string& value);

int fld_index_read(int folder);
int fld_index_write(int folder);
long long fld_index_append(fld_record& rec, const std::function<bool(long long)>& file_make = {});
int fld_index_add(fld_index_t& ix, const fld_record& rec);
void fld_index_sort(fld_index_t& ix, std::string_view column);
int fld_index_is_sorted(fld_index_t& ix, std::string_view column);
int fld_index_find_id(long long id);
int fld_index_count();
fld_record& fld_index_rec(int pos);
using fld_head = std::array<std::string_view, FLD_PARTS_MIN>;
void fld_index_peek(int pos, fld_head& head);
long long fld_index_rec_id(int pos);
int fld_index_rec_remote(int pos);
const std::string& fld_index_rec_uidl(int pos);
const std::string& fld_index_rec_pophost(int pos);
const std::string& fld_index_rec_popuser(int pos);
int fld_index_mark_deleted(int pos);
int fld_index_delete(int pos);
void fld_index_mark_rkeep(const fld_record& rec);
void fld_index_save();
void fld_index_restore();
void fld_index_free(fld_index_t& ix);
int fld_stats(int folder, fld_counts& counts);
// fld_index_unread - records of the loaded index without "read,"
long fld_index_unread();
int fld_clear_unseen();

// fld_remote_set - `_remote` "1" (a copy stays on the POP server) or "0"
void fld_remote_set(fld_record& rec, bool remote);
void flag_add(std::string& flags, std::string_view word);
int flag_remove(std::string& flags, std::string_view word);
bool flag_has(const std::string& flags, std::string_view word);
void flagnum_set(std::string& value, long bits);
void flagnum_clear(std::string& value, bool all);

int fld_header_take(fld_record& rec, std::string_view line, fld_header_state& st);
bool fld_folder_ok(int folder);
int dir_create(const std::string& path);
std::string msg_file_path(int folder, long long id);
long long rebuild_index(int folder);

// The index module back to the state of a new process (tests).
void fld_index_reset();
