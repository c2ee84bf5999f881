// change_gate.h - what every changing command needs before its handler runs
//
// The dispatch tables declare each command showing or changing; the chains
// call these before a changing one, so no handler has to remember them.
//
//   post_origin_gate()      a POST whose Origin (or, without one, Referer)
//                           names another site is refused before any
//                           handler runs, the login form's too; false then,
//                           with the error recorded
//   change_allowed(in_url)  the request may change what the user keeps: its
//                           own token decided the session (from the URL for
//                           a word of the GET chain, from the form for the
//                           POST chain; never the cookie's in its place),
//                           it did not come from another site, and the
//                           user record may be written
//   change_gate(in_url)     change_allowed, and when it is not: the record
//                           is not written back, the error is recorded and
//                           the sign-in page answers, as a failed session
//                           check does; the handler must not run
//   site_url_same(url)      the scheme-and-host part of a URL names this
//                           site (the request's Host, or the program's URL)
#pragma once

#include <string_view>

bool post_origin_gate();
bool change_allowed(bool in_url);
bool change_gate(bool in_url);
bool site_url_same(std::string_view url);
