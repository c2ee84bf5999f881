// fuzz_hdr_decode - encoded header words of any shape
#include "framework/encoders.h"
#include "tests/fuzz/fuzz_env.h"

// Decodes the input in full and again under a limit of 0 to 63 from its first byte; the limited
// result must be a prefix of the full one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view in((const char*)data, size);
    std::string all = hdr_decode(in);
    std::string part;
    size_t n = size ? data[0] % 64 : 0;
    hdr_decode_to(in, part, n);
    // One place of the limit stays unused: 10 allows 9 characters, and 0 allows none.
    FUZZ_CHECK(part.size() + 1 <= n || (n == 0 && part.empty()));
    FUZZ_CHECK(all.starts_with(part));
    return 0;
}
