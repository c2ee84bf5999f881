// diag_pages.cpp - the configuration display and the self-test page
//
// Both answer without a login unless `notest` is on. Every value shown
// comes from the settings, the environment or the system and is escaped
// for HTML; the manager password is never shown.
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "framework/entry.h"
#include "framework/http_header.h"
#include "framework/lib/socket_lines.h"
#include "framework/output.h"
#include "framework/request.h"
#include "framework/settings.h"
#include "framework/text_html.h"

namespace {

#ifdef __linux__
constexpr const char* DIAG_SYSTEM = "Linux";
#else
constexpr const char* DIAG_SYSTEM = "BSDI";
#endif
// The host text in the page headings is cut to this length.
constexpr size_t DIAG_HOST_MAX = 99;

struct diag_record {
    http_text_fn advert = nullptr;
    http_text_fn pop_host = nullptr;
    http_port_fn pop_port = nullptr;
    http_text_fn smtp_host = nullptr;
    http_port_fn smtp_port = nullptr;
};
diag_record diag_state;

// diag_pop_host and the others - the servers of the self-test when no
// session code supplies them: the settings, else this host and the ports
// 110 and 25
std::string setting_host(int pos) { return ini_get(pos).empty() ? tcp_hostname() : ini_get(pos); }
std::string diag_pop_host() { return setting_host(INI_POPHOST); }
int diag_pop_port() { return ini_int(INI_PORT); }
std::string diag_smtp_host() { return setting_host(INI_SMTPHOST); }
int diag_smtp_port() { return ini_int(INI_SMTP_PORT); }

// try_connect - opens and closes a TCP connection; 0, or the error value
// the connect reported (1 when the name does not resolve)
int try_connect(std::string host, int port)
{
    int unresolved = 0;
    int fd = tcp_connect(host, port, &unresolved);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    return unresolved ? 1 : (errno ? errno : 1);
}

// row - one three-cell row with escaped cells
void row(std::string_view a, std::string_view b, std::string_view c)
{
    gprintf("<tr><td>%s</td><td>%s</td><td>%s</td></tr>\n", html_escape(a).c_str(),
            html_escape(b).c_str(), html_escape(c).c_str());
}

// ok_text - the third cell of a file test
const char* ok_text(bool ok) { return ok ? "Succeeded" : "Failed"; }

// can_write_remove - a file can be created for writing; it is removed again
bool can_write_remove(const std::string& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(path.c_str());
    return true;
}

// can_open - a file opens with that mode
bool can_open(const std::string& path, int flags)
{
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// connect_row - the row of one server connection test
void connect_row(const char* what, const std::string& host, int port)
{
    std::string where = html_escape(host) + ":" + std::to_string(port);
    int err = try_connect(host, port);
    if (err == 0)
        gprintf("<tr><td>%s</td><td>%s</td><td>%s</td></tr>\n", what, where.c_str(), "Succeeded");
    else
        gprintf("<tr><td>%s</td><td>%s</td><td>%s:%d</td></tr>\n", what, where.c_str(), "Failed", err);
}

// user_row - the effective user by name, or by number without one
void user_row()
{
    uid_t uid = ::geteuid();
    passwd* pw = ::getpwuid(uid);
    if (pw && pw->pw_name) row("User", pw->pw_name, "");
    else gprintf("<tr><td>%s</td><td>%d</td><td>%s</td></tr>\n", "User", (int)uid, "");
}

// heading - the page head with the host description
void heading(const char* title, const std::string& h2)
{
    http_header();
    gprintf("<html><head><title>%s %s\n", PRODUCT_NAME, title);
    gprintf("</title></head><body>\n");
    gprintf("%s", h2.c_str());
}

// host_heading - the host description as the headings show it
std::string host_heading() { return html_escape(host_details().substr(0, DIAG_HOST_MAX)); }

}  // namespace

// cmd_showini - the configuration display
int cmd_showini()
{
    if (ini_bool(INI_NOTEST)) return 0;
    heading("Config Settings", text_format("<h2>%s %s Config Settings for %s</h2>\n", PRODUCT_NAME,
                                           PRODUCT_VERSION, host_heading().c_str()));
    gprintf("<table>\n");
    for (int pos = 0; pos < INI_TABLE_SIZE; pos++) {
        if (pos == INI_RESERVED_15 || !ini_keys[pos]) continue;
        // Secrets are never shown: the manager password and every key the
        // table keeps after its last documented position.
        bool secret = pos == INI_MANAGER_PASSWORD || pos > INI_SMTP_AUTH;
        std::string value = secret ? "*****" : html_escape(ini_get(pos));
        gprintf("<tr><td>%s</td><td>...</td><td>%s</td></tr>\n", ini_keys[pos], value.c_str());
    }
    std::string advert = diag_state.advert ? diag_state.advert() : std::string();
    gprintf("<td>Web Advert:</td><td>...</td><td>%s</td>\n", html_escape(advert).c_str());
    gprintf("</table>\n");
    gprintf("</body></html>\n");
    return 1;
}

// cmd_test_page - the self-test page
int cmd_test_page(const std::string& argv0)
{
    if (ini_bool(INI_NOTEST)) return 0;
    const RequestState& rs = request_state;
    heading("Test Results", text_format("<h2>%s %s(build %s) Test Results for %s</h2>\n", PRODUCT_NAME,
                                        PRODUCT_VERSION, PRODUCT_BUILD, host_heading().c_str()));
    gprintf("<table border=\"2\">\n");
    row("SYSTEM_TYPE", DIAG_SYSTEM, PRODUCT_NAME);
    row("Config_file", ini_path_used(), "");
    row("Argv[0]", argv0, "");
    row("VHost", rs.vhost, "");
    user_row();
    row("SERVER_NAME", rs.server_name_raw, "");
    row("path_script", rs.cgi_url, "");
    row("log_file", rs.log_path, ok_text(can_open(rs.log_path, O_WRONLY | O_APPEND | O_CREAT)));
    std::string login_tpl = tpl_file_path("login.tpl");
    row("Read template file", login_tpl, ok_text(can_open(login_tpl, O_RDONLY)));
    std::string tpl_tmp = tpl_file_path("test.tmp");
    row("Write to template area", tpl_tmp, ok_text(can_write_remove(tpl_tmp)));
    std::string work_tmp = work_file_path("", "test.tmp");
    row("Write to work area", work_tmp, ok_text(can_write_remove(work_tmp)));
    const diag_record& d = diag_state;
    connect_row("POP Open", d.pop_host ? d.pop_host() : diag_pop_host(),
                d.pop_port ? d.pop_port() : diag_pop_port());
    connect_row("SMTP Open", d.smtp_host ? d.smtp_host() : diag_smtp_host(),
                d.smtp_port ? d.smtp_port() : diag_smtp_port());
    gprintf("</table>\n");
    gprintf("</body></html>\n");
    return 1;
}

// diag_hook_advert - the advert text supplier of the contact file
void diag_hook_advert(http_text_fn fn) { diag_state.advert = fn; }

// diag_hook_servers - the host and port suppliers of the mail session code
void diag_hook_servers(http_text_fn pop_host, http_port_fn pop_port, http_text_fn smtp_host,
                       http_port_fn smtp_port)
{
    diag_state.pop_host = pop_host;
    diag_state.pop_port = pop_port;
    diag_state.smtp_host = smtp_host;
    diag_state.smtp_port = smtp_port;
}

// diag_reset - no hooks, as in a new process
void diag_reset() { diag_state = diag_record{}; }
