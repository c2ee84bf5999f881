// fuzz_folder_index - index.dat of any shape: read, sorted by a column the
// first byte picks, written and read back: the same records in the same
// order (as cleaned values; records marked deleted are not written), and
// every count the folder page shows agrees with the index read
#include <string>

#include "framework/framework.h"
#include "framework/lib/io.h"
#include "mailstore/folder_index.h"
#include "mailstore/user_identity.h"
#include "mailstore/user_record.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

const char* const COLUMNS[] = {"datetime", "-datetime", "date:", "-subject:", "bytes:", "-bytes:",
                               "_id", "from:", "_flags", "-lines:", "nosuch", ""};

void account(const std::string& work)
{
    fld_index_reset();
    ini_set(INI_WORKAREA, work);
    ini_set(INI_EXTENDED_INDEX, "true");
    user_info.user_id = "ann@pop1";
    user_info.folders[0] = "Inbox";
    user_info.read_only = false;
}

fld_record cleaned(const fld_record& r)
{
    fld_record c = r;
    for (auto& v : c) fld_value_clean(v);
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string work = fuzz_temp_dir();
    account(work);
    std::string_view column = COLUMNS[size ? data[0] % (sizeof COLUMNS / sizeof COLUMNS[0]) : 0];
    std::string_view text = size ? std::string_view((const char*)data + 1, size - 1) : std::string_view();
    const std::string path = fld_file_path(0, "index.dat");
    dir_create_parents(path);
    replace_spec spec;
    if (file_replace(path, text, spec) != REPLACE_DONE) return 0;
    FUZZ_CHECK(fld_index_read(0) == 1);
    fld_counts counts;
    FUZZ_CHECK(fld_stats(0, counts) == 1);
    FUZZ_CHECK(counts.records == fld_index_count());
    FUZZ_CHECK(counts.unread == fld_index_unread());
    fld_index_sort(fld_index, column);
    if (!column.empty() && column != "nosuch") FUZZ_CHECK(fld_index_is_sorted(fld_index, column) == 1);
    std::vector<fld_record> kept;
    for (int i = 0; i < fld_index_count(); i++)
        if (!flag_has(fld_index_rec(i)[FLD_FLAGS], "deleted,")) kept.push_back(cleaned(fld_index_rec(i)));
    FUZZ_CHECK(fld_index_write(0) == 1);
    FUZZ_CHECK(fld_index_read(0) == 1);
    FUZZ_CHECK(fld_index_count() == (int)kept.size());
    for (int i = 0; i < fld_index_count(); i++) FUZZ_CHECK(fld_index_rec(i) == kept[(size_t)i]);
    return 0;
}
