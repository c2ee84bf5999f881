// user_identity.h - the user identity, user directories and the path family
//
// Every user is known by one text, the identity "name@loginhost". It names
// the user directory, starts the login token and keys the stored passwords.
//   user_login_name_form(name, host)  the login name and login host from the
//                           login form (trim, checks, case, suffix/prefix,
//                           mail host, "@pop"); 0 with the user error recorded
//   user_id_form(name, host)  joins them into user_info.user_id; 0 (user error
//                           recorded) for an identity that would be cut, a
//                           host holding "..", or a directory outside its base
//   user_dir_path(id)       the directory of an identity (hash method 1 or 2,
//                           work ranges, renamed-host map); under method 1
//                           a second identity of the same cleaned name gets
//                           a stable directory of its own beside the first's
//   dir_owner_matches(have, pop_user, want)  whether a record naming `have`
//                           (or, older, with first POP user `pop_user`) is
//                           the identity `want`'s
//   user_dir_safe(id)       1 when that directory stays inside its base
//   user_dir_owner(id)      the identity the directory is named after (the
//                           renamed-host map applied); the record keeps it,
//                           since several identities can share one name
//   user_id_refuse(name)    records the refusal of such a name; 0
//   user_dat_path, user_tmp_path, user_file_path, fld_file_path,
//   fld_index_tmp_path, default_user_path   the paths of a user's files
//                           (work_path, of the shared work area, is the
//                           frame's: settings.h)
//   user_strip_host(id)     the login name; user_from_name(id) the From name
//   name_escape(_wild) / name_unescape   the reversible file-name escaping
//   user_hash_path(esc)     the "n_xx/yy/" relative part of hash method 2
//   path_name_clean, abook_name_clean    cleaners for method 1 and books
//   hash_method_get()       1 or 2, worked out once per process
//   dir_create_parents(p)   makes the directories above the last component
//                           (mode 0700), failures ignored
// Paths are returned by value, with backslashes turned into slashes.
#pragma once

#include <string>
#include <string_view>

#include "framework/settings.h"

// Longest identity and longest login host.
constexpr size_t USER_ID_MAX = 511;
// Longest login name the form may send.
constexpr size_t LOGIN_USER_MAX = 230;
// Longest path the path functions give.
constexpr size_t USER_PATH_MAX = 511;
// Size the directory name of hash method 2 is escaped in.
constexpr size_t NAME_ESCAPE_SIZE = 512;

int user_login_name_form(std::string& name, std::string& host);
int user_id_form(const std::string& name, const std::string& host);

std::string user_dir_path(std::string_view id);
int user_dir_safe(std::string_view id);
std::string user_dir_owner(std::string_view id);
bool dir_owner_matches(std::string_view have, std::string_view pop_user, std::string_view want);
int user_id_refuse(std::string_view name);
std::string user_dat_path(std::string_view id);
std::string user_tmp_path(std::string_view id);
std::string user_file_path(std::string_view name);
std::string fld_file_path(int folder, std::string_view name);
std::string fld_index_tmp_path(int folder);
std::string default_user_path();

std::string user_strip_host(std::string_view id);
std::string user_from_name(std::string_view id);

void name_escape(std::string& text, size_t n);
void name_escape_wild(std::string& text, size_t n);
void name_unescape(std::string& text);
std::string user_hash_path(std::string_view escaped);
void path_name_clean(std::string& text);
void abook_name_clean(std::string& text);
int hash_method_get();

void dir_create_parents(std::string_view path);

// Forgets the per-process hash settings; for tests.
void user_identity_reset();
