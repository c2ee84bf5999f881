// fuzz_header_vars - the header lines of any message: every text variable
// of the message page is escaped, and the charset that reaches the HTTP
// header has only the characters a header may carry
#include <string>

#include "framework/framework.h"
#include "mailstore/msgbuf.h"
#include "mailui/header_vars.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

const char* const TEXT_VARS[] = {"h_from", "h_resent_from", "h_from_trim", "h_sender", "h_xfrom", "h_to",
                                 "h_cc", "h_bcc", "h_reply", "h_subject_raw", "h_subject", "h_date",
                                 "h_date_time", "h_date_t24", "h_date_day", "h_content-type", "charset"};

bool charset_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("._:+-").find(c) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view msg = fuzz_options(data, size);
    msgbuf_free();
    header_vars_reset();
    tpl_vars_reset();
    ini_set(INI_SET_CHARSET, "true");
    request_state.header_written = true;
    msgbuf_add(msg);
    tpl_item_vars();
    for (const char* name : TEXT_VARS) FUZZ_CHECK(fuzz_markup_free(var_get(name), false));
    std::string suffix = mime_charset_suffix();
    if (!suffix.empty()) {
        const std::string lead = "; charset=\"";
        FUZZ_CHECK(suffix.starts_with(lead) && suffix.ends_with("\""));
        std::string_view cs = std::string_view(suffix).substr(lead.size(), suffix.size() - lead.size() - 1);
        FUZZ_CHECK(!cs.empty() && cs.size() <= 40);
        for (char c : cs) FUZZ_CHECK(charset_char(c));
    }
    for (int i = 0; i < mime_boundary_count(); i++) FUZZ_CHECK(mime_boundary_get(i).size() <= MIME_BOUNDARY_MAX + 2);
    msgbuf_free();
    return 0;
}
