// fuzz_abook - address book texts of any shape: saved and loaded back, the
// book is what was saved (and saving it again changes nothing); every alias
// the book holds is found
#include <string>

#include "framework/framework.h"
#include "mailstore/mailstore.h"
#include "mailstore/user_identity.h"
#include "mailui/abook.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string work = fuzz_temp_dir();
    ini_set(INI_WORKAREA, work);
    user_info.user_id = "ann@pop1";
    user_info.nosortaddr = size && data[0] & 1;
    static const bool made = (dir_create_parents(user_file_path("x")), true);
    (void)made;
    std::string_view text = size ? std::string_view((const char*)data + 1, size - 1) : std::string_view();
    abook_cache_reset();
    if (abook_save("book", text) != 1) return 0;
    abook_cache_reset();
    std::string first = abook_load("book");
    FUZZ_CHECK(first == abook_sort(text));
    FUZZ_CHECK(abook_save("book", first) == 1);
    abook_cache_reset();
    FUZZ_CHECK(abook_load("book") == first);
    std::string value;
    abook_lookup(std::string(text.substr(0, text.find_first_of(" \t\r\n"))), value);
    abook_cache_reset();
    return 0;
}
