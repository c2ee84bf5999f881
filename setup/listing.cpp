// listing.cpp - directory listings by wildcard, pattern lists, the
// working-directory test
//
// The listings return at most MAXWILD names in the directory's own order;
// a longer listing is cut and says so in the log. Patterns are the frame's
// glob matcher: "*" alone takes every name, otherwise the whole name must
// match.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "framework/wild_match.h"
#include "setup/wizard.h"
#include "setup/wlog.h"
#include "setup/wstr.h"

namespace {

// Longest item of a pattern list.
constexpr size_t LIST_ITEM_MAX = 100;

struct dir_closer {
    void operator()(DIR* d) const { closedir(d); }
};

// list_dir - the matching names of an open directory
int list_dir(DIR* d, const char* pattern, std::vector<std::string>& names)
{
    wiz.listing_cut = false;
    while (const dirent* e = readdir(d)) {
        if (static_cast<int>(names.size()) >= MAXWILD) {
            wlog_error("MAXWILD exceeded");
            wiz.listing_cut = true;
            break;
        }
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        if (wild_match_any(pattern, e->d_name)) names.emplace_back(e->d_name);
    }
    return static_cast<int>(names.size());
}

}  // namespace

// wild_find - the names of the working directory that match a pattern
int wild_find(const char* pattern, std::vector<std::string>& names)
{
    names.clear();
    wiz.listing_cut = false;
    if (!pattern) return 0;
    wlog_debug("Wild finding [%s]", pattern);
    std::unique_ptr<DIR, dir_closer> d(opendir("."));
    if (!d) {
        wlog_error("Could not read directory file: %s", strerror(errno));
        return 0;
    }
    return list_dir(d.get(), pattern, names);
}

// wild_find_in - the names of a directory that match a pattern
int wild_find_in(const char* dir, const char* pattern, std::vector<std::string>& names)
{
    names.clear();
    wiz.listing_cut = false;
    if (!dir || !pattern) return 0;
    wlog_debug("Wild finding [%s][%s]", dir, pattern);
    // Trees are walked without following links: a link planted in place
    // of a directory is not listed.
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    std::unique_ptr<DIR, dir_closer> d(fd >= 0 ? fdopendir(fd) : nullptr);
    if (!d) {
        if (fd >= 0) close(fd);
        fprintf(stderr, "Could not read directory file: %s\n", strerror(errno));
        return 0;
    }
    return list_dir(d.get(), pattern, names);
}

// list_match_trim - whether a comma list of patterns selects a name
int list_match_trim(const char* list, const char* name)
{
    if (!list || !name) return 0;
    // Each item is cleaned (leading blanks, line ends, its length) and the
    // frame's list matcher decides: case-blind, "!" negates, last match wins.
    std::string clean;
    bool first = true;
    std::string_view rest = list;
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string item(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        item.erase(0, std::min(item.find_first_not_of(" \t"), item.size()));
        if (item.size() > LIST_ITEM_MAX) item.resize(LIST_ITEM_MAX);
        while (!item.empty() && (item.back() == '\r' || item.back() == '\n')) item.pop_back();
        if (!first) clean += ',';
        first = false;
        clean += item;
        if (rest.empty()) break;
    }
    std::string subject = std::string(name).substr(0, WSTR_PATH_MAX);
    return wild_list_match(clean, subject);
}

// is_cwd - whether a directory is the working directory
int is_cwd(const char* dir)
{
    if (!dir || !*dir) return 0;
    // Same file means same device and inode; a probe file would have to be
    // created in a directory that may be someone else's.
    struct stat here, there;
    if (stat(".", &here) != 0 || stat(dir, &there) != 0) return 0;
    return here.st_dev == there.st_dev && here.st_ino == there.st_ino;
}
