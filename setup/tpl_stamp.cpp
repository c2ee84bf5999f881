// tpl_stamp.cpp - the template marker lines: header and checksum
//
// A distributed template begins with "||header: modified=false tpl_set=ID
// tpl_version=V||" and ends with "||checksum=N||". The checksum is a
// position-weighted byte sum that an upgrade recomputes to find the
// installed templates nobody changed. Stamping rewrites each template
// through a temporary beside it (never named "*.tpl") and a rename.
//
//   tpl_line_sum(text, offset)   the weighted sum of a piece of the file
//   tpl_checksum(path, check)    the file's sum; with check, sum minus the
//                                stored value (0: unchanged)
//   tpl_write_headers()          "-header"
//   tpl_write_checksums()        "-checksum"
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "setup/flows.h"
#include "setup/tpl.h"
#include "setup/wfile.h"
#include "setup/wizard.h"
#include "setup/wlog.h"

namespace {

constexpr const char* CHECKSUM_MARK = "||checksum=";
constexpr const char* HEADER_MARK = "||header:";

// read_file - a whole file; false when it cannot be read
bool read_file(const std::string& path, std::string& text)
{
    FILE* f = wfile_open_read(path.c_str());
    if (!f) return false;
    text.clear();
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// for_lines - call fn(line with its LF, offset) for each line of a text
template <typename Fn>
void for_lines(std::string_view text, Fn fn)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        fn(text.substr(at, end - at), at);
        at = end;
    }
}

// stored_value - the number after "||checksum=" up to the next "|"
int32_t stored_value(std::string_view line)
{
    size_t at = line.find(CHECKSUM_MARK) + strlen(CHECKSUM_MARK);
    std::string num(line.substr(at, line.find('|', at) - at));
    return static_cast<int32_t>(static_cast<uint32_t>(strtoll(num.c_str(), nullptr, 10)));
}

// sum_text - the checksum of a whole text and the stored value it holds
int32_t sum_text(std::string_view text, int32_t& stored)
{
    uint32_t sum = 0;
    stored = 0;
    for_lines(text, [&](std::string_view line, size_t offset) {
        if (line.find(CHECKSUM_MARK) != std::string_view::npos) stored = stored_value(line);
        else sum += static_cast<uint32_t>(tpl_line_sum(line, offset));
    });
    return static_cast<int32_t>(sum);
}

// templates_dir - the directory to stamp, asked
std::string templates_dir()
{
    // The answer must be a directory from the root: the suggestion is the
    // distribution's own "tpl" directory.
    char* cwd = getcwd(nullptr, 0);
    std::string def = std::string(cwd ? cwd : ".") + "/tpl";
    free(cwd);
    return ask_question(10, def.c_str());
}

// template_names - the "*.tpl" files of a directory; says so when none
bool template_names(const std::string& dir, std::vector<std::string>& names)
{
    wild_find_in(dir.c_str(), "*.tpl", names);
    if (names.empty()) wiz_info("No files found in %s", dir.c_str());
    return !names.empty();
}

// restamp - replace one template by its new text, keeping mode and owner
void restamp(const std::string& path, const std::string& text)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !wfile_replace(path, text, st.st_mode & 07777, st.st_uid, st.st_gid)) {
        wlog_error("Can't open %s, %s", path.c_str(), strerror(errno));
        printf("x");
        return;
    }
    printf(".");
}

}  // namespace

// tpl_line_sum - each byte but CR and LF, signed, shifted by its offset mod 3
int32_t tpl_line_sum(std::string_view text, size_t offset)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '\r' || c == '\n') continue;
        uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
        sum += v << ((offset + i) % 3);
    }
    return static_cast<int32_t>(sum);
}

// tpl_checksum - the checksum of a template, or its difference from the
// stored one; a file that cannot be read counts as changed
int32_t tpl_checksum(const char* path, bool check)
{
    std::string text;
    if (!path || !read_file(path, text)) return check ? 1 : 0;
    int32_t stored;
    int32_t sum = sum_text(text, stored);
    if (!check) return sum;
    return static_cast<int32_t>(static_cast<uint32_t>(sum) - static_cast<uint32_t>(stored));
}

// tpl_header_text - a template with a new header line in front
std::string tpl_header_text(std::string_view text, const std::string& set,
                            const std::string& version)
{
    std::string out = "||header: modified=false tpl_set=" + set + " tpl_version=" + version + "||\n";
    for_lines(text, [&](std::string_view line, size_t) {
        if (line.compare(0, strlen(HEADER_MARK), HEADER_MARK) != 0) out += line;
    });
    return out;
}

// tpl_checksum_text - a template with its checksum line renewed
std::string tpl_checksum_text(std::string_view text)
{
    int32_t stored;
    int32_t sum = sum_text(text, stored);
    std::string out;
    for_lines(text, [&](std::string_view line, size_t) {
        if (line.compare(0, strlen(CHECKSUM_MARK), CHECKSUM_MARK) != 0) out += line;
    });
    return out + "\n||checksum=" + std::to_string(sum) + "||\n";
}

// stamp_names - rewrite the named templates of a directory with fn
int stamp_names(const std::string& dir, const std::vector<std::string>& names, const char* what,
                const std::function<std::string(std::string_view)>& fn)
{
    printf("\nUpdating %s", what);
    for (const std::string& name : names) {
        std::string path = dir + "/" + name, text;
        if (!read_file(path, text)) {
            wlog_error("Can't open %s, %s", path.c_str(), strerror(errno));
            printf("x");
            continue;
        }
        restamp(path, fn(text));
    }
    printf("\nUpdate complete.\n");
    return 1;
}

// tpl_write_headers - "-header": the header line of every template
int tpl_write_headers()
{
    std::string dir = templates_dir();
    std::string set = ask_question(53, "fdr_s2");
    std::string version = ask_question(54, "2.0a");
    std::vector<std::string> names;
    if (!template_names(dir, names)) return 0;
    return stamp_names(dir, names, "headers", [&](std::string_view text) {
        return tpl_header_text(text, set, version);
    });
}

// tpl_write_checksums - "-checksum": the checksum line of every template
int tpl_write_checksums()
{
    std::string dir = templates_dir();
    std::vector<std::string> names;
    if (!template_names(dir, names)) return 0;
    return stamp_names(dir, names, "checksums", tpl_checksum_text);
}
