// scrambler.cpp - the keyed text scrambler, the login token and its cookies
//
// The scrambler is a stored format, not a cipher: user.dat keeps every POP
// password scrambled with the identity as key and PASS_SEED as seed, so the
// arithmetic below must never change. The token is "identity_" followed by
// the session code scrambled with the day number as seed, so a token dies
// when the day (shifted by `logout_time`) changes.
#include "mailstore/scrambler.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "framework/output.h"
#include "framework/request.h"
#include "framework/request_vars.h"
#include "framework/settings.h"
#include "framework/strutil.h"
#include "framework/template.h"
#include "framework/text_html.h"
#include "mailstore/mailstore.h"
#include "mailstore/user_identity.h"
#include "mailstore/user_record.h"

namespace {

// Key material: the key text's first 99 characters and zero bytes.
constexpr size_t KEY_BYTES = 100;
constexpr size_t KEY_TEXT_MAX = 99;
// Key bytes the seed is mixed into.
constexpr int KEY_SCHEDULE = 20;
// The key of an empty key text (no caller passes one: the key is always
// the identity).
constexpr const char* DEFAULT_KEY = "qvmkrtelpzoxaunhsgwydcbjifqtm";
static_assert(sizeof("qvmkrtelpzoxaunhsgwydcbjifqtm") == 29 + 1);

bool token_forgotten;  // `require_cookies`: pages carry no token

struct key_material {
    unsigned char b[KEY_BYTES] = {};
};

// key_make - the key material for a key text and a seed
key_material key_make(std::string_view key, int seed)
{
    key_material k;
    if (key.empty()) key = DEFAULT_KEY;
    for (size_t i = 0; i < key.size() && i < KEY_TEXT_MAX; i++) k.b[i] = (unsigned char)key[i];
    uint32_t s = (uint32_t)seed;
    for (int i = 0; i < KEY_SCHEDULE; i++) {
        k.b[i] = (unsigned char)((k.b[i] + s) & 0xff);
        s += k.b[i];
    }
    return k;
}

// Positions from 100 on reuse the key material from its start.
int key_byte(const key_material& k, size_t m) { return k.b[m % KEY_BYTES]; }

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// logout_offset - seconds the day of the token is shifted by
long logout_offset()
{
    const std::string& v = ini_get(INI_LOGOUT_TIME);
    size_t colon = v.find(':');
    if (colon == std::string::npos) return std::atol(v.c_str());
    return std::atol(v.c_str()) * 3600L + std::atol(v.c_str() + colon + 1) * 60L;
}

int auto_logout_mins()
{
    int m = ini_int(INI_AUTO_LOGOUT_MINS);
    return m > 0 ? m : 60;
}

// cookie_expiry - the asctime text (UTC) of the end of a session's
// cookies: the idle time-out is the record's to enforce, and a token lives
// at most a day, so the cookies last that long; expiring them an idle
// time-out after the login would end an active session, now that every
// session is bound to its utokc cookie
std::string cookie_expiry()
{
    time_t t = time(nullptr) + std::max((time_t)auto_logout_mins() * 60, (time_t)TOKEN_LIFE_SECS);
    struct tm tm;
    gmtime_r(&t, &tm);
    char buf[64];
    asctime_r(&tm, buf);
    return buf;
}

// cookie_line - "Set-cookie: NAME=VALUE; <domain>expires=<asctime>" (the
// header writer adds the attributes every cookie carries)
std::string cookie_line(std::string_view name_value)
{
    return "Set-cookie: " + std::string(name_value) + "; " + request_state.cookie_domain + "expires=" +
           cookie_expiry();
}

}  // namespace

// pass_scramble - a text scrambled under a key and a seed, as hex digits
std::string pass_scramble(std::string_view key, std::string_view plain, int seed)
{
    static const char hex[] = "0123456789abcdef";
    key_material k = key_make(key, seed);
    std::string out;
    out.reserve(plain.size() * 2 + 2);
    for (size_t m = 0; m < plain.size(); m++) {
        int c = (signed char)plain[m];
        int v = (c + key_byte(k, m) + 127000) % 127;
        out += hex[v >> 4];
        out += hex[v & 15];
    }
    return out + "00";
}

// pass_unscramble - the plain text of a scrambled text
std::string pass_unscramble(std::string_view key, std::string_view hexs, int seed)
{
    key_material k = key_make(key, seed);
    size_t bytes = hexs.size() / 2;
    std::string out;
    for (size_t m = 0; m + 1 < bytes; m++) {
        int v = hex_digit(hexs[2 * m]) * 16 + hex_digit(hexs[2 * m + 1]);
        int c = (v - key_byte(k, m) + 127000) % 127;
        if (c == 0) break;  // the plain text is a C text: it ends at a zero
        out += (char)c;
    }
    return out;
}

// token_day_number - the day a token belongs to
int token_day_number()
{
    time_t t = time(nullptr) - (time_t)logout_offset();
    struct tm tm;
    localtime_r(&t, &tm);
    return tm.tm_yday;
}

