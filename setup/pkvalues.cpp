// pkvalues.cpp - the wizard's table of named answers and the answer files
//
// Every row's table default is empty: a name has no value until the wizard
// (or an answer file) stores one. `workarea` and `install_dir` read
// `templates` while they have none.
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "setup/wizard.h"
#include "setup/wlog.h"

const ini_default_entry pkvalues_table[] = {
    {"install_dir", nullptr, false, false},
    {"wap_templates", nullptr, false, false},
    {"wap_hbimg", nullptr, false, false},
    {"templates", nullptr, false, false},
    {"workarea", nullptr, false, false},
    {"hbimg_dir", nullptr, false, false},
    {"cgi_name", nullptr, false, false},
    {"cgi_path", nullptr, false, false},
    {"version", nullptr, false, false},
    {"prod_name", nullptr, false, false},
    {"op_system", nullptr, false, false},
    {"manual", nullptr, false, false},
    {"bulletin_path", nullptr, false, false},
    {"wml", nullptr, false, false},
    {"del_users", nullptr, false, false},
    {"replace_tmplts", nullptr, false, false},
    {"replace_ini", nullptr, false, false},
    {"action", nullptr, false, false},
    {"wml_name", nullptr, false, false},
    {"tpl_set", nullptr, true, false},
    {"wap_tpl_set", nullptr, true, false},
    {"pophost", nullptr, false, false},
    {"imaphost", nullptr, false, false},
    {"smtphost", nullptr, false, false},
    {"domain", nullptr, false, false},
    {"hbimg", nullptr, false, false},
    {"set", nullptr, true, false},
    {"body_add", nullptr, true, false},
    {"allow_host_login", nullptr, true, false},
    {"skelmar", nullptr, false, false},
    {"admin_email", nullptr, false, false},
    {"log_lvl", nullptr, false, false},
    {nullptr, nullptr, false, false},
};

const char* const pkvalues_replace[] = {"workarea", "templates", "install_dir", "templates",
                                        nullptr};

wizard_state wiz;

// wizard_reset - the wizard's state as at the start of a run (for tests)
void wizard_reset()
{
    if (wiz.pkvalues.magic == INI_MAGIC) ini_free(&wiz.pkvalues);
    wiz = wizard_state{};
}

// pk_str - an answer by row, "" when it has none
std::string pk_str(ini_context* pk, int row)
{
    const char* v = ini_value_idx(pk, row);
    return v ? v : "";
}

// pk_put - store an answer by row
void pk_put(ini_context* pk, int row, const std::string& value)
{
    ini_add(pk, pkvalues_table[row].name, value.c_str());
}

// pk_is - whether an answer is exactly a text
bool pk_is(ini_context* pk, int row, const char* text)
{
    return pk_str(pk, row) == text;
}

namespace {

// Rows whose values are directories and rows whose values are bare names.
const int dir_rows[] = {PK_INSTALL_DIR, PK_WAP_TEMPLATES, PK_TEMPLATES, PK_WORKAREA,
                        PK_HBIMG_DIR,   PK_CGI_PATH,      PK_MANUAL,    PK_BULLETIN_PATH};
const int name_rows[] = {PK_CGI_NAME, PK_PROD_NAME, PK_WML_NAME};

}  // namespace

// bare_name - a file name of letters, digits and "_-." that is not a dot name
bool bare_name(const char* v)
{
    if (!*v || strcmp(v, ".") == 0 || strcmp(v, "..") == 0) return false;
    for (const char* p = v; *p; p++)
        if (!isalnum(static_cast<unsigned char>(*p)) && !strchr("_-.", *p)) return false;
    return true;
}

namespace {

// rooted_dir - a directory from the root with no ".." part
bool rooted_dir(const char* v)
{
    if (v[0] != '/') return false;
    std::string s = std::string(v) + "/";
    return s.find("/../") == std::string::npos;
}

// acceptable - whether a pair of an answer file may enter pkvalues
bool acceptable(const char* name, const char* value)
{
    if (!bare_name(name)) return false;
    for (int row : dir_rows)
        if (strcmp(name, pkvalues_table[row].name) == 0) return rooted_dir(value);
    for (int row : name_rows)
        if (strcmp(name, pkvalues_table[row].name) == 0) return bare_name(value);
    return true;
}

}  // namespace

// pkvalues_load_trusted - an answer file, loaded only when nobody else
// could have written it, and only its sound pairs
int pkvalues_load_trusted(ini_context* pk, const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_uid != 0 && st.st_uid != getuid()) || (st.st_mode & 022)) {
        close(fd);
        wiz_error("Not loading \"%s\": it may have been written by another user", path.c_str());
        errno = EPERM;
        return 0;
    }
    FILE* f = fdopen(fd, "rb");
    if (!f) {
        close(fd);
        return 0;
    }
    ini_context scratch;
    ini_init(&scratch, wlog_error, wlog_debug);
    ini_attach_tables(&scratch, pkvalues_table, nullptr);
    int r = ini_load_stream(&scratch, f, false);
    fclose(f);
    ini_rewind(&scratch);
    while (const char* name = ini_next(&scratch)) {
        const char* value = ini_next(&scratch);
        if (!value) break;
        if (acceptable(name, value)) ini_add(pk, name, value);
        else wiz_error("Ignoring \"%s\" in \"%s\": not a usable value", name, path.c_str());
    }
    ini_free(&scratch);
    return r;
}
