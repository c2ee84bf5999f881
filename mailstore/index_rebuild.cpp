// index_rebuild.cpp - a folder's index made again from its message files
//
// rebuild_index(n) reads the header lines of every "m_<id>.dat" of the
// folder (at most REBUILD_FILES_MAX), builds a record for each as the fetch
// does, removes headers-only stubs (their body is still on the server, so
// the next fetch brings the message again), raises the user's `nextid`
// above every file found, and writes the index.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "framework/framework.h"
#include "framework/lib/io.h"
#include "mailstore/cache_io.h"
#include "mailstore/folder_cmds.h"
#include "mailstore/folder_index.h"
#include "mailstore/pop_session.h"
#include "mailstore/user_identity.h"
#include "mailstore/user_record.h"

namespace {

// Longest header line the rebuild examines.
constexpr size_t REBUILD_LINE_MAX = 510;

// rebuild_headers - the header lines of a message file into a record;
// false for a headers-only stub
bool rebuild_headers(const std::string& text, fld_record& rec)
{
    fld_header_state st;
    size_t pos = 0;
    const size_t flen = std::strlen(STUB_FLAGS_HEADER);
    std::string flags;
    std::string_view line;
    while (next_line(text, pos, line)) {
        size_t cr = line.find('\r');
        if (cr != std::string_view::npos) line = line.substr(0, cr);
        if (line.size() > REBUILD_LINE_MAX) line = line.substr(0, REBUILD_LINE_MAX);
        if (line.compare(0, flen, STUB_FLAGS_HEADER) == 0) {
            if (line.find("rbody,") != std::string_view::npos) return false;
            flags = std::string(line.substr(std::min(line.size(), flen + 1)));
            emsg_debug("rebuild_index: Using fendra_flags found in msg = %s\n", flags.c_str());
            continue;
        }
        if (!fld_header_take(rec, line, st)) break;
    }
    rec[FLD_FLAGS] = flags;
    return true;
}

// rebuild_complete - the fields a message file does not carry
void rebuild_complete(fld_record& rec, const std::string& name, const std::string& text)
{
    rec[FLD_ID] = std::to_string(std::atoll(name.c_str() + 2));
    rec[FLD_BYTES] = std::to_string(text.size());
    long lines = 0;
    for (char c : text) lines += c == '\n';
    if (!text.empty() && text.back() != '\n') lines++;
    rec[FLD_LINES] = std::to_string(lines);
    rec[FLD_UIDL] = !rec[FLD_MSGID].empty() ? rec[FLD_MSGID] : !rec[FLD_DATE].empty() ? rec[FLD_DATE] : rec[FLD_ID];
    if (rec[FLD_SUBJECT].empty()) rec[FLD_SUBJECT] = lang_get("(no subject)");
    if (rec[FLD_MSGID].empty()) rec[FLD_MSGID] = rec[FLD_UIDL];
    if (rec[FLD_REMOTE].empty()) fld_remote_set(rec, false);
    int cur = user_info.pop_cur;
    rec[FLD_POPHOST] = user_info.pophosts[cur].host.value_or("");
    rec[FLD_POPUSER] = user_info.pophosts[cur].user;
    rec[FLD_POP_PORT] = pophost_port_str(cur);
}

}  // namespace

// rebuild_index - the index of a folder from its message files
long long rebuild_index(int folder)
{
    fld_index_free(fld_index);
    fld_index_folder = folder;
    const std::string dir = fld_file_path(folder, "");
    std::vector<std::string> names;
    dir_wild_list(dir, "m_*.dat", names, REBUILD_NAMES_MAX);
    emsg_debug("Create new index for folder %d %d files\n", folder, (int)names.size());
    long long total = 0;
    int done = 0;
    std::vector<std::string> stubs;
    for (const std::string& name : names) {
        if (done >= REBUILD_FILES_MAX) break;
        std::string lower = name;
        lower_text(lower);
        if (lower.find(".dat") == std::string::npos || lower.rfind("m_", 0) != 0) continue;
        const std::string path = fld_file_path(folder, name);
        std::string text;
        if (!cache_read_file(path, text)) {
            emsg_debug("Can't open %s\n", path.c_str());
            continue;
        }
        done++;
        emsg_debug("Processing file %s\n", name.c_str());
        // ids stay above every file met, a removed stub's too
        long long id = std::atoll(name.c_str() + 2);
        if (id >= user_info.nextid) {
            user_info.nextid = id + 1;
            user_info.changed = 1;
        }
        fld_record rec;
        if (!rebuild_headers(text, rec)) {
            // removed only once the new index is written: the old one may
            // still name it
            emsg_debug("rebuild_index: rbody msg delete and skip\n");
            stubs.push_back(path);
            continue;
        }
        rebuild_complete(rec, name, text);
        if (fld_index_add(fld_index, rec) < 0) break;
        total += (long long)text.size();
    }
    std::vector<int> errs;
    fld_index_commit(folder, stubs, errs);
    return total;
}
