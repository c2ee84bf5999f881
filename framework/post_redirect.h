// post_redirect.h - answers that a reload cannot repeat
//
// A POST that changed something (a save, a move, a delete, a send, a
// login) does not answer with its page: the page is kept in the session
// and the answer is "303 See Other" to the GET that shows it, so the
// browser's history holds no POST to send again.
//
//   post_redirect_begin()     the POST chain starts: its page text is kept
//                             back (not in query mode, nor for WML decks)
//   post_redirect_end(done)   the chain's handler ran; `done` when it was a
//                             change that passed the gate or a login that
//                             passed: when it showed a page (its messages
//                             inside) and no command is chained, the kept
//                             page goes into the session and the answer is
//                             the redirect; otherwise the kept text goes
//                             out as it is
//   cmd_result(variant)       the GET of the redirect: the kept page (the
//                             list when none is kept)
//   result_url()              where the redirect leads
#pragma once

#include <string>

void post_redirect_begin();
void post_redirect_end(bool done);
int cmd_result(int variant);
std::string result_url();
