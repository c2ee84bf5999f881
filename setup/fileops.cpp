// fileops.cpp - the wizard's file operations
//
// See fileops.h. Copies read the source in blocks and write a temporary
// created exclusively in the target's directory; mode and owner are set on
// its descriptor before it is renamed over the target.
#include "setup/fileops.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "setup/wfile.h"
#include "setup/wizard.h"
#include "setup/wlog.h"
#include "setup/wstr.h"

file_owner_state wiz_owner;

namespace {

// Copy block size.
constexpr size_t COPY_BLOCK = 1000;
// Longest owner name asked for.
constexpr size_t OWNER_NAME_MAX = 99;

const std::string DASHES(79, '-');

// How a copied file is owned.
enum file_kind {
    FILE_BY_DIR,   // as the directory it lands in: the web server's user's
                   // (0660) in a directory of theirs, else root's (0644)
    FILE_PROGRAM,  // root's, 0755: nobody else may change what runs
    FILE_PRIVATE,  // root's, 0600: the wizard's own records
};

// same_at - whether a name of an open directory is the file a path names
bool same_at(const char* source, int dirfd, const char* name)
{
    struct stat x, y;
    if (stat(source, &x) != 0 || fstatat(dirfd, name, &y, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// owner_of_new - the owner and mode of a file or directory made in dirfd
void owner_of_new(int dirfd, bool directory, uid_t& uid, gid_t& gid, mode_t& mode)
{
    struct stat d;
    if (fstat(dirfd, &d) == 0 && d.st_uid != 0) {
        uid = d.st_uid;
        gid = d.st_gid;
        mode = directory ? 0770 : 0660;
    } else {
        uid = 0;
        gid = 0;
        mode = directory ? 0755 : 0644;
    }
}

// same_content - whether a name of a directory holds what a descriptor
// holds (a link or anything but a plain file differs)
bool same_content(int in, int dirfd, const std::string& name)
{
    fd_owner there(openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    std::string a, b;
    struct stat st;
    if (!there || fstat(there.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    bool ok = read_whole(in, a) && read_whole(there.get(), b) && a == b;
    lseek(in, 0, SEEK_SET);
    return ok;
}

// copy_file - the file step of a copy into an open directory: 1, or 0
// (reported)
int copy_file(const char* source, int dirfd, const std::string& target, file_kind kind,
              bool overwrite)
{
    int in = open(source, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        wiz_error("Can't copy %s: %s", source, strerror(errno));
        return 0;
    }
    std::string dir, name, temp;
    wfile_split(target, dir, name);
    struct stat st, tst;
    fstat(in, &st);
    if (!overwrite && fstatat(dirfd, name.c_str(), &tst, AT_SYMLINK_NOFOLLOW) == 0) {
        // Left as installed: an upgrade names it when it differs.
        if (!same_content(in, dirfd, name)) wiz.kept.push_back(target);
        close(in);
        return 1;
    }
    int out = wfile_temp_at(dirfd, name, temp);
    if (out < 0) {
        printf("\n%s\n", DASHES.c_str());
        wiz_error("Can't write to \"%s\": %s\n", target.c_str(), strerror(errno));
        close(in);
        return 0;
    }
    std::vector<char> block(COPY_BLOCK);
    ssize_t n;
    int ok = 1;
    while ((n = read(in, block.data(), block.size())) > 0)
        if (!write_all(out, std::string_view(block.data(), static_cast<size_t>(n)))) {
            ok = 0;
            break;
        }
    if (n < 0) ok = 0;
    int saved = errno;
    close(in);
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0600;
    // A private source (an answer file, a log) stays the wizard's.
    if (kind == FILE_PROGRAM) mode = 0755;
    else if (kind == FILE_BY_DIR && (st.st_mode & 077) != 0) owner_of_new(dirfd, false, uid, gid, mode);
    if (ok) ok = wfile_commit_at(dirfd, out, temp, name, mode, uid, gid);
    else {
        close(out);
        unlinkat(dirfd, temp.c_str(), 0);
    }
    if (!ok) {
        printf("\n%s\n", DASHES.c_str());
        wiz_error("Problem writing \"%s\": %s\n", target.c_str(), strerror(ok ? saved : errno));
        return 0;
    }
    // The wizard's own records are copied without a word.
    if (kind != FILE_PRIVATE) printf(".");
    return 1;
}

int copy_into(const char* source, int dirfd, const std::string& dir, bool overwrite);

// sub_open - a directory inside an open one, made when missing, owned as
// its parent says; never a planted link; -1 when it cannot be
int sub_open(int dirfd, const std::string& name)
{
    bool made = mkdirat(dirfd, name.c_str(), 0700) == 0;
    int fd = openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    uid_t uid;
    gid_t gid;
    mode_t mode;
    owner_of_new(dirfd, true, uid, gid, mode);
    if (fd >= 0 && fchown(fd, uid, gid) == 0 && fchmod(fd, mode) == 0) return fd;
    int saved = errno;
    if (fd >= 0) close(fd);
    if (made) unlinkat(dirfd, name.c_str(), AT_REMOVEDIR);
    errno = saved;
    return -1;
}

// copy_tree - the directory step of a copy: a directory of the same name
// made in the open target directory, never through a planted link
int copy_tree(const char* source, int dirfd, const std::string& target)
{
    std::string dir, name;
    wfile_split(target, dir, name);
    int fd = sub_open(dirfd, name);
    if (fd < 0) {
        wiz_error("\nError creating template set directory %s.\n", source);
        return 0;
    }
    wlog_debug("Find all files in [%s]", source);
    std::vector<std::string> names;
    wild_find_in(source, "*", names);
    for (const std::string& entry_name : names) {
        std::string entry = std::string(source) + "/" + entry_name;
        if (!copy_into(entry.c_str(), fd, target, true))
            wiz_error("Error copying %s->%s", entry.c_str(), target.c_str());
    }
    close(fd);
    return 1;
}

// copy_into - a file or a tree into an open directory (DoCopy's steps)
int copy_into(const char* source, int dirfd, const std::string& dir, bool overwrite)
{
    const char* base = path_last_part(source);
    if (strcmp(base, ".") == 0 || strcmp(base, "..") == 0) return 1;
    struct stat st;
    if (lstat(source, &st) != 0) {
        wiz_error("Can't copy %s: %s", source, strerror(errno));
        return 0;
    }
    std::string target = (dir + "/" + base).substr(0, WSTR_PATH_MAX);
    wlog_debug("DoCopy[%s]-[%s][%s]", source, target.c_str(), base);
    if (S_ISLNK(st.st_mode)) {
        wlog_info("Not copying symbolic link %s", source);
        return 1;
    }
    if (S_ISDIR(st.st_mode)) return copy_tree(source, dirfd, target);
    if (strcmp(source, target.c_str()) == 0 || same_at(source, dirfd, base)) return 0;
    return copy_file(source, dirfd, target, FILE_BY_DIR, overwrite);
}

// copy_named - one file to a full target path, as a kind of file
int copy_named(const char* source, const char* target, file_kind kind, bool overwrite)
{
    if (!source || !target) return 0;
    struct stat st;
    if (lstat(source, &st) == 0 && S_ISDIR(st.st_mode)) return 1;
    std::string dir, name;
    wfile_split(target, dir, name);
    fd_owner d(wfile_dir_open(dir.c_str()));
    if (!d) {
        printf("\n%s\n", DASHES.c_str());
        wiz_error("Can't write to \"%s\": %s\n", target, strerror(errno));
        return 0;
    }
    if (strcmp(source, target) == 0 || same_at(source, d.get(), name.c_str())) return 1;
    return copy_file(source, d.get(), target, kind, overwrite);
}

}  // namespace

// file_owner_reset - no owner chosen yet
void file_owner_reset()
{
    wiz_owner = file_owner_state{};
}

// make_dirs - a rooted directory with every missing parent; the parents it
// makes are root's and traversable, the directory gets the mode
int make_dirs(const char* path, mode_t mode)
{
    if (!path) return 0;
    std::string p = std::string(path).substr(0, WSTR_PATH_MAX);
    fd_owner there(wfile_dir_open(p.c_str()));
    if (there) {
        wlog_info("Can't create \"%s\": directory already exists.", p.c_str());
        return 1;
    }
    if (!path_is_rooted(p.c_str())) {
        wlog_error("Can't create \"%s\": no root supplied", p.c_str());
        return 0;
    }
    fd_owner made(wfile_dir_make(p.c_str(), mode, WFILE_KEEP_UID, WFILE_KEEP_GID));
    if (!made) {
        wlog_error("Can't create \"%s\": %s", p.c_str(), strerror(errno));
        return 0;
    }
    wlog_info("created directory \"%s\"", p.c_str());
    return 1;
}

// dir_made - a directory with its deliberate owner and mode: the web
// server's user's and closed to others, or root's and open to read
int dir_made(const std::string& path, dir_kind kind)
{
    if (!path_is_rooted(path.c_str())) {
        wlog_error("Can't create \"%s\": no root supplied", path.c_str());
        return 0;
    }
    bool web = kind == DIR_WEB;
    fd_owner fd(wfile_dir_make(path.c_str(), web ? 0770 : 0755, web ? wiz_owner.uid : 0,
                               web ? wiz_owner.gid : 0));
    if (!fd) {
        wiz_error("Can't create \"%s\": %s", path.c_str(), strerror(errno));
        return 0;
    }
    wlog_info("created directory \"%s\"", path.c_str());
    return 1;
}

namespace {

// config_value - the value after "key" (and "=") on a line of a file, quotes
// dropped; "" when no line has it
std::string config_value(const char* file, const char* key)
{
    FILE* f = wfile_open_read(file);
    if (!f) return "";
    std::string line, found;
    while (found.empty() && wfile_read_line(f, line)) {
        size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line.compare(at, strlen(key), key) != 0) continue;
        at += strlen(key);
        if (at < line.size() && !strchr(" \t=", line[at])) continue;
        at = line.find_first_not_of(" \t=\"'", at);
        if (at == std::string::npos) continue;
        size_t end = line.find_first_of(" \t\"'\r\n#", at);
        found = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    fclose(f);
    return found;
}

}  // namespace

// web_user_default - the user the web server runs as on this machine: the
// one its configuration names, else the system's usual web user, else
// "nobody"
std::string web_user_default()
{
    static const struct { const char* file; const char* key; } configs[] = {
        {"/etc/lighttpd/lighttpd.conf", "server.username"},
        {"/etc/apache2/envvars", "export APACHE_RUN_USER"},
        {"/etc/httpd/conf/httpd.conf", "User"},
    };
    for (const auto& c : configs) {
        std::string name = config_value(c.file, c.key);
        if (!name.empty() && bare_name(name.c_str()) && getpwnam(name.c_str())) return name;
    }
    for (const char* name : {"www-data", "www", "apache", "http"})
        if (getpwnam(name)) return name;
    return "nobody";
}

// ask_file_owner - the web server's user, asked until one that exists (and
// is not root, which would leave root's files to the web server) is named
int ask_file_owner()
{
    std::string name = wiz_owner.set ? wiz_owner.name : web_user_default();
    const passwd* pw = nullptr;
    for (;;) {
        name = ask_question(52, name.c_str());
        if (name.size() > OWNER_NAME_MAX) name.resize(OWNER_NAME_MAX);
        pw = getpwnam(name.c_str());
        if (pw && pw->pw_uid != 0) break;
        if (pw) printf("\nThe web server must not run as %s: name the user it runs as.\n", name.c_str());
        else printf("\nUser %s is not in the passwd file. \n", name.c_str());
        name = web_user_default();
    }
    wiz_owner.name = name;
    wiz_owner.uid = pw->pw_uid;
    wiz_owner.gid = pw->pw_gid;
    wiz_owner.set = true;
    return 1;
}

// get_file_owner - the user (and group) that will own the templates and
// the work area: the one answered, or asked now
int get_file_owner()
{
    return wiz_owner.set ? 1 : ask_file_owner();
}

// subdir_made - the last directory of a path made inside its (existing)
// parent, owned as the parent is: the web server's user's inside the
// templates, root's inside the images
int subdir_made(const std::string& path)
{
    std::string dir, name;
    wfile_split(path, dir, name);
    fd_owner d(wfile_dir_open(dir.c_str()));
    int fd = d ? sub_open(d.get(), name) : -1;
    if (fd < 0) {
        wiz_error("Can't create \"%s\": %s", path.c_str(), strerror(errno));
        return 0;
    }
    close(fd);
    return 1;
}

// DoCopy - a file or a whole directory tree into a target directory
int DoCopy(const char* source, const char* target_dir, bool overwrite)
{
    if (!source || !target_dir) return 0;
    fd_owner d(wfile_dir_open(target_dir));
    struct stat st;
    if (!d) {
        if (lstat(source, &st) != 0) {
            wiz_error("Can't copy %s: %s", source, strerror(errno));
            return 0;
        }
        printf("\n%s\n", DASHES.c_str());
        wiz_error("Can't write to \"%s\": %s\n", target_dir, strerror(errno));
        return 0;
    }
    return copy_into(source, d.get(), target_dir, overwrite);
}

// copy_private - a file of the wizard's own state (answers, log) into a
// directory: root's and 0600, so that nobody else can change what the
// next run reads
int copy_private(const char* source, const char* target_dir)
{
    if (!source || !target_dir) return 0;
    std::string target = std::string(target_dir) + "/" + path_last_part(source);
    std::string dir, name;
    wfile_split(target, dir, name);
    fd_owner d(wfile_dir_open(dir.c_str()));
    if (!d || same_at(source, d.get(), name.c_str())) return 0;
    return copy_file(source, d.get(), target, FILE_PRIVATE, true);
}

// copy_to_path - one file to a full target path (directories are passed over)
int copy_to_path(const char* source, const char* target, bool overwrite)
{
    return copy_named(source, target, FILE_BY_DIR, overwrite);
}

namespace {

// Programs among the names copy_matching and copy_dir_matching copy.
const char* const match_programs[] = {"fendra.cgi", "pelmora.cgi", "kalmist.cgi", "pksetup"};
const char* const dir_programs[] = {"fendra.cgi", "pelmora.cgi", "kalmist.cgi", "saronel.cgi",
                                    "pksetup"};

// one_of - whether a name is in a list
template <size_t N>
bool one_of(const char* const (&list)[N], const std::string& name)
{
    for (const char* p : list)
        if (name == p) return true;
    return false;
}

// listing_cut_failure - a listing that stopped at its limit fails the step
int listing_cut_failure(const char* where)
{
    if (!wiz.listing_cut) return 1;
    wiz_error("More than %d entries in %s: not all of them were handled", MAXWILD, where);
    return 0;
}

}  // namespace

// copy_program - a program into a directory, root's and 0755
int copy_program(const char* source, const char* target_dir, bool overwrite)
{
    if (!source || !target_dir) return 0;
    std::string target = std::string(target_dir) + "/" + path_last_part(source);
    return copy_program_to(source, target.c_str(), overwrite);
}

// copy_program_to - a program to a full target path: root's, 0755, so that
// nobody but root can change what root or the web server runs
int copy_program_to(const char* source, const char* target, bool overwrite)
{
    return copy_named(source, target, FILE_PROGRAM, overwrite);
}

namespace {

// copy_listed - listed entries of a directory ("" for the working one),
// those named in programs as programs
template <size_t N>
int copy_listed(const std::string& source_dir, const std::vector<std::string>& names,
                const char* const (&programs)[N], const char* target_dir, bool overwrite)
{
    int ok = listing_cut_failure(source_dir.empty() ? "." : source_dir.c_str());
    for (const std::string& name : names) {
        std::string source = source_dir.empty() ? name : source_dir + "/" + name;
        bool program = one_of(programs, name);
        if (program) wlog_info("Copying %s", name.c_str());
        if (!(program ? copy_program(source.c_str(), target_dir, overwrite)
                      : DoCopy(source.c_str(), target_dir, overwrite)))
            ok = 0;
    }
    return ok;
}

}  // namespace

// copy_matching - the matching entries of the working directory
int copy_matching(const char* pattern, const char* target_dir, bool overwrite)
{
    std::vector<std::string> names;
    if (!wild_find(pattern, names)) wlog_info("No files found in %s", pattern);
    return copy_listed("", names, match_programs, target_dir, overwrite);
}

// copy_dir_matching - the matching entries of a source directory
int copy_dir_matching(const char* source_dir, const char* pattern, const char* target_dir,
                      bool overwrite)
{
    std::vector<std::string> names;
    if (!wild_find_in(source_dir, pattern, names)) wlog_info("No files found in %s", source_dir);
    return copy_listed(source_dir, names, dir_programs, target_dir, overwrite);
}

const char* const DIST_NAMES =
    "fendra.cgi,pelmora.cgi,kalmist.cgi,saronel.cgi,fendra.ini,pelmora.ini,kalmist.ini,"
    "saronel.ini,tindrel.ini,tpl,wap,img,manuals,*.vbs,*.js,hbsetup.hlp,pkdflt.dat,"
    "tmptlist.txt,ver.txt";

namespace {

// The walk of a removal: descriptors relative to the directory being
// emptied, links never followed, no limit on the number of entries.
struct remover {
    const char* list;       // pattern list of the files to remove
    bool nested;            // sub-directories too
    bool keep_users;        // user directories stay
    struct stat workarea{}, templates{};
    bool have_workarea = false, have_templates = false;
};

// user_dir - a user directory of the work area ("u_" or "n_")
bool user_dir(const char* name)
{
    return strncmp(name, "u_", 2) == 0 || strncmp(name, "n_", 2) == 0;
}

// is_same - whether a status is that of a kept directory
bool is_same(const struct stat& a, bool have, const struct stat& b)
{
    return have && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int remove_in(remover& r, int dirfd, const std::string& path);

// remove_entry - one entry of a directory being emptied
int remove_entry(remover& r, int dirfd, const std::string& dir, const char* name)
{
    std::string path = dir + "/" + name;
    struct stat st;
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 1;
    if (is_same(st, r.have_workarea, r.workarea)) return 1;
    if (!S_ISDIR(st.st_mode)) {
        if (strcmp(r.list, "*") != 0 && !list_match_trim(r.list, name)) return 1;
        if (unlinkat(dirfd, name, 0) != 0) {
            wiz_error("\nCannot remove %s: %s", path.c_str(), strerror(errno));
            return 0;
        }
        printf(".");
        return 1;
    }
    if (!r.nested || (r.keep_users && user_dir(name)) || is_same(st, r.have_templates, r.templates))
        return 1;
    int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 1;
    int ok = remove_in(r, fd, path);
    if (unlinkat(dirfd, name, AT_REMOVEDIR) != 0) {
        wiz_error("\nCannot remove %s: %s", path.c_str(), strerror(errno));
        return 0;
    }
    printf(".");
    return ok;
}

// remove_in - empty an open directory as the remover says; closes fd
int remove_in(remover& r, int fd, const std::string& path)
{
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return 0;
    }
    // Entries are read first: removing while reading may skip some.
    std::vector<std::string> names;
    while (const dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    if (names.empty()) wlog_info("No files found in %s", path.c_str());
    int ok = 1;
    for (const std::string& name : names)
        if (!remove_entry(r, dirfd(d), path, name.c_str())) ok = 0;
    closedir(d);
    return ok;
}

// make_remover - the walk's settings, with the directories it must keep
remover make_remover(ini_context* pk, const char* list, bool nested)
{
    remover r{list, nested, true};
    if (const char* w = ini_value(pk, "workarea", true))
        r.have_workarea = stat(w, &r.workarea) == 0;
    if (const char* t = ini_value(pk, "templates", false))
        r.have_templates = stat(t, &r.templates) == 0;
    return r;
}

}  // namespace

// remove_matching - the files of a directory that match a pattern list
int remove_matching(ini_context* pk, const char* list, const char* dir, bool nested)
{
    if (!list || !dir) return 0;
    remover r = make_remover(pk, list, nested);
    int fd = wfile_dir_open(dir);
    if (fd < 0) {
        wlog_info("No files found in %s", dir);
        return 1;
    }
    return remove_in(r, fd, dir);
}

// remove_work_files - the unpacked distribution, the wizard's own files
// and the user directories excepted
int remove_work_files(ini_context* pk, const char* pattern)
{
    std::vector<std::string> names;
    if (!wild_find(pattern, names)) {
        wiz_info("No files found in working directory");
        return 1;
    }
    int ok = listing_cut_failure(".");
    remover r = make_remover(pk, "*", true);
    // Only the distribution's own names go: whatever else the directory
    // holds was not unpacked from it.
    for (const std::string& name : names) {
        if (name.compare(0, 7, "pksetup") == 0 || user_dir(name.c_str())) continue;
        if (!list_match_trim(DIST_NAMES, name.c_str())) continue;
        struct stat st;
        if (lstat(name.c_str(), &st) != 0) continue;
        if (!S_ISDIR(st.st_mode)) {
            if (unlink(name.c_str()) != 0) {
                wiz_error("\nCannot remove %s: %s", name.c_str(), strerror(errno));
                ok = 0;
            } else {
                printf(".");
            }
            continue;
        }
        if (!remove_entry(r, AT_FDCWD, ".", name.c_str())) ok = 0;
    }
    return ok;
}

// glob_literal - a text whose glob characters match only themselves
std::string glob_literal(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (strchr("*?[]\\!", c)) out += '\\';
        out += c;
    }
    return out;
}
