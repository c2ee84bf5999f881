// login.h - login, the remembered login, logout and the redirect page
//
//   get_cookie(name)     the value of a cookie of the request (at most 99
//                        characters, not decoded), "" when absent
//   f_login(flag)        remembered login by the fdrid/fdrsig cookies
//                        (flag 0), else the "login" page; flag 1 ("flogin")
//                        skips the remembered login
//   user_getinfo(flag)   the login of the form (0) or of a pass file (1):
//                        identity, password, time code, POP3 check, cookies,
//                        the first page; errors end with "W20"
//   cmd_logout(flag)     logout (0 HTML, 1 WML); 0 when no record was read
//   cmd_url(flag)        the redirect page to the request's `url`
//   url_redirect_ok(u)   a URL that a redirect may lead to: http, https or
//                        a relative one, without control characters
#pragma once

#include <string>
#include <string_view>

// Longest cookie value read.
constexpr size_t COOKIE_VALUE_MAX = 99;
// Seconds a remembered login lasts in the browser.
constexpr long REMEMBER_SECS = 365L * 24 * 3600;
// Idle seconds after which a login empties the trash (empty_trash_on_exit).
constexpr long TRASH_IDLE_SECS = 7200;

std::string get_cookie(std::string_view name);
int f_login(int flag);
int user_getinfo(int flag);
int cmd_logout(int flag);
int cmd_url(int flag);
bool url_redirect_ok(std::string_view url);
// The pieces the two logins share.
std::string expiry_in(long secs);
int fresh_session_code();
int login_first_page();
void login_stats();
int login_page(int tpl_set);
void remembered_cookies_delete();
