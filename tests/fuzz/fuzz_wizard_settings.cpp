// fuzz_wizard_settings - the wizard's settings list read from files of any
// shape (its own answer files and a CGI's settings file): written out and
// read again, it holds the same pairs, secrets aside (they are never
// written) and line ends made blanks
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "setup/ini.h"
#include "setup/wizard.h"

#define FUZZ_CHECK(cond)            \
    do {                            \
        if (!(cond)) std::abort(); \
    } while (0)

namespace {

int quiet(const char*, ...) { return 0; }

// flat - line ends as the writer leaves them: blanks
std::string flat(const char* text)
{
    std::string t = text;
    for (char& c : t)
        if (c == '\r' || c == '\n') c = ' ';
    return t;
}

// pairs - every pair as "name=value\n", secrets left out
std::string pairs(ini_context& c)
{
    std::string s;
    ini_rewind(&c);
    while (const char* n = ini_next(&c)) {
        const char* v = ini_next(&c);
        if (ini_is_secret(&c, n)) continue;
        s += flat(n) + "=" + flat(v ? v : "?") + "\n";
    }
    return s;
}

int load(ini_context& c, const void* data, size_t size, bool product)
{
    ini_init(&c, quiet, quiet);
    ini_attach_tables(&c, pkvalues_table, pkvalues_replace);
    if (size == 0) return 0;
    FILE* f = fmemopen(const_cast<void*>(data), size, "rb");
    if (!f) return 0;
    int r = ini_load_stream(&c, f, product);
    std::fclose(f);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool product = size && data[0] & 1;
    ini_context first;
    load(first, data + (size ? 1 : 0), size ? size - 1 : 0, product);
    int written = 0;
    std::string text = ini_text(&first, "fuzz", &written);
    ini_context again;
    load(again, text.data(), text.size(), false);
    FUZZ_CHECK(pairs(again) == pairs(first));
    ini_free(&first);
    ini_free(&again);
    return 0;
}
