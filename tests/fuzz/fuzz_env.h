// fuzz_env.h - what the fuzz targets share: options taken from the first
// byte of an input, and the checks of their outputs
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

// fuzz_options - sets output mode, 8-bit and view options from the bits of
// the first byte and returns the rest of the input
std::string_view fuzz_options(const uint8_t* data, size_t size);

// fuzz_markup_free - no raw "<", ">" or quote, every "&" an entity, in
// escaped text (the given tags aside)
bool fuzz_markup_free(std::string_view s, bool allow_breaks);

// fuzz_links_well_formed - HTML of text_to_html: only the tags it makes,
// attribute values that never end early, text that holds no raw markup
bool fuzz_links_well_formed(std::string_view s);

// fuzz_temp_dir - a directory of this run of the target, removed at its end
std::string fuzz_temp_dir();

#define FUZZ_CHECK(cond)  \
    do {                  \
        if (!(cond)) std::abort(); \
    } while (0)
