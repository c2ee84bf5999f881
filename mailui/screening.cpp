// screening.cpp - "kuser.dat" and "kdefault.dat", and the screening page
//
// The file is read and written through one table of keys, so that the
// reader and the writer never disagree on a name or its order. Values never
// carry a line end into the file; the file is replaced whole, so the
// screening product never reads a half-written one.
#include "mailui/screening.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

#include "framework/framework.h"
#include "framework/lib/io.h"
#include "mailstore/mail_hooks.h"
#include "mailstore/mailstore.h"
#include "mailstore/pop_session.h"
#include "mailui/send.h"

namespace {

using R = kuser_record;

// The number lines, in the order written; the identifiers come last.
const struct {
    const char* key;
    long R::*field;
} number_keys[] = {
    {"last_check", &R::last_check},       {"check_mins", &R::check_mins},   {"last_report", &R::last_report},
    {"report_days", &R::report_days},     {"hold_days", &R::hold_days},
    {"hostiles_removed", &R::hostiles_removed}, {"current_held", &R::current_held},
    {"intros_sent", &R::intros_sent},     {"report_id", &R::report_id},     {"offer_id", &R::offer_id},
};
constexpr size_t ID_KEYS = 2;  // the last two rows go after the sections

// The ten list sections, in the order written.
const struct {
    const char* key;
    const char* title;
    std::vector<std::string> R::*list;
} list_keys[] = {
    {"offer", "# Introduction Offer", &R::offer},
    {"mpoh", "# Message Placed on Hold", &R::mpoh},
    {"report", "# Skelmar Report", &R::report},
    {"nir", "# Notification of Introduction Received", &R::nir},
    {"nirm", "# Notification of Introduction Received (no Messages)", &R::nirm},
    {"ifoa", "# Inform Friend of Acceptance", &R::ifoa},
    {"friend", "# List of Friends", &R::friends},
    {"gen_friend", "# List of Generic Friends", &R::gen_friend},
    {"hostile", "# List of Hostiles", &R::hostile},
    {"gen_hostile", "# List of Generic Hostiles", &R::gen_hostile},
};

const char* const CRLF = "\r\n";

// random_id - an identifier of a report or offer message
long random_id()
{
    std::random_device rd;
    return std::uniform_int_distribution<long>(1, KUSER_ID_MAX)(rd);
}

// intro_separator - a byte that ends a part of an "intro_header" line: a
// blank or any control byte. The reader splits there and the writer never
// leaves one in a text, so what is written reads back as it was.
bool intro_separator(char c) { return c == ' ' || (unsigned char)c < 0x20 || c == 0x7f; }

// intro_text - an entry's text as the file can hold it: separators become
// "_"; an empty text cannot be written (its line would read back short)
std::string intro_text(std::string_view text)
{
    std::string t(text.substr(0, KUSER_TEXT_MAX));
    for (char& c : t)
        if (intro_separator(c)) c = '_';
    return t;
}

// intro_take - an "intro_header" value: a text and three numbers
void intro_take(R& rec, std::string_view value)
{
    std::vector<std::string> parts;
    size_t pos = 0;
    while (parts.size() < 4) {
        while (pos < value.size() && intro_separator(value[pos])) pos++;
        if (pos >= value.size()) break;
        size_t end = pos;
        while (end < value.size() && !intro_separator(value[end])) end++;
        parts.emplace_back(value.substr(pos, end - pos));
        pos = end;
    }
    if (parts.size() < 4) return;
    kuser_intro e;
    e.text = parts[0].substr(0, KUSER_TEXT_MAX);
    for (int i = 0; i < 3; i++) e.n[i] = std::atol(parts[1 + i].c_str());
    rec.intro_header.push_back(std::move(e));
}

// line_take - one line of the file into the record; unknown keys fall away
void line_take(R& rec, std::string_view line)
{
    size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return;
    std::string_view key = line.substr(0, blank), value = line.substr(blank + 1);
    if (key == "smtp_address") {
        rec.smtp_address = std::string(value.substr(0, KUSER_TEXT_MAX));
        return;
    }
    if (key == "intro_header") return intro_take(rec, value);
    for (const auto& k : number_keys)
        if (key == k.key) {
            rec.*k.field = std::atol(std::string(value).c_str());
            return;
        }
    for (const auto& k : list_keys)
        if (key == k.key) {
            (rec.*k.list).emplace_back(value);
            return;
        }
}

// number_line - "key %d" of one number row
std::string number_line(const R& rec, size_t row)
{
    return std::string(number_keys[row].key) + " " + std::to_string(rec.*number_keys[row].field) + CRLF;
}

// file_mode - the mode the old file has, for its replacement
mode_t file_mode(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600;
}

// form_lines - the non-empty lines of a form field, in order
std::vector<std::string> form_lines(const std::string& value)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    std::string_view line;
    while (next_line(value, pos, line)) {
        std::string l = hdr_value_clean(line);
        if (!l.empty()) lines.push_back(std::move(l));
    }
    return lines;
}

