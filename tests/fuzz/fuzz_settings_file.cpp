// fuzz_settings_file - settings files of any shape, read for no host and for
// a host that a "vhost" section may name: every value is one line (but the
// joined body_add text), and every
// typed read of every keyword answers
#include <string>

#include "framework/framework.h"
#include "framework/lib/io.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string dir = fuzz_temp_dir();
    request_state.base_name = "fendra";
    std::string_view text = size ? std::string_view((const char*)data + 1, size - 1) : std::string_view();
    replace_spec spec;
    if (file_replace(dir + "/fendra.ini", text, spec) != REPLACE_DONE) return 0;
    ini_reset();
    const char* host = size && data[0] & 1 ? "one.example.org" : "";
    if (!ini_read(dir + "/fendra.ini", host)) return 0;
    for (int pos = 0; pos < INI_TABLE_SIZE; pos++) {
        // body_add joins its lines with CR LF on purpose
        if (pos != INI_BODY_ADD) FUZZ_CHECK(ini_get(pos).find('\n') == std::string::npos);
        ini_bool(pos);
        ini_int(pos);
        ini_str(pos);
    }
    work_ranges();
    ini_reset();
    return 0;
}
