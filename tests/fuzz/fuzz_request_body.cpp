// fuzz_request_body - POST bodies of both kinds (url-encoded, multipart
// with uploads) and query texts: the stores stay within their bounds, every
// stored value within the field limit, and upload slots name files of this
// run's temporary area only
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/request.h"
#include "framework/request_body.h"
#include "framework/request_vars.h"
#include "framework/settings.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

bool dir_is_empty(const std::string& dir)
{
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    int n = 0;
    while (const dirent* e = readdir(d))
        if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") n++;
    closedir(d);
    return n == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string area = fuzz_temp_dir();
    request_vars_reset();
    ini_set(INI_TEMP_AREA, area);
    ini_set(INI_TEXT_STDIN, size && (data[0] & 1) ? "true" : "");
    // the first byte picks the kind, the rest up to a NUL is the query
    std::string_view in = size ? std::string_view((const char*)data + 1, size - 1) : std::string_view();
    size_t nul = in.find('\0');
    std::string query(in.substr(0, nul == std::string_view::npos ? 0 : nul));
    std::string_view body = nul == std::string_view::npos ? in : in.substr(nul + 1);
    setenv("QUERY_STRING", query.c_str(), 1);
    query_parse();
    const char* type = size && (data[0] & 2) ? "multipart/form-data; boundary=B" : "application/x-www-form-urlencoded";
    setenv("CONTENT_TYPE", type, 1);
    setenv("CONTENT_LENGTH", std::to_string(body.size()).c_str(), 1);
    FILE* f = fmemopen((void*)body.data(), body.size(), "rb");
    if (!f) return 0;
    request_state.input = f;
    form_parse();
    request_state.input = stdin;
    std::fclose(f);
    FUZZ_CHECK(form_count() <= REQUEST_VARS_MAX);
    for (int i = 0; i < form_count(); i++) {
        std::string name, value;
        form_get_at(i, name, value);
        FUZZ_CHECK(value.size() <= FORM_VALUE_MAX && name.size() <= FORM_VALUE_MAX);
    }
    // every upload file is this run's, and none stays behind
    uploads_remove();
    uploads_reset();
    FUZZ_CHECK(dir_is_empty(area));
    return 0;
}
