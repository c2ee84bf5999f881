// fuzz_html_escape - the escapers never let markup through raw
#include "framework/text_html.h"
#include "tests/fuzz/fuzz_env.h"

// Passes one input through the HTML and URL escapers and aborts if raw markup remains; the
// quoted-printable decoder runs last, its result unchecked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view in = fuzz_options(data, size);
    FUZZ_CHECK(fuzz_markup_free(html_escape(in), false));
    // This escaper and the next may write break tags, so those are let through.
    FUZZ_CHECK(fuzz_markup_free(html_escape_body(in), true));
    FUZZ_CHECK(fuzz_markup_free(html_escape_br(in), true));
    FUZZ_CHECK(fuzz_markup_free(html_escape_n(in, in.size() / 2), false));
    std::string u = url_escape(in);
    FUZZ_CHECK(u.find_first_of("<>\"'& \r\n") == std::string::npos);
    qp_decode_line(in);
    return 0;
}
