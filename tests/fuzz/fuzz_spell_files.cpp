// fuzz_spell_files - the spell check's stored state ("spell.dat" and
// "spell.msg") and the user's word list of any shape: read back, a word
// replaced, read again; suggestions for a word of the input stay within
// their bound
#include <string>

#include "framework/framework.h"
#include "framework/lib/io.h"
#include "mailstore/user_identity.h"
#include "mailstore/user_record.h"
#include "mailui/spell_pages.h"
#include "mailui/spell_words.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

// the input's parts, split at NUL bytes
std::string_view part(std::string_view& in)
{
    size_t nul = in.find('\0');
    std::string_view p = in.substr(0, nul);
    in = nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1);
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string work = fuzz_temp_dir();
    ini_set(INI_WORKAREA, work);
    ini_set(INI_TEMPLATES, work);
    user_info.user_id = "ann@pop1";
    static const bool made = (dir_create_parents(user_file_path("x")), true);
    (void)made;
    replace_spec spec;
    static const bool list = file_replace(work + "/words.dat", "apple\nbanana\ncherry\nspelling\nwords\n", spec);
    (void)list;
    std::string_view in((const char*)data, size);
    int w = size ? data[0] % 16 : 0;
    if (!in.empty()) in.remove_prefix(1);
    std::string_view dat = part(in), msg = part(in), usr = part(in), value = part(in);
    if (file_replace(user_file_path("spell.dat"), dat, spec) != REPLACE_DONE ||
        file_replace(user_file_path("spell.msg"), msg, spec) != REPLACE_DONE ||
        file_replace(user_file_path("words.usr"), usr, spec) != REPLACE_DONE)
        return 0;
    spell_pages_reset();
    spell_words_reset();
    if (spell_load()) {
        std::string v(value);
        if (spell_change(w, &v)) FUZZ_CHECK(spell_load() == 1);
    }
    std::vector<std::string> out;
    FUZZ_CHECK(spell_suggest(std::string(value.substr(0, 40)), out) <= SPELL_SUGGEST_MAX);
    error_text_clear();
    return 0;
}
