// auto_login.h - handing a logged-in user over to another program
//
// The command `send_auto_login` writes the user's POP password, scrambled
// with the POP user name, into a one-line pass file in the receiving
// program's work area and redirects the browser there with
// "cmd=auto_login", the user and the file's name; the receiver's login reads
// the file once (`pass_file_read`), deletes it and logs the user in. The
// targets come from the settings file's `auto_login` lines.
//
// The pass file's name is the only secret that travels through the browser,
// so it is made from the random source and the file is created exclusively
// with mode 0600; the receiver reads only names of the form "pf_" and six
// letters or digits, refuses a file older than PASS_FILE_MAX_AGE and never
// reads one twice.
//
//   ini_auto_login_add(text)  one "auto_login N URL DIR [EXTRA]" line; 1 when
//                             entry N was filled
//   auto_login_table          entries 1 to AUTO_LOGIN_MAX (0 unused)
//   send_auto_login()         the redirect, or "Transfer %d failed"
//   auto_login_location(...)  the redirect's target; "" when something from
//                             outside would change what it says
//   pass_file_write(path, t)  the pass file made exclusively, mode 0600
//   pass_file_read(name, user)   the password handed over, or ""
//   pass_files_expire(dir)    unread pass files of a work area past their
//                             age removed; the number removed
//   pass_file_scramble / _unscramble(text, user)  in place; 0 when the user
//                             name is empty
#pragma once

#include <array>
#include <string>
#include <string_view>

constexpr int AUTO_LOGIN_MAX = 10;
// Longest password a pass file carries (and its line, as the reader takes it).
constexpr size_t PASS_FILE_TEXT_MAX = 127;
// A pass file older than this (seconds) was never used and is not taken.
constexpr long PASS_FILE_MAX_AGE = 300;

struct auto_login_entry {
    std::string url;    // "$(server)" in front stands for this server
    std::string dir;    // "$(workarea)" in front stands for the work area
    std::string extra;  // query text for the redirect
};
extern std::array<auto_login_entry, AUTO_LOGIN_MAX + 1> auto_login_table;

int ini_auto_login_add(std::string_view text);
void auto_login_reset();
int send_auto_login(int);
std::string auto_login_location(const auto_login_entry& e, std::string_view user,
                                std::string_view file, std::string_view extra);
int pass_file_write(const std::string& path, std::string_view text);
int pass_files_expire(const std::string& dir);
std::string pass_file_read(std::string_view name, std::string_view user);
int pass_file_scramble(std::string& text, std::string_view user);
int pass_file_unscramble(std::string& text, std::string_view user);
