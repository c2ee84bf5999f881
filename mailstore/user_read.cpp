// user_read.cpp - loading the user record from user.dat
//
// user_read() takes the user lock, then looks for the record: user.dat
// (retried, since a rewrite by another request may be between its steps),
// else the temporary file an interrupted rewrite left behind. A record
// whose line count differs from its checksum line is read again (three
// times user.dat, then twice a temporary file). Only a file that is truly
// missing (not one that could not be opened for another reason) counts as
// lost: it is moved aside as user.lost, and a login builds a new record
// from default.dat.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "framework/http_header.h"
#include "framework/lib/io.h"
#include "framework/lib/pause.h"
#include "framework/output.h"
#include "framework/request.h"
#include "framework/request_vars.h"
#include "framework/settings.h"
#include "framework/strutil.h"
#include "framework/text_html.h"
#include "mailstore/folder_cmds.h"
#include "mailstore/mailstore.h"
#include "mailstore/session_check.h"

namespace {

// Attempts to open user.dat, 0.1 s apart (one with `no_rename`).
constexpr int OPEN_TRIES = 4;
// Temporary files the fall-back search looks at.
constexpr int TEMP_LIST_MAX = 100;
// Reads of user.dat before the temporary file is tried, and the repeat
// count above which a checksum mismatch ends the read.
constexpr int DAT_READS = 3;
constexpr int REPEATS_MAX = 3;

struct read_pass {
    int r = 0;                 // repeat counter of the checksum test
    bool checksum_errors = false;
    int lost_folders = 0;      // first folder number without index.dat
    bool lost = false;
    std::string path;          // file read
    std::string last_tried;
    int lines = 0;
};

bool exists(const std::string& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

// open_user_dat - step 5.1: user.dat, retried while a rewrite may run
int open_user_dat(read_pass& p, int& err)
{
    std::string path = user_dat_path(user_info.user_id);
    p.last_tried = path;
    int tries = ini_bool(INI_NO_RENAME) ? 1 : OPEN_TRIES;
    for (int i = 0; i < tries; i++) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            p.path = path;
            return fd;
        }
        err = errno;
        if (i + 1 < tries) {
            emsg_debug("Couldn't open %s %s trying sleep .1\n", path.c_str(), strerror(err));
            lib_pause_ms(100);
        }
    }
    emsg_debug("Could not open %s %s\n", path.c_str(), strerror(err));
    return -1;
}

// temp_whole - a temporary record its writer finished: whole lines, and
// the "checksum N" line that the writer puts last (the checksum test then
// judges the rest). What a killed writer left, cut before that line, is
// never taken for the record.
bool temp_whole(int fd)
{
    std::string text;
    if (read_whole(fd, text) != 1 || text.empty() || text.back() != '\n') return false;
    bool sum = text.starts_with("checksum ") || text.find("\nchecksum ") != std::string::npos;
    return sum && lseek(fd, 0, SEEK_SET) == 0;
}

// open_temp - step 5.2: the temporary file a rewrite left in the directory
int open_temp(read_pass& p)
{
    std::string dir = user_dir_path(user_info.user_id);
    std::vector<std::string> names;
    if (!exists(dir)) return -1;  // a new user: nothing to list
    bool renames = !ini_bool(INI_NO_RENAME);
    dir_wild_list(dir, renames ? "user_*.tmp" : "user_*.dat", names, TEMP_LIST_MAX);
    if (names.empty()) return -1;
    std::string path = dir + "/" + names.back();
    p.last_tried = path;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && renames && !temp_whole(fd)) {
        emsg_debug("Unfinished temporary record %s not read", path.c_str());
        ::close(fd);
        return -1;
    }
    if (fd < 0) {
        emsg_debug("Can't open %s Error: %s", path.c_str(), strerror(errno));
        return -1;
    }
    p.path = path;
    return fd;
}

// move_aside - the record last tried kept as user.lost with a mark line;
// a request without the user lock changes no file of the user
void move_aside(const read_pass& p, const char* mark)
{
    if (user_info.read_only) return;
    std::string lost = user_file_path("user.lost");
    ::rename(p.last_tried.c_str(), lost.c_str());
    file_append(lost, mark, 0600, O_NOFOLLOW);
}

