// user_write.cpp - writing the user record back to user.dat
//
// user_write() writes only a changed record of a request that holds the
// lock. The new text goes to this process's own temporary file in the user
// directory (mode 0600), is flushed to disk, and is renamed over user.dat:
// at every moment user.dat holds either the old record or the new one, and
// any failure keeps the old file. A temporary file the record was read from
// (left by an interrupted rewrite) is removed once the new file is in
// place. With `no_rename` the record stays under "user_<pid>.dat" and the
// file it was read from is removed, as readers of that layout expect.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "framework/lib/io.h"
#include "framework/lib/pause.h"
#include "framework/output.h"
#include "framework/request.h"
#include "framework/settings.h"
#include "framework/text_html.h"
#include "mailstore/mailstore.h"

namespace {

// Tries to remove the file read (0.2 s apart) and to rename (0.1 s apart).
constexpr int REMOVE_TRIES = 9;
constexpr int RENAME_TRIES = 5;

// remove_read_file - step 10: the file the record came from, unless it is
// the one now holding the record
void remove_read_file(const std::string& keep1, const std::string& keep2)
{
    const std::string& old = user_info.read_path;
    if (old.empty() || old == keep1 || old == keep2) return;
    for (int i = 1; i <= REMOVE_TRIES; i++) {
        if (::unlink(old.c_str()) == 0 || errno == ENOENT) return;
        emsg_debug("Unable to remove old user data file %d %s\n", i, strerror(errno));
        if (i < REMOVE_TRIES) lib_pause_ms(200);
    }
}

// write_allowed - steps 2 to 4
int write_allowed()
{
    if (!user_info.changed) return 0;
    if (user_info.read_only) {
        emsg_debug("++ cmd=%s user_write called with changed true and read_only true", request_state.cmd.c_str());
        return 0;
    }
    const PophostEntry& e0 = user_info.pophosts[0];
    if (!e0.host) {
        emsg("%s", lang_get("E32: No pop host data so user.dat write aborted\n"));
        return 0;
    }
    if (e0.host->empty()) {
        emsg("%s", lang_get("E33: No pop host data so user.dat write aborted\n"));
        return 0;
    }
    if (user_info.folder_count == 0 && !ini_bool(INI_NO_TRASH)) {
        f_error("No folder information so user.dat write aborted for %s\n",
                user_info.user_id.c_str());
        return 0;
    }
    return 1;
}

// record_replace - steps 5 to 8 and 12: the record into a temporary file,
// on disk, then renamed over user.dat (with `no_rename`, kept under its
// own name); the old file stays on any failure
int record_replace(const std::string& tmp, const std::string& dat)
{
    if (log_word("user_rw")) emsg_debug("user_writeing %s", tmp.c_str());
    user_info.log_time = (long long)time(nullptr);
    int lines = 0;
    std::string text = user_record_text(&lines);
    replace_spec spec;
    spec.tmp = tmp;
    spec.rename = !ini_bool(INI_NO_RENAME);
    spec.rename_tries = RENAME_TRIES;
    int r = file_replace(dat, text, spec);
    if (r == REPLACE_NO_TEMP && errno == ENOENT) {
        dir_create_parents(tmp);
        r = file_replace(dat, text, spec);
    }
    switch (r) {
    case REPLACE_DONE:
        if (log_word("user_rw")) emsg_debug("user_write: cs=%d %s", lines, user_info.user_id.c_str());
        return 1;
    case REPLACE_NO_TEMP:
        f_error("User_write: Cannot wopen (%s) (%s)", dat.c_str(), strerror(errno));
        return 0;
    case REPLACE_RENAME_FAILED:
        emsg_debug("Failed to rename %s to %s", tmp.c_str(), dat.c_str());
        [[fallthrough]];
    default:
        f_error("user_write failed for %s Error=%s", user_info.user_id.c_str(), strerror(errno));
        return 0;
    }
}

}  // namespace

// user_write - the changed record of a locked request back into user.dat
int user_write()
{
    if (log_word("user_rw"))
        emsg_debug("user_write: c=%d  ro=%d %s", user_info.changed, (int)user_info.read_only,
                   user_info.user_id.c_str());
    if (!write_allowed()) return 0;
    std::string tmp = user_tmp_path(user_info.user_id);
    std::string dat = user_dat_path(user_info.user_id);
    if (!record_replace(tmp, dat)) return 0;
    user_info.changed = 0;
    if (ini_bool(INI_NO_RENAME)) {
        remove_read_file(tmp, tmp);
        user_info.read_path = tmp;
        return 1;
    }
    remove_read_file(dat, tmp);
    user_info.read_path = dat;
    return 1;
}
