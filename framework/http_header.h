// http_header.h - the HTTP response header, the diagnostic pages and the
// file paths in the template directory and the work areas
//
//   http_header()            writes the header at its first call of a run
//                            (never in query mode); 1
//   cookie_text_set(n, t)    prepares the Set-cookie lines of slot n: 1 the
//                            remembered login (fdrid, fdrsig), 2 utok,
//                            3 utokc; written in that order by http_header
//   cookie_text(n)           the prepared lines of slot n
//   http_header_add(line)    one more header line of the page (a line with
//                            a control character is not sent)
//   cmd_showini()            the configuration display; 0 with `notest`
//   cmd_test_page(argv0)     the self-test page; 0 with `notest`
//   tpl_file_path(name)      a file in the template directory
//   work_file_path(dir, name) a file under dir, else the work area, else the
//                            template directory
// Every Set-cookie line goes out with HttpOnly and SameSite=Lax (and Secure
// under HTTPS), whatever its owner wrote; a prepared line holding a control
// character is not sent. The charset in the Content-type line is sent only
// when it is a plain charset name.
//
// Hooks that later modules fill (an unfilled hook gives the default shown):
//   http_hook_charset(fn)    the "; charset=..." suffix of the page (none)
//   diag_hook_advert(fn)     the advert text of the contact file (none)
//   diag_hook_servers(...)   host and port of pophost 0 and of the SMTP
//                            server (the settings `pophost`/`port` and
//                            `smtphost`/`smtp_port`, this host, 110 and 25)
#pragma once

#include <string>
#include <string_view>

// Cookie slots of the header: 1 remembered login, 2 utok, 3 utokc.
constexpr int HTTP_COOKIE_SLOTS = 3;
// Longest path the path helpers give.
constexpr size_t PATH_MAX_TEXT = 511;
// Longest charset name accepted into the Content-type line.
constexpr size_t CHARSET_MAX = 40;

// The policy of every page of a session and every answer that carries
// mail: nothing runs, nothing is fetched from elsewhere but pictures, only
// this site frames it.
#define SESSION_PAGE_CSP_TEXT                                                                        \
    "default-src 'none'; script-src 'none'; img-src 'self' data: http: https:; "                    \
    "style-src 'self' 'unsafe-inline'; media-src 'self'; frame-src 'self'; form-action 'self'; " \
    "frame-ancestors 'self'; base-uri 'none'"
constexpr const char* SESSION_PAGE_CSP = SESSION_PAGE_CSP_TEXT;

int http_header();
void cookie_text_set(int slot, std::string_view text);
const std::string& cookie_text(int slot);
void http_header_add(std::string_view line);
int cmd_showini();
int cmd_test_page(const std::string& argv0);
std::string tpl_file_path(const std::string& name);
std::string work_file_path(std::string_view dir, std::string_view name);

// Whether a charset name may go into the Content-type line.
bool charset_acceptable(std::string_view name);

using http_text_fn = std::string (*)();
using http_port_fn = int (*)();
void http_hook_charset(http_text_fn fn);
void diag_hook_advert(http_text_fn fn);
void diag_hook_servers(http_text_fn pop_host, http_port_fn pop_port, http_text_fn smtp_host,
                       http_port_fn smtp_port);

// Header state and hooks back to those of a new process (tests).
void http_header_reset();
void diag_reset();
