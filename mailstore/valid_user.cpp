// valid_user.cpp - the setting `valid_user`: which POP users may log in
//
// valid_user_check(user) is 1 when the setting is unset or accepts the user:
// a pattern list matched against the user, or "@file", a file of the
// template directory whose lines begin with the accepted (lower-case) user
// names. A file that cannot be read accepts nobody, and says so in the log.
#include <cerrno>

#include "framework/bounded_text.h"
#include "framework/framework.h"
#include "framework/http_header.h"
#include "framework/lib/io.h"
#include "mailstore/mailstore.h"

namespace {

// listed - the user is the first word of a line of the file
int listed(const std::string& file, std::string_view user)
{
    std::string path = tpl_file_path(file);
    file_owner f = file_open(path, "r");
    if (!f) {
        if (errno == ENOENT)
            emsg("Can't open valid_address list {%s}\n", file.c_str());
        else
            emsg_debug("Error reading valid_address list %s so refusing user %s", file.c_str(),
                       std::string(user).c_str());
        return 0;
    }
    std::string lower(user);  // the caller's text stays as it is
    lower_text(lower);
    std::string line;
    while (read_line(f.get(), line)) {
        size_t e = line.find_first_of(" \t\r\n");
        if (line.substr(0, e) == lower) return 1;
    }
    if (std::ferror(f.get())) {
        emsg_debug("Error reading valid_address list %s so refusing user %s", file.c_str(),
                   std::string(user).c_str());
    }
    return 0;
}

}  // namespace

// valid_user_check - the setting `valid_user` accepts the POP user
int valid_user_check(std::string_view user)
{
    const std::string& v = ini_get(INI_VALID_USER);
    if (user.empty()) return 0;
    if (v.empty()) return 1;
    if (v[0] == '@') {
        std::string file = v.substr(1, 511);
        return file.empty() ? 0 : listed(file, user);
    }
    return wild_list_match(v, user);
}