// session_ok - the session check the screening pages pass first
bool session_ok()
{
    cmd_handler fn = handler_find("user_check");
    return fn && fn(0);
}

// kconf_vars - the page's variables from the record
void kconf_vars(const R& rec)
{
    if (rec.last_check != 0) {
        time_t t = (time_t)rec.last_check;
        struct tm tm {};
        char buf[64];
        localtime_r(&t, &tm);
        std::strftime(buf, sizeof buf, "%a %b %e %H:%M", &tm);
        var_set("k_last_check", html_escape(std::string(buf).substr(0, 16)));
    }
    const struct {
        const char* name;
        long value;
    } numbers[] = {{"k_current_held", rec.current_held}, {"k_hostiles_removed", rec.hostiles_removed},
                   {"k_intros_sent", rec.intros_sent},   {"k_report_days", rec.report_days},
                   {"k_hold_days", rec.hold_days},       {"k_check_mins", rec.check_mins}};
    for (const auto& n : numbers) var_set(n.name, std::to_string(n.value));
    var_set_lines("k_offer", rec.offer);
    var_set_lines("k_friends", rec.friends);
    var_set_lines("k_wild_friends", rec.gen_friend);
    var_set_lines("k_hostile", rec.hostile);
    var_set_lines("k_wild_hostile", rec.gen_hostile);
}

}  // namespace

// kuser_init - a record as a new user's file would start it
int kuser_init(kuser_record* rec)
{
    if (!rec) return 0;
    *rec = kuser_record{};
    rec->check_mins = 60;
    rec->report_days = 5;
    rec->hold_days = 5;
    return 1;
}

// kuser_free - the record's lists emptied
void kuser_free(kuser_record* rec)
{
    if (!rec) return;
    for (const auto& k : list_keys) (rec->*k.list).clear();
    rec->intro_header.clear();
}

// kuser_read - the settings of a file added to the record
int kuser_read(kuser_record* rec, const std::string& path)
{
    file_owner f = file_open(path, "rb");
    if (!f) return 0;
    std::string line;
    while (read_line(f.get(), line, nullptr)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        line_take(*rec, line);
    }
    rec->changed = false;
    for (long R::*id : {&R::report_id, &R::offer_id})
        if (rec->*id == 0) {
            rec->*id = random_id();
            rec->changed = true;
        }
    return 1;
}

// kuser_text - the whole file, line by line as the screening product reads it
std::string kuser_text(const kuser_record& rec, std::string_view writer)
{
    std::string t = "# ini file written by " + hdr_value_clean(writer) + CRLF;
    t += std::string("# library: KRAB2 v1.2c") + CRLF + CRLF;
    t += std::string("# Lines starting with # are comments") + CRLF + CRLF;
    t += "smtp_address " + hdr_value_clean(rec.smtp_address) + CRLF;
    for (size_t row = 0; row + ID_KEYS < std::size(number_keys); row++) t += number_line(rec, row);
    for (const auto& k : list_keys) {
        t += std::string(CRLF) + k.title + CRLF;
        for (const std::string& item : rec.*k.list) t += std::string(k.key) + " " + hdr_value_clean(item) + CRLF;
    }
    t += std::string(CRLF) + "# Introduction Offers" + CRLF;
    for (const kuser_intro& e : rec.intro_header)
        if (!e.text.empty())
            t += "intro_header " + intro_text(e.text) + " " + std::to_string(e.n[0]) + " " + std::to_string(e.n[1]) +
                 " " + std::to_string(e.n[2]) + CRLF;
    for (size_t row = std::size(number_keys) - ID_KEYS; row < std::size(number_keys); row++)
        t += number_line(rec, row);
    return t;
}

