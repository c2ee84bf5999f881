// fileops.cpp - the wizard's file operations
//
// See fileops.h. Copies read the source in blocks and write a temporary
// created exclusively in the target's directory; mode and owner are set on
// its descriptor before it is renamed over the target.
#include "setup/fileops.h"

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

file_owner_state file_owner;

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
int copy_file(const char* source, const std::string& target, bool overwrite)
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
    if (ok) ok = wfile_commit(out, temp, target, mode, file_owner.uid, file_owner.gid);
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
    file_owner = file_owner_state{};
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
    file_owner.uid = pw->pw_uid;
    file_owner.gid = pw->pw_gid;
    if (const group* gr = getgrnam("nobody")) file_owner.gid = gr->gr_gid;
    file_owner.set = true;
    return 1;
}

// give_owner - hand a file or directory the wizard made to the file owner
int give_owner(const char* path)
{
    if (!file_owner.set || !path) return 1;
    return lchown(path, file_owner.uid, file_owner.gid) == 0;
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

// copy_to_path - one file to a full target path (directories are passed over)
int copy_to_path(const char* source, const char* target, bool overwrite)
{
    if (!source || !target) return 0;
    struct stat st;
    if (lstat(source, &st) == 0 && S_ISDIR(st.st_mode)) return 1;
    if (strcmp(source, target) == 0 || same_file(source, target)) return 1;
    return copy_file(source, target, overwrite);
}