// record_lost - steps 5.3 and 5.4; 1 when a new record is to be built
int record_lost(int may_create, read_pass& p)
{
    const std::string& url = request_state.cgi_url;
    if (!may_create) {
        if (request_state.wml_mode)
            f_error("User settings lost please let system administrator know. You will have to "
                    "<a href=\"%s\">login</a> again to create new settings.", url.c_str());
        else
            f_error("User settings lost please let system administrator know. You will have to "
                    "<a target=\"_top\" href=\"%s\">login</a> again to create new settings.", url.c_str());
        move_aside(p, "has_checksum 00\n");
        return 0;
    }
    if (exists(fld_file_path(0, "index.dat"))) {
        move_aside(p, "has_checksum 0\n");
        const std::string& path = p.last_tried;
        if (p.checksum_errors)
            f_error("User settings corrupt, {%s} renamed user.lost, creating new settings. "
                    "Please let system administrator know.", path.c_str());
        else
            f_error("User settings lost {%s} renamed user_lost, creating new settings. "
                    "Please let system administrator know.", path.c_str());
        p.lost = true;
        p.lost_folders = 1;
        while (p.lost_folders < FOLDERS_MAX && exists(fld_file_path(p.lost_folders, "index.dat")))
            p.lost_folders++;
    }
    return 1;
}

std::string replace_all(std::string s, std::string_view what, std::string_view with)
{
    for (size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += with.size())
        s.replace(at, what.size(), with);
    return s;
}

// apply_lines - step 6: every line of a record file applied; 0 on a read error
int apply_lines(int fd, read_pass& p)
{
    for (PophostEntry& e : user_info.pophosts) e.del = ini_bool(INI_POP_DELETE_DEFAULT);
    std::string text;
    int ok = read_whole(fd, text);
    int err = errno;
    ::close(fd);
    std::string login = user_strip_host(user_info.user_id);
    p.lines = 0;
    std::string_view line;
    for (size_t at = 0; next_line(text, at, line);) {
        p.lines++;
        std::string fixed;
        if (user_info.new_user && line.find("%%user%%") != std::string_view::npos) {
            fixed = replace_all(std::string(line), "%%user%%", login);
            line = fixed;
        }
        size_t blank = line.find(' ');
        if (blank == std::string_view::npos || blank + 1 >= line.size()) continue;
        user_line_apply(line.substr(0, blank), line.substr(blank + 1));
    }
    errno = err;
    return ok;
}

// new_record - step 5.5: a record built from default.dat
int new_record(read_pass& p)
{
    std::string path = default_user_path();
    emsg_debug("New user, reading default user settings (%s)\n", path.c_str());
    user_info.v_inline = user_info.autoadd = user_info.autoadda = 1;
    if (ini_bool(INI_NO_NEW_USERS)) {
        f_error("%s", lang_get("Sorry, new account creation has been disabled (no_new_users true set)."));
        return 0;
    }
    user_info.new_user = true;
    p.path.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        emsg_debug(lang_get("Could not open default user file %s %s\n"), path.c_str(), strerror(errno));
        return 1;
    }
    if (!apply_lines(fd, p)) emsg_debug("Error reading user.dat");
    return 1;
}

// checksum_bad - step 8: the line count differs from the checksum line
bool checksum_bad(const read_pass& p)
{
    return !user_info.new_user && !ini_bool(INI_NO_CHECKSUM) && user_info.has_checksum != 0 &&
           p.lines != user_info.checksum_read;
}

// find_and_read - steps 5 to 8; 1 with the record filled
int find_and_read(int may_create, read_pass& p)
{
    const UserInfo before = user_info;
    for (;;) {
        int err = ENOENT, fd = -1;
        if (p.r < DAT_READS) fd = open_user_dat(p, err);
        if (fd < 0 && err != ENOENT) {
            f_error("Error while reading user.dat file %s Error=%s",
                    user_dat_path(user_info.user_id).c_str(), strerror(err));
            return 0;
        }
        if (fd < 0) fd = open_temp(p);
        if (fd < 0) {
            user_info = before;
            return record_lost(may_create, p) && new_record(p);
        }
        if (log_word("user_rw")) emsg_debug("Reading file %s", p.path.c_str());
        if (!apply_lines(fd, p)) {
            int e = errno;
            f_error("Error while reading user.dat file %s Error=%s",
                    user_dat_path(user_info.user_id).c_str(), strerror(e));
            emsg_debug("Error reading user.dat");
            return 0;
        }
        if (log_word("user_rw"))
            emsg_debug("user.dat read for %s has_checksum=%d cs=%d cf %d", user_info.user_id.c_str(),
                       user_info.has_checksum, p.lines, user_info.checksum_read);
        if (!checksum_bad(p)) return 1;
        if (p.r > REPEATS_MAX) {
            f_error("read %s %d fails aborting", p.path.c_str(), p.r);
            return 0;
        }
        p.r++;
        p.checksum_errors = true;
        emsg_debug("read %s checksum error %d != %d retry in 1 sec", p.path.c_str(), p.lines,
                   user_info.checksum_read);
        user_info = before;
        lib_pause_ms(1000);
    }
}

// folder_named - a folder of that name, made at the end when none has it
int folder_named(const std::string& name)
{
    int n = fld_find_by_name(name);
    if (n >= 0) return n;
    Add_folder(std::to_string(user_info.folder_count) + " " + name);
    return fld_find_by_name(name);
}

