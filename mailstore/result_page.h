// result_page.h - the page a change answered with, kept for the GET after it
//
// A POST that changed something answers with a redirect; its page waits
// in the user directory ("result.htm") for the GET the redirect leads to,
// so the message of the result travels in the session and never in a URL.
//   result_page_save(page)   keeps the page (header and body as written);
//                            1, or 0 when it could not be kept
//   result_page_read(page)   the kept page; false when none is kept
//   result_page_drop()       the kept page goes (the session ends)
#pragma once

#include <string>
#include <string_view>

int result_page_save(std::string_view page);
bool result_page_read(std::string& page);
void result_page_drop();
