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

// same_file - whether two paths name one file (device and inode)
bool same_file(const char* a, const char* b)
{
    struct stat x, y;
    if (stat(a, &x) != 0 || stat(b, &y) != 0) return false;
    return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// copy_file - the file step of a copy: 1, or 0 (reported)
int copy_file(const char* source, const std::string& target, bool overwrite,
              bool owned = true)
{
    int in = open(source, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        wiz_error("Can't copy %s: %s", source, strerror(errno));
        return 0;
    }
    struct stat st, tst;
    fstat(in, &st);
    if (!overwrite && lstat(target.c_str(), &tst) == 0) {
        close(in);
        return 1;
    }
    int out = -1;
    std::string temp = wfile_temp(target, out);
    if (temp.empty()) {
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
    // A private source (an answer file, a log) stays private in its copy.
    mode_t mode = (st.st_mode & 077) == 0 ? 0600 : 0660;
    if (ok)
        ok = owned ? wfile_commit(out, temp, target, mode, wiz_owner.uid, wiz_owner.gid)
                   : wfile_commit(out, temp, target, mode, WFILE_KEEP_UID, WFILE_KEEP_GID);
    else {
        close(out);
        unlink(temp.c_str());
    }
    if (!ok) {
        printf("\n%s\n", DASHES.c_str());
        wiz_error("Problem writing \"%s\": %s\n", target.c_str(), strerror(ok ? saved : errno));
        return 0;
    }
    printf(".");
    return 1;
}

// copy_tree - the directory step of a copy
int copy_tree(const char* source, const std::string& target)
{
    struct stat st;
    if (lstat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        wiz_error("\nError creating template set directory %s.\n", source);
        return 0;
    }
    if (!make_dirs(target.c_str(), 0770)) {
        wiz_error("\nError creating template set directory %s.\n", source);
        return 0;
    }
    give_owner(target.c_str());
    wlog_debug("Find all files in [%s]", source);
    std::vector<std::string> names;
    wild_find_in(source, "*", names);
    for (const std::string& name : names) {
        std::string entry = std::string(source) + "/" + name;
        if (!DoCopy(entry.c_str(), target.c_str(), true))
            wiz_error("Error copying %s->%s", entry.c_str(), target.c_str());
    }
    return 1;
}

}  // namespace

// file_owner_reset - no owner chosen yet
void file_owner_reset()
{
    wiz_owner = file_owner_state{};
}

// make_dirs - a rooted directory with every missing parent
int make_dirs(const char* path, mode_t mode)
{
    if (!path) return 0;
    std::string p = std::string(path).substr(0, WSTR_PATH_MAX);
    if (dir_exists(p.c_str())) {
        wlog_info("Can't create \"%s\": directory already exists.", p.c_str());
        return 1;
    }
    if (!path_is_rooted(p.c_str())) {
        wlog_error("Can't create \"%s\": no root supplied", p.c_str());
        return 0;
    }
    if (p.back() != '/') p += '/';
    for (size_t slash = p.find('/', 1); slash != std::string::npos; slash = p.find('/', slash + 1)) {
        std::string prefix = p.substr(0, slash);
        if (mkdir(prefix.c_str(), mode) == 0) chmod(prefix.c_str(), mode);
    }
    wlog_info("created directory \"%s\"", p.c_str());
    return dir_exists(p.c_str());
}

// get_file_owner - the user (and group) that will own what the wizard makes
int get_file_owner()
{
    std::string name = "nobody";
    const passwd* pw;
    while (!(pw = getpwnam(name.c_str()))) {
        printf("\nUser %s is not in the passwd file. \n", name.c_str());
        name = ask_question(52, name.c_str());
        if (name.size() > OWNER_NAME_MAX) name.resize(OWNER_NAME_MAX);
    }
    wiz_owner.uid = pw->pw_uid;
    wiz_owner.gid = pw->pw_gid;
    if (const group* gr = getgrnam("nobody")) wiz_owner.gid = gr->gr_gid;
    wiz_owner.set = true;
    return 1;
}

// give_owner - hand a file or directory the wizard made to the file owner
int give_owner(const char* path)
{
    if (!wiz_owner.set || !path) return 1;
    return lchown(path, wiz_owner.uid, wiz_owner.gid) == 0;
}

// DoCopy - a file or a whole directory tree into a target directory
int DoCopy(const char* source, const char* target_dir, bool overwrite)
{
    if (!source || !target_dir) return 0;
    const char* base = path_last_part(source);
    if (strcmp(base, ".") == 0 || strcmp(base, "..") == 0) return 1;
    struct stat st;
    if (lstat(source, &st) != 0) {
        wiz_error("Can't copy %s: %s", source, strerror(errno));
        return 0;
    }
    std::string target = (std::string(target_dir) + "/" + base).substr(0, WSTR_PATH_MAX);
    wlog_debug("DoCopy[%s]-[%s][%s]", source, target.c_str(), base);
    if (S_ISLNK(st.st_mode)) {
        wlog_info("Not copying symbolic link %s", source);
        return 1;
    }
    if (S_ISDIR(st.st_mode)) return copy_tree(source, target);
    if (strcmp(source, target.c_str()) == 0 || same_file(source, target.c_str())) return 0;
    return copy_file(source, target, overwrite);
}

// copy_private - a file of the wizard's own state (answers, log) into a
// directory: it keeps the wizard's owner, so that nobody else can change
// what the next run reads
int copy_private(const char* source, const char* target_dir)
{
    if (!source || !target_dir) return 0;
    std::string target = std::string(target_dir) + "/" + path_last_part(source);
    if (same_file(source, target.c_str())) return 0;
    return copy_file(source, target, true, false);
}

// copy_to_path - one file to a full target path (directories are passed over)
int copy_to_path(const char* source, const char* target, bool overwrite)
{
    if (!source || !target) return 0;
    struct stat st;
    if (lstat(source, &st) == 0 && S_ISDIR(st.st_mode)) return 1;
    if (strcmp(source, target) == 0 || same_file(source, target)) return 1;
    return copy_file(source, target, overwrite);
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

// program_mode - the mode and owner of a copied program
void program_mode(const char* target)
{
    if (chmod(target, 0770) != 0) wlog_error("%s mode not changed, %s", target, strerror(errno));
    give_owner(target);
}

}  // namespace

// copy_program - a program into a directory, mode 0770
int copy_program(const char* source, const char* target_dir, bool overwrite)
{
    if (!source || !target_dir) return 0;
    std::string target = std::string(target_dir) + "/" + path_last_part(source);
    return copy_program_to(source, target.c_str(), overwrite);
}

// copy_program_to - a program to a full target path, mode 0770
int copy_program_to(const char* source, const char* target, bool overwrite)
{
    if (!copy_to_path(source, target, overwrite)) return 0;
    program_mode(target);
    return 1;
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
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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
