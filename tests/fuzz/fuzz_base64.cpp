// fuzz_base64 - decoding any text stays in bounds; encoding round-trips
#include "framework/encoders.h"
#include "tests/fuzz/fuzz_env.h"

// Decodes the input as base64 text, where a failure must leave the output empty, then takes the
// same bytes through base64 and hex and back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view in((const char*)data, size);
    std::string out;
    int n = b64_decode(in, out);
    FUZZ_CHECK(n == -1 ? out.empty() : (size_t)n == out.size());
    // Four characters hold at most three bytes, and a partial group counts as whole: 5 characters
    // allow 6 bytes.
    FUZZ_CHECK(out.size() <= (size + 3) / 4 * 3);
    std::string back;
    FUZZ_CHECK(b64_decode(b64_encode(in), back) == (int)size && back == in);
    FUZZ_CHECK(hex_to_bytes(bytes_to_hex(in)) == in);
    return 0;
}
