// fuzz_wild_match - patterns of any shape against any subject
#include "framework/strutil.h"
#include "tests/fuzz/fuzz_env.h"

// Splits the input at its first NUL into pattern and subject, then holds wild_match to its result
// range and to cases whose answer is known beforehand.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view in((const char*)data, size);
    size_t cut = in.find('\0');
    std::string_view pattern = in.substr(0, cut), subject;
    if (cut != std::string_view::npos) subject = in.substr(cut + 1);
    int r = wild_match(subject, pattern);
    FUZZ_CHECK(r >= -1 && r <= 1);
    // Without these four characters a pattern is plain text, so 1 must mean exact equality.
    if (pattern.find_first_of("*?[\\") == std::string_view::npos)
        FUZZ_CHECK((r == 1) == (subject == pattern));
    FUZZ_CHECK(wild_match(subject, "*") == 1);
    wild_list_match(pattern, subject);
    return 0;
}
