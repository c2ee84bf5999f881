// scrambler.h - the keyed text scrambler, the login token and its cookies
//
// The scrambler turns a text into lower-case hexadecimal under a key text
// and a seed; stored POP passwords (seed PASS_SEED) and the login token
// (seed: the day number) use it, both keyed by the user identity.
//   pass_scramble(key, plain, seed)    2L+2 hex digits ending in "00"
//   pass_unscramble(key, hex, seed)    the plain text back
//   token_day_number()   day of the year, shifted back by `logout_time`
//   user_token_make(id, code)  makes user_info.token ("id_scrambled code")
//   user_token_read()    finds the token (utoken, else the utok cookie) and,
//                        when no identity is known yet, the identity and
//                        session code in it; 0 when it holds no "_" or names
//                        an unsafe directory
//   user_token_get()     the same reading, under the frame's name
//   token_for_pages()    the token, or "" with `require_cookies`
//   user_token()         the same, as a stored text
//   user_token_forget()  pages carry no token from now on
//   session_cookies()    prepares the utokc cookie (random number)
//   utok_cookie_prepare() prepares the utok cookie of a login
//   utokc_check()        the record reader's check of the utokc cookie
//   logout_page()        clears both cookies and shows "logout"
//   random_number()      a positive non-zero number from the random source
//   cookie_text(slot)    the prepared Set-cookie lines of slot 1..3
#pragma once

#include <string>
#include <string_view>

#include "framework/http_header.h"

// Seed of every stored POP password (fixed: stored records depend on it).
constexpr int PASS_SEED = 7;
// Longest login token.
constexpr size_t TOKEN_MAX = 511;
// Longest life of a token (until its day number changes), in seconds.
constexpr long TOKEN_LIFE_SECS = 24L * 3600;
// Cookie slots of the HTTP header: 1 remembered login, 2 utok, 3 utokc.

std::string pass_scramble(std::string_view key, std::string_view plain, int seed);
std::string pass_unscramble(std::string_view key, std::string_view hex, int seed);

int token_day_number();
const std::string& user_token_make(std::string_view id, std::string_view code);
int user_token_read();
std::string token_for_pages();

void session_cookies();
void utok_cookie_prepare();
int utokc_check();
void logout_page();
long random_number();

// Back to the state of a new process; for tests.
void scrambler_reset();
