// test_request_body_cgi.cpp - what a request body may cost: upload files
// gone at the end of the request, an over-long body refused unread, memory
// in proportion to the body
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>

#include "tests/support/cgi_run.h"

namespace fs = std::filesystem;

namespace {

// The sanitizers' own bookkeeping multiplies what a program holds.
#ifdef __SANITIZE_ADDRESS__
constexpr long MEMORY_FACTOR = 4;
#else
constexpr long MEMORY_FACTOR = 1;
#endif

// upload_files - the upload temporary files left in a directory
int upload_files(const std::string& dir)
{
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (name.starts_with("at") || name.starts_with("attach")) n++;
    }
    return n;
}

// multipart - a body of file parts as a browser sends them
std::string multipart(int files)
{
    std::string b;
    for (int i = 0; i < files; i++)
        b += "--XyZ\r\nContent-Disposition: form-data; name=\"attach" + std::to_string(i) +
             "\"; filename=\"f" + std::to_string(i) + ".txt\"\r\nContent-Type: text/plain\r\n\r\ndata" +
             std::to_string(i) + "\r\n";
    return b + "--XyZ\r\nContent-Disposition: form-data; name=\"cmd\"\r\n\r\ndosend\r\n--XyZ--\r\n";
}

}  // namespace

TEST(request_body, upload_files_are_removed_at_the_end_of_the_request)
{
    struct row {
        const char* what;
        std::string query;  // the upload goes to a request that answers this way
        int files;
    };
    const row rows[] = {
        {"no session", "", 2},
        {"five files, four slots", "", 5},
        {"a command on the URL", "cmd=list", 1},
    };
    for (const row& r : rows) {
        cgi_area area;
        area.ini();
        std::string temp = area.path("temp");
        fs::create_directories(temp);
        area.ini("temp_area " + temp + "\n");
        cgi_result res = cgi_post(area, multipart(r.files), {{"CONTENT_TYPE", "multipart/form-data; boundary=XyZ"}},
                                  r.query);
        EXPECT_EQ(res.status, 0) << r.what;
        EXPECT_EQ(upload_files(temp), 0) << r.what;
        EXPECT_EQ(upload_files(area.work), 0) << r.what;
    }
}

TEST(request_body, a_body_over_the_limit_is_refused_unread)
{
    cgi_area area;
    area.ini();
    // The announced length alone decides: the body is never read.
    for (long length : {(64L << 20) + 1, 1L << 40}) {
        cgi_result r = cgi_run(area, {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(length)},
                                      {"CONTENT_TYPE", "multipart/form-data; boundary=XyZ"}},
                               multipart(1));
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.body.find("Request too large"), std::string::npos) << r.body;
        EXPECT_EQ(r.body.find("W2: No action specified"), std::string::npos) << r.body;
        EXPECT_EQ(upload_files(area.work), 0);
    }
    // At the limit a body is read as usual.
    std::string body = "cmd=nosuch&a=" + std::string(1000, 'b');
    cgi_result ok = cgi_post(area, body);
    EXPECT_EQ(ok.body.find("Request too large"), std::string::npos);
}

TEST(request_body, a_url_encoded_body_costs_a_fixed_multiple_of_its_size)
{
    cgi_area area;
    area.ini();
    // The costliest shapes: a value that escapes to six times its size and
    // sets a template variable, and many short fields.
    const size_t mb = 1 << 20;
    std::string quotes = "set_v=";
    for (size_t i = 0; i < 8 * mb; i++) quotes += "%22";
    std::string bodies[] = {quotes + "&x=" + std::string(8 * mb, 'b'), std::string(16 * mb, '&')};
    for (const std::string& body : bodies) {
        cgi_result r = cgi_post(area, body);
        EXPECT_EQ(r.status, 0);
    }
    struct rusage ru {};
    getrusage(RUSAGE_CHILDREN, &ru);
    long peak_kb = ru.ru_maxrss;
    // Base program and templates, plus eight times the largest body.
    long bound_kb = MEMORY_FACTOR * (32 * 1024 + 8 * (long)(bodies[0].size() / 1024));
    EXPECT_LT(peak_kb, bound_kb) << "peak " << peak_kb << " KB";
}

TEST(request_body, a_value_longer_than_any_field_is_refused_by_name)
{
    cgi_area area;
    area.ini();
    const std::string big(5 << 20, 'x');
    struct row {
        std::string body, type;
    } rows[] = {
        {"cmd=nosuch&body=" + big, "application/x-www-form-urlencoded"},
        {"--XyZ\r\nContent-Disposition: form-data; name=\"body\"\r\n\r\n" + big + "\r\n--XyZ--\r\n",
         "multipart/form-data; boundary=XyZ"},
    };
    for (const row& r : rows) {
        cgi_result res = cgi_post(area, r.body, {{"CONTENT_TYPE", r.type}});
        EXPECT_EQ(res.status, 0);
        EXPECT_NE(res.body.find("Form value body too large"), std::string::npos) << res.body.substr(0, 2000);
        EXPECT_EQ(res.body.find("W2: No action specified"), std::string::npos);
    }
}
