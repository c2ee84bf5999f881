// fuzz_screening - screening files of any shape: what is read and written
// again reads back to the same record, and writes the same text
#include <string>

#include "framework/framework.h"
#include "framework/lib/io.h"
#include "mailui/screening.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string dir = fuzz_temp_dir();
    const std::string path = dir + "/kuser.dat";
    replace_spec spec;
    if (file_replace(path, std::string_view((const char*)data, size), spec) != REPLACE_DONE) return 0;
    kuser_record first;
    kuser_init(&first);
    if (kuser_read(&first, path) != 1) return 0;
    std::string text = kuser_text(first, KUSER_WRITER);
    if (file_replace(path, text, spec) != REPLACE_DONE) return 0;
    kuser_record again;
    kuser_init(&again);
    FUZZ_CHECK(kuser_read(&again, path) == 1);
    FUZZ_CHECK(kuser_text(again, KUSER_WRITER) == text);
    kuser_free(&first);
    kuser_free(&again);
    return 0;
}
