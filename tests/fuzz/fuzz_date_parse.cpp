// fuzz_date_parse - dates, their display forms and subject trimming
#include "framework/dates.h"
#include "tests/fuzz/fuzz_env.h"

// Runs the input through the date functions with their results unchecked; only the trimmed subject
// has a limit to keep, with the first byte as its second argument.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view in((const char*)data, size);
    date_parse(in);
    date_day(in);
    date_trim(in);
    date_time12(in);
    date_time24(in);
    FUZZ_CHECK(subject_trim(in, size ? data[0] : 0).size() <= SUBJECT_TRIM_RESULT_MAX);
    return 0;
}