// kuser_write - the file replaced by the record when the record is marked
int kuser_write(kuser_record* rec, const std::string& path, std::string_view writer)
{
    if (!rec->changed) return 1;
    replace_spec spec;
    spec.mode = file_mode(path);
    std::string text = kuser_text(*rec, writer);
    int got = REPLACE_NO_TEMP;
    for (int attempt = 0; attempt < 5; attempt++) {
        got = file_replace(path, text, spec);
        if (got != REPLACE_NO_TEMP) break;
        if (errno == ENOENT || errno == ENOTDIR) return 0;  // no such directory: silently
    }
    if (got == REPLACE_DONE) {
        rec->changed = false;
        return 1;
    }
    if (got == REPLACE_WRITE_FAILED) emsg("Unable to write user data file %s\n", std::strerror(errno));
    else emsg("Cannot write kuser data (%s) (%s)", path.c_str(), std::strerror(errno));
    return 0;
}

// kuser_path - the user's "kuser.dat"
std::string kuser_path(std::string_view id) { return user_dir_path(id) + "/kuser.dat"; }

// kdefault_path - the site defaults of new users' files
std::string kdefault_path() { return work_path("kdefault.dat"); }

// cmd_kconf - the screening settings page; 1 starts again from the defaults
int cmd_kconf(int variant)
{
    if (!session_ok()) return 0;
    var_set("dflt_reply", html_escape(mail_hooks.user_reply_addr()));
    var_set("real_name", html_escape(user_info.real_name));
    kuser_record rec;
    kuser_init(&rec);
    std::string path = kuser_path(user_info.user_id);
    if (variant != 0 || !kuser_read(&rec, path)) {
        kuser_init(&rec);
        kuser_read(&rec, kdefault_path());
        rec.smtp_address = smtp_host();
        rec.changed = true;
        kuser_write(&rec, path, KUSER_WRITER);
    }
    kconf_vars(rec);
    var_set("refresh", std::to_string(user_info.refresh));  // the form sends it back
    tpl_show("kconfig");
    return 1;
}

// cmd_savekconf - the settings the form sends, into the user's file
int cmd_savekconf(int)
{
    if (!session_ok()) return 0;
    kuser_record rec;
    kuser_init(&rec);
    std::string path = kuser_path(user_info.user_id);
    kuser_read(&rec, path);
    const struct {
        const char* name;
        long R::*field;
    } numbers[] = {{"k_report_days", &R::report_days}, {"k_hold_days", &R::hold_days},
                   {"k_check_mins", &R::check_mins}};
    for (const auto& n : numbers)
        if (const std::string* v = form_find(n.name)) rec.*n.field = std::atol(v->c_str());
    const struct {
        const char* name;
        std::vector<std::string> R::*list;
    } lists[] = {{"k_offer", &R::offer},           {"k_friends", &R::friends},
                 {"k_wild_friends", &R::gen_friend}, {"k_hostile", &R::hostile},
                 {"k_wild_hostile", &R::gen_hostile}};
    for (const auto& l : lists)
        if (const std::string* v = form_find(l.name)) rec.*l.list = form_lines(*v);
    if (const std::string* v = form_find("refresh")) {
        int refresh = std::atoi(v->c_str()), floor = ini_int(INI_FETCH_MIN);
        user_info.refresh = refresh > 0 && refresh < floor ? floor : refresh;
        session_hooks.user_changed_set();
    }
    rec.changed = true;
    if (!kuser_write(&rec, path, KUSER_WRITER)) {
        var_set("msg", lang_get("Error saving Skelmar settings"));
        tpl_show("ok");
        return 1;
    }
    var_set("msg", lang_get("Skelmar settings saved"));
    if (!form_get("newframe").empty() && tpl_frames_mode()) tpl_show("frame");
    else mail_list_show();
    return 1;
}
