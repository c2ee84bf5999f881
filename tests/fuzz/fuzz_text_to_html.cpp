// fuzz_text_to_html - message lines become well-formed HTML with links
#include "framework/text_html.h"
#include "tests/fuzz/fuzz_env.h"

// Checks the links text_to_html makes from one input, then escapes the same text and wraps it with
// an argument of 0 to 16 taken from its length.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view in = fuzz_options(data, size);
    std::string out = text_to_html(in);
    FUZZ_CHECK(fuzz_links_well_formed(out));
    std::string wrapped = text_wrap(html_escape(in), (int)(in.size() % 17));
    FUZZ_CHECK(fuzz_markup_free(wrapped, true));
    return 0;
}
