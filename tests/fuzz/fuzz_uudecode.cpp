// fuzz_uudecode - any count, any bytes: never past the line
#include "framework/encoders.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string out;
    int n = uu_decode_line(std::string_view((const char*)data, size), out);
    FUZZ_CHECK((size_t)n == out.size() && n <= 63);
    FUZZ_CHECK(out.size() <= (size + 2) / 4 * 3);
    return 0;
}