// default_folders - step 9: inbox, trash and copies always exist
void default_folders(const read_pass& p)
{
    static const int fixed[3] = {INI_NEW_MAIL_NAME, INI_WASTE_NAME, INI_COPY_NAME};
    if (user_info.folder_count > 2)
        for (int n = 0; n < 3; n++) {
            const std::string& name = ini_get(fixed[n]);
            if (!name.empty() && fld_find_by_name(name) < 0) Add_folder(std::to_string(n) + " " + name);
        }
    if (user_info.folder_count == 0) Add_folder("0 " + ini_str(INI_NEW_MAIL_NAME));
    user_info.trash_name = ini_str(INI_WASTE_NAME);
    user_info.trash_num = folder_named(user_info.trash_name);
    user_info.copies_name = ini_str(INI_COPY_NAME);
    user_info.copies_num = folder_named(user_info.copies_name);
    if (!p.lost) return;
    for (int n = 1; n < p.lost_folders; n++)
        if (n == user_info.folder_count &&
            !Add_folder(std::to_string(n) + " folder " + std::to_string(n + 1)))
            break;
}

// owner_check - the record belongs to the identity of the request: names
// such as "john.doe" and "john_doe" share one directory name, so the record
// keeps the identity it was made for and refuses every other one. A record
// written before that was kept is known by its first POP user, the login
// name, and takes the identity at its next write.
int owner_check()
{
    std::string want = user_dir_owner(user_info.user_id);
    const std::string& have = user_info.owner_id;
    const std::string& pop_user = user_info.pophosts[0].user;
    bool ok = user_info.new_user || dir_owner_matches(have, pop_user, want);
    if (ok) {
        user_info.owner_id = want;
        return 1;
    }
    emsg_debug("Identity %s refused: its directory belongs to %s", user_info.user_id.c_str(),
               have.empty() ? (pop_user + "@...").c_str() : have.c_str());
    f_error(lang_get("Sorry, %s cannot be used here: its mail store belongs to another user "
                     "name. Please let system administrator know.\n"),
            user_info.user_id.c_str());
    return 0;
}

// read_finish - steps 9 to 14 once the lines are in
int read_finish(int login_read, const read_pass& p)
{
    if (!owner_check()) return 0;
    default_folders(p);
    if (!user_info.quota_set) user_info.disk_quota = ini_int(INI_DEFAULT_QUOTA);
    if (!user_info.dkbytes_set) user_info.max_download_kbytes = ini_int(INI_DEFAULT_MAX_DKBYTES);
    if (!user_info.dmsgs_set) user_info.max_download_msgs = ini_int(INI_DEFAULT_MAX_DMSGS);
    user_info.changed += uvars_clear() + uvars_from_form() + uvars_from_query();
    std::string name, value;
    for (int i = 0; i < form_count(); i++)
        if (form_get_at(i, name, value)) user_var_note(name);
    const std::string& lang = ini_get(INI_LANGUAGE_FILE);
    if (!lang.empty()) lang_read(tpl_file_path(lang));
    text_view.eight_bit = user_info.eight_bit != 0;
    text_view.asis = user_info.v_asis != 0;
    text_view.font = user_info.v_font != 0;
    if (login_read) user_info.gutokc = 0;
    else if (!utokc_check()) return 0;
    user_info.read_done = true;
    request_state.no_store = true;  // the pages that follow show the user's mail
    user_info.read_path = user_info.new_user ? "" : p.path;
    // A move that a killed (or failed) request left half done is finished
    // before this request looks at any folder.
    if (!user_info.new_user) fld_move_replay();
    return 1;
}

}  // namespace

// user_read - the user record of the identity, loaded once per request
int user_read(int may_create, int login_read)
{
    if (user_info.read_done) return 1;
    if (!user_dir_safe(user_info.user_id)) {
        user_info.changed = 0;
        return user_id_refuse(user_info.user_id);
    }
    user_info.body_limit = ini_int(INI_BODY_LIMIT);
    if (user_info.body_limit && log_word("body_limit"))
        emsg_debug("body_limit set from ini file to %d", (int)user_info.body_limit);
    user_info.quota_set = user_info.dkbytes_set = user_info.dmsgs_set = false;
    if (!user_lock(request_state.cmd) && !user_info.read_only) {
        emsg_debug("++ Failed to get lock for %s cmd %s", user_info.user_id.c_str(), request_state.cmd.c_str());
        f_error("%s", user_lock_refusal().c_str());
        user_info.changed = 0;
        return 0;
    }
    if (log_word("user_rw")) emsg_debug("starting user_read %s", user_info.user_id.c_str());
    read_pass p;
    if (!find_and_read(may_create, p) || !read_finish(login_read, p)) {
        user_info.changed = 0;
        return 0;
    }
    return 1;
}
