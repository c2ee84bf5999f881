// screening.h - the screening product's per-user settings and their page
//
// The screening product is a program of its own that reads "kuser.dat" in
// the user directory; a new user's file starts from the site defaults in
// "kdefault.dat" of the work area. Both files are its interface and keep
// their format exactly: CR LF lines, three comment lines, the numbers, eleven
// titled sections of list items and the two identifiers.
//   kuser_init(rec)          every field cleared, 60/5/5 minutes and days
//   kuser_free(rec)          the lists emptied
//   kuser_read(rec, path)    the file's settings added to the record; 0 when
//                            it cannot be opened; a zero identifier becomes
//                            a random 1 to 32000 and marks the record
//   kuser_write(rec, path, writer)  the file replaced (through a temporary
//                            file renamed over it, keeping its mode) when the
//                            record is marked; 1, or 0 after a failure (a
//                            missing directory fails silently)
//   kuser_text(rec, writer)  the file's text as kuser_write writes it
//   kuser_path(id) / kdefault_path()   the two files
// Command handlers (registered by mailui_register):
//   cmd_kconf(0 | 1)         the page "kconfig" from the user's file; with 1
//                            (`dfltkconf`), or for a user without one, the
//                            site defaults are written as the user's file
//   cmd_savekconf            the form's fields into the file, then the list
//                            (or the frames page), or "ok" with the error
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The writer text of the files this system writes.
constexpr const char* KUSER_WRITER = "Pelmora 2.8a";
constexpr size_t KUSER_TEXT_MAX = 511;
constexpr int KUSER_ID_MAX = 32000;

struct kuser_intro {
    std::string text;  // no blanks
    long n[3] = {0, 0, 0};
};

struct kuser_record {
    std::string smtp_address;
    long last_check = 0, check_mins = 0, last_report = 0, report_days = 0, hold_days = 0;
    long intros_sent = 0, report_id = 0, offer_id = 0;
    std::vector<std::string> offer, mpoh, report, nir, nirm, ifoa;
    long hostiles_removed = 0, current_held = 0;
    // `friend` in the file
    std::vector<std::string> friends, gen_friend, hostile, gen_hostile;
    std::vector<kuser_intro> intro_header;
    bool changed = false;
};

int kuser_init(kuser_record* rec);
void kuser_free(kuser_record* rec);
int kuser_read(kuser_record* rec, const std::string& path);
int kuser_write(kuser_record* rec, const std::string& path, std::string_view writer);
std::string kuser_text(const kuser_record& rec, std::string_view writer);
std::string kuser_path(std::string_view id);
std::string kdefault_path();

int cmd_kconf(int variant);
int cmd_savekconf(int variant);