// user_token_make - the login token of an identity and a session code
const std::string& user_token_make(std::string_view id, std::string_view code)
{
    std::string tok(id.substr(0, USER_ID_MAX));
    tok += '_';
    tok += pass_scramble(id, code, token_day_number());
    if (tok.size() > TOKEN_MAX) tok.resize(TOKEN_MAX);
    user_info.token = tok;
    user_info.token_known = true;
    user_info.token_from = TOKEN_NONE;
    if (!ini_bool(INI_REQUIRE_COOKIES)) var_set("utoken", url_escape(tok));
    return user_info.token;
}

// user_token_read - the token of this request and the identity it names
int user_token_read()
{
    if (user_info.token_known) return 1;
    // The token the request itself carries decides the session: the
    // form's, else the URL's; only without either does the cookie stand in,
    // and the change gate then knows it was the cookie.
    const std::string* own = form_find_only("utoken");
    user_info.token_from = TOKEN_FORM;
    if (!own || own->empty()) {
        own = query_find("utoken");
        user_info.token_from = TOKEN_URL;
    }
    std::string tok = own ? own->substr(0, TOKEN_MAX) : std::string();
    if (request_state.is_post) url_decode(tok);
    if (tok.empty()) {
        tok = get_cookie("utok");
        user_info.token_from = tok.empty() ? TOKEN_NONE : TOKEN_COOKIE;
    }
    user_info.token = tok;
    if (!ini_bool(INI_REQUIRE_COOKIES)) var_set("utoken", url_escape(tok));
    if (!user_info.user_id.empty()) {
        user_info.token_known = true;
        return 1;
    }
    size_t us = tok.rfind('_');
    if (us == std::string::npos) return 0;
    std::string id = tok.substr(0, us);
    bool dotdot = id.find("../") != std::string::npos || id.find("..\\") != std::string::npos;
    if ((dotdot && !ini_bool(INI_ALLOW_DOTDOT)) || !user_dir_safe(id)) return 0;
    user_info.user_id = id;
    user_info.session_code = pass_unscramble(id, tok.substr(us + 1), token_day_number());
    user_info.token_known = true;
    emsg_debug("Got token for (%s) \n", id.c_str());
    return 1;
}

// user_token_get - the same reading under the name the frame uses
int user_token_get() { return user_token_read(); }

// token_for_pages - the token that links and forms carry
std::string token_for_pages()
{
    if (token_forgotten || ini_bool(INI_REQUIRE_COOKIES)) return {};
    return user_info.token;
}

// user_token - the token for pages, as a stored text
const std::string& user_token()
{
    static std::string text;
    text = token_for_pages();
    return text;
}

// user_token_forget - pages carry no token from now on
void user_token_forget() { token_forgotten = true; }

// session_cookies - the utokc cookie that ties a session to one browser
void session_cookies()
{
    long n = random_number();
    cookie_text_set(3, cookie_line("utokc=" + std::to_string(n)));
    // the session is bound to this browser from its first page on, so a
    // token that leaks (a link, a log) is of no use without the cookie; a
    // query-mode client keeps no cookies and gets no binding
    user_info.gutokc = request_state.query_mode ? 0 : n;
    if (!ini_bool(INI_REQUIRE_COOKIES)) return;
    var_set("utoken", "");
    token_forgotten = true;
    user_info.pages_logged_out = true;
}

// utok_cookie_prepare - the utok cookie a login hands the browser
void utok_cookie_prepare()
{
    if (!ini_bool(INI_UTOK_COOKIE)) return;
    cookie_text_set(2, cookie_line("utok=" + user_info.token));
}

// utokc_check - the browser's utokc cookie against the number in the record
int utokc_check()
{
    std::string got = get_cookie("utokc");
    if (user_info.gutokc == 0) {
        if (!got.empty()) user_info.gutokc = std::atoll(got.c_str());
        return 1;
    }
    if (!got.empty() && secret_equal(got, std::to_string(user_info.gutokc))) return 1;
    user_info.pages_logged_out = true;
    const std::string& id = user_info.user_id;
    if (got.empty()) {
        f_error("Cookie expired for %s\n", id.c_str());
    } else {
        f_error("Invalid utokc for %s\n", id.c_str());
        emsg_debug("Invalid utokc %s<>%s", "*****", "*****");
    }
    user_info.changed = 0;
    return 0;
}

// logout_page - clears the session cookies and shows the logout page
void logout_page()
{
    cookie_text_set(2, "Set-cookie: utok=; \nSet-cookie: utokc=; \n");
    tpl_show("logout");
}

// random_number - a positive, non-zero number from the system's random source
long random_number() { return random_positive(); }

// scrambler_reset - back to the state of a new process
void scrambler_reset()
{
    for (int slot = 1; slot <= HTTP_COOKIE_SLOTS; slot++) cookie_text_set(slot, "");
    token_forgotten = false;
}
