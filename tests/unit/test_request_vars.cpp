// test_request_vars.cpp - the query and form stores, multipart uploads
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "framework/lib/list.h"
#include "framework/output.h"
#include "framework/request.h"
#include "framework/request_vars.h"
#include "framework/settings.h"
#include "framework/template.h"
#include "tests/support/cgi_run.h"
#include "tests/support/fresh_state.h"

namespace fs = std::filesystem;

namespace {
// Feeds query strings, urlencoded bodies and multipart bodies to the request parsers and reads the
// results back through the lookup functions, the page variables, the upload slots and the log.
// Input travels as a CGI program gets it: query sets an environment variable, while post writes a
// body file, sets its type and length and lets form_parse read the stream. A temporary directory
// per test holds the body, the log and the uploads. The stores add up from one parse to the next,
// so a test that needs empty ones calls request_vars_reset in between.
struct vars : FreshState {
    std::string dir;
    FILE* in = nullptr;
    void SetUp() override
    {
        // mkdtemp writes the final name into its argument, so this has to be a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/fendra-vars-XXXXXX";
        dir = mkdtemp(tmpl);
        FreshState::SetUp();
        log_startup_end();  // the settings have been read
        request_state.log_path = dir + "/fendra.log";
        ini_set(INI_WORKAREA, dir);
        // Names that begin with u_ become the ones the uvars functions copy and clear in the
        // lookups test.
        ini_set(INI_USER_PREFIX, "u_");
        // The environment outlives a test, so a query set by an earlier one would still be there.
        unsetenv("QUERY_STRING");
    }
    void TearDown() override
    {
        if (in) std::fclose(in);
        fs::remove_all(dir);
        FreshState::TearDown();
    }
    // post - parses a body with that content type and length
    std::string post(const std::string& body, const std::string& type, long length = -1)
    {
        write_file(dir + "/body", body);
        // A test may post several times; the stream of the previous call is closed here and the
        // last one in TearDown.
        if (in) std::fclose(in);
        in = std::fopen((dir + "/body").c_str(), "rb");
        request_state.input = in;
        setenv("CONTENT_TYPE", type.c_str(), 1);
        // A negative length stands for the real body size. Other values let a test announce fewer
        // or more bytes than the file holds.
        setenv("CONTENT_LENGTH", std::to_string(length < 0 ? (long)body.size() : length).c_str(), 1);
        ::testing::internal::CaptureStdout();
        // What the parser prints is the return value, so a test can look for an error page or
        // insist on silence; the result of form_parse itself is dropped.
        form_parse();
        return ::testing::internal::GetCapturedStdout();
    }
    int query(const std::string& q)
    {
        setenv("QUERY_STRING", q.c_str(), 1);
        return query_parse();
    }
};

// The boundary itself starts with four dashes, so a delimiter line in the body starts with six.
const std::string B = "----fendraB0undary";
const std::string MP = "multipart/form-data; boundary=" + B;

// part - one multipart part as a browser sends it
std::string part(const std::string& name, const std::string& value, const std::string& file = "")
{
    std::string p = "--" + B + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
    // A file name brings a content type along; with an empty one the part is a plain text field.
    if (!file.empty()) p += "; filename=\"" + file + "\"\r\nContent-Type: application/octet-stream";
    // The last CR LF belongs to the delimiter that follows, not to the value. A value ending in CR
    // LF is therefore sent with two of them, and the parser may take off just one.
    return p + "\r\n\r\n" + value + "\r\n";
}
// The two extra dashes mark the end of the body; tests leave this line out to send an unfinished
// one.
std::string closing() { return "--" + B + "--\r\n"; }
}  // namespace

TEST_F(vars, query_pieces_names_and_docmd)
{
    ASSERT_EQ(query("cmd=list&newframe=1&fld=3"), 1);
    // The newframe=1 piece is cut out but the separators on both sides of it stay, which gives two
    // ampersands in a row.
    EXPECT_EQ(var_get("docmd"), "cmd=list&amp;&amp;fld=3");  // escaped for the frame page
    EXPECT_EQ(query_get("cmd"), "list");
    EXPECT_EQ(query_get("newframe"), "1");
    EXPECT_EQ(query_get("fld"), "3");

    request_vars_reset();
    // Besides '&', both "&amp;" and '?' separate pieces here, so item and page are names of their
    // own. A set_ prefix is dropped from the name, and the value also becomes a page variable.
    query("cmd=item&amp;item=5&x?page=a+b%21&set_color=r%3Cd&flag&&=v&t=%4");
    EXPECT_EQ(query_get("item"), "5");
    EXPECT_EQ(query_find("amp;item"), nullptr);
    EXPECT_EQ(query_get("page"), "a b!");
    EXPECT_EQ(query_get("color"), "r<d");
    EXPECT_EQ(var_get("color"), "r&lt;d");  // escaped on its way to pages
    // A piece without '=' is stored with an empty value; the pointer proves that the entry exists.
    ASSERT_NE(query_find("flag"), nullptr);
    EXPECT_EQ(*query_find("flag"), "");
    EXPECT_EQ(query_get("t"), "%4");  // a '%' too near the end stays
}

TEST_F(vars, query_length_limit_and_entry_limit)
{
    // The two characters of "a=" plus QUERY_MAX - 2 letters make exactly QUERY_MAX, the longest
    // query accepted.
    std::string q = "a=" + std::string(QUERY_MAX - 2, 'x');
    EXPECT_EQ(query(q), 1);
    EXPECT_EQ(query_get("a").size(), QUERY_MAX - 2);  // whole, not cut
    request_vars_reset();
    // One character more refuses the query as a whole: the result is 0 and not even a shortened
    // value is stored.
    EXPECT_EQ(query(q + "y"), 0);
    EXPECT_EQ(query_find("a"), nullptr);

    request_vars_reset();
    std::string many;
    // The 1001 pieces share ten names. Repeated names take an entry apiece; if they were merged,
    // the store would hold ten and still have room for "new".
    for (int i = 0; i < 1001; i++) many += "&" + std::to_string(i % 10);
    query(many.substr(1));
    query_put("new", "1");  // the store is full: nothing happens
    EXPECT_EQ(query_find("new"), nullptr);
}

TEST_F(vars, urlencoded_bodies)
{
    post("a=1&b=2", "application/x-www-form-urlencoded", 7);
    EXPECT_EQ(form_get("a"), "1");
    EXPECT_EQ(form_get("b"), "2");
    request_vars_reset();
    // Five bytes of the body are "a=1&b", so b arrives as a name without a value instead of being
    // lost.
    post("a=1&b=2", "application/x-www-form-urlencoded", 5);
    EXPECT_EQ(form_get("b"), "");
    ASSERT_NE(form_find("b"), nullptr);

    request_vars_reset();
    std::string big(300000, 'q');
    // A CR is dropped from a value unless the CR before it was dropped: l1 CR LF gives l1 LF,
    // while l2 CR CR LF keeps its second CR. The '&' at the end adds no third entry.
    post("t=l1%0D%0Al2%0D%0D%0A&big=" + big + "&", "application/x-www-form-urlencoded");
    EXPECT_EQ(form_get("t"), "l1\nl2\r\n");
    EXPECT_EQ(form_get("big"), big);
    EXPECT_EQ(form_count(), 2);
}

// Decoding as the body streams in gives what decoding the whole piece
// gives, wherever the reading buffer cuts it.
TEST_F(vars, urlencoded_pieces_decode_alike_across_reads)
{
    struct row {
        std::string piece, name, value;
    } rows[] = {
        {"a%3Db=c", "a", "b=c"},          // the name ends at the first decoded '='
        {"n=%41%4", "n", "A%4"},          // an escape cut by the piece's end stays
        {"n=%", "n", "%"},
        {"n=%+A", "n", std::string(1, (char)(-16 * 16 + 10))},  // any two characters are digits
        {"n=a+b%2B", "n", "a b+"},
        {"n=%0D%0D%0D%0Ax", "n", "\r\nx"},  // a CR after a dropped CR stays
        {"x%0D=%0D", "x\r", ""},
        {"=v", "", "v"},
        {"lone", "lone", ""},
    };
    for (const row& r : rows)
        for (size_t pad : {size_t(0), size_t(65536 - 4), size_t(65536 - 2)}) {
            request_vars_reset();
            // With "p=" and the '&' the piece starts at offset pad + 3, that is 3, 65535 or 65537.
            // It thus lies well before the 64 KiB mark, across it, or just behind it.
            std::string lead = "p=" + std::string(pad, 'z');
            // The z field after the piece shows that an unfinished escape such as "n=%" does not
            // swallow the '&' and what follows.
            post(lead + "&" + r.piece + "&z=1", "application/x-www-form-urlencoded");
            // The three are p, the piece and z; a piece with an empty name, "=v", counts as well.
            ASSERT_EQ(form_count(), 3) << r.piece << " after " << pad;
            const std::string* v = form_find(r.name);
            ASSERT_NE(v, nullptr) << r.piece << " after " << pad;
            EXPECT_EQ(*v, r.value) << r.piece << " after " << pad;
            EXPECT_EQ(form_get("z"), "1");
        }
}

// A value longer than any field takes refuses the body, naming the field;
// one of that length is taken.
TEST_F(vars, a_value_over_the_field_limit_is_refused_by_name)
{
    const std::string ue = "application/x-www-form-urlencoded";
    // In the third row zero bytes must count towards the length. If FORM_VALUE_MAX is 3k + r, with
    // r at most 2, the row has k + 1 letters and 2k + 3 zero bytes, 3k + 4 in all and so over the
    // limit.
    struct row {
        std::string body, type;
        bool refused;
    } rows[] = {
        {"a=1&body=" + std::string(FORM_VALUE_MAX, 'x') + "&c=3", ue, false},
        {"a=1&body=" + std::string(FORM_VALUE_MAX + 1, 'x') + "&c=3", ue, true},
        {"a=1&body=" + std::string(FORM_VALUE_MAX / 3 + 1, 'x') + std::string(FORM_VALUE_MAX / 3 * 2 + 3, '\0') + "&c=3", ue, true},
        {part("a", "1") + part("body", std::string(FORM_VALUE_MAX + 1, 'x')) + part("c", "3") + "--" + B + "--\r\n", MP, true},
        {part("a", "1") + part("body", std::string(FORM_VALUE_MAX, 'x')) + part("c", "3") + "--" + B + "--\r\n", MP, false},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        const row& r = rows[i];
        request_vars_reset();
        // A message left by a refused row would fail the next accepted one, which expects none.
        error_text_clear();
        bool parsed = false;
        // The steps of post are repeated here because this test needs the result of form_parse.
        write_file(dir + "/body", r.body);
        if (in) std::fclose(in);
        in = std::fopen((dir + "/body").c_str(), "rb");
        request_state.input = in;
        setenv("CONTENT_TYPE", r.type.c_str(), 1);
        setenv("CONTENT_LENGTH", std::to_string(r.body.size()).c_str(), 1);
        parsed = form_parse();
        EXPECT_EQ(parsed, !r.refused) << i;
        EXPECT_EQ(error_text_get().find("Form value body too large") != std::string::npos, r.refused) << i;
        EXPECT_EQ(form_get("a"), "1") << i;
        // Refusal stops the parse at the long field: a, read before it, stays in the store, and c
        // behind it is not taken.
        EXPECT_EQ(form_get("c"), r.refused ? "" : "3") << i;
        if (!r.refused) {
            EXPECT_EQ(form_get("body").size(), FORM_VALUE_MAX) << i;
        }
    }
}

TEST_F(vars, nine_hundred_ninety_nine_fields_and_the_thousandth)
{
    std::string body;
    // Builds f1=v1&f2=v2 and so on up to f1000=v1000, one field more than the store takes.
    for (int i = 1; i <= 1000; i++) body += (i > 1 ? "&f" : "f") + std::to_string(i) + "=v" + std::to_string(i);
    ini_set(INI_DEBUG, "true");
    // Debug mode goes on before the parse because the last check reads the warning from the log.
    debug_set(true);
    post(body, "application/x-www-form-urlencoded");
    EXPECT_EQ(form_count(), REQUEST_VARS_MAX);
    EXPECT_EQ(form_get("f999"), "v999");
    EXPECT_EQ(form_find("f1000"), nullptr);
    EXPECT_NE(read_file(dir + "/fendra.log").find("Too many entries in form ignoring rest"), std::string::npos);
}

TEST_F(vars, lookups)
{
    // Some names exist in the query alone, to show which form lookups fall back on it; a is in
    // both, and the posted value wins.
    query("a=url&n1=q1&c=monday&img.x=3&u_q=from%3Cquery");
    post("a=body&u_f=1&clear_uvars=u_f, x_y,u_q&lines=one%0D%0A%0D%0Atwo%0Athree",
         "application/x-www-form-urlencoded");
    EXPECT_EQ(form_get("a"), "body");
    EXPECT_EQ(form_get_n("n", 1), "q1");
    // The _only variant stays within the form, so the n1 of the query is not seen.
    EXPECT_EQ(form_get_n_only("n", 1), "");
    EXPECT_TRUE(form_on("c"));
    EXPECT_FALSE(form_on("a"));
    // A browser sends an image button as its click position, img.x and img.y, so img.x alone
    // counts as a press of img.
    EXPECT_TRUE(form_pressed("img"));
    EXPECT_FALSE(form_pressed("none"));
    ASSERT_NE(form_find_prefix("u_"), nullptr);
    // The result points to the full name of the entry, not to its value.
    EXPECT_EQ(*form_find_prefix("u_"), "u_f");
    std::string n, v;
    // Positions count from 0, so 1 is the second posted field and form_count() is the first
    // position past the end.
    ASSERT_NE(form_get_at(1, n, v), nullptr);
    EXPECT_EQ(n + "=" + v, "u_f=1");
    EXPECT_EQ(form_get_at(form_count(), n, v), nullptr);

    std::forward_list<std::string> lines;
    // The blank line is skipped, and lines are pushed to the front of the list, so they come out
    // last first.
    EXPECT_EQ(form_get_lines("lines", lines), 1);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()),
              (std::vector<std::string>{"three", "two", "one"}));
    EXPECT_EQ(form_get_lines("absent", lines), 0);

    // Together with the two posted below, the name dup now has three entries.
    form_put("dup", "x");
    post("dup=first&dup=l1%0Al2%0D%0A", "application/x-www-form-urlencoded");
    LIST l;
    list_init(&l, emsg);
    // The old item must be gone after the call: form_get_list replaces the contents of the list
    // instead of adding to them.
    list_add(&l, strdup("old"));
    form_get_list("dup", &l);
    std::vector<std::string> got;
    list_rewind(&l);
    while (void* item = list_next(&l)) got.push_back((const char*)item);
    EXPECT_EQ(got, (std::vector<std::string>{"l1", "l2"}));  // the last entry of the name
    form_get_list("n1", &l);  // only in the query
    list_rewind(&l);
    EXPECT_STREQ((const char*)list_next(&l), "q1");
    list_free(&l);

    // The results are counts: u_f comes from the first body, still in the store, and u_q from the
    // query.
    EXPECT_EQ(uvars_from_form(), 1);
    EXPECT_EQ(uvars_from_query(), 1);
    EXPECT_EQ(var_get("u_q"), "from&lt;query");
    // The names to clear come from the posted clear_uvars, split at commas and blanks; x_y is not
    // among the two counted.
    EXPECT_EQ(uvars_clear(), 2);
    EXPECT_EQ(var_get("u_q"), "");
    EXPECT_EQ(var_get("u_f"), "");
}

TEST_F(vars, mime_param_value_forms)
{
    // Quotes protect blanks and semicolons. A bare value ends at a semicolon, comma or line end,
    // and an unclosed quote runs to the end of the text.
    EXPECT_EQ(mime_param_value("\"a b;c\"; x"), "a b;c");
    EXPECT_EQ(mime_param_value("abc; x"), "abc");
    EXPECT_EQ(mime_param_value("abc,d"), "abc");
    EXPECT_EQ(mime_param_value("ab\ncd"), "ab");
    EXPECT_EQ(mime_param_value("\"open"), "open");
}

// Each file lands in its temporary file exactly as sent.
TEST_F(vars, multipart_files_are_byte_exact)
{
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    auto random_bytes = [&](size_t n) {
        std::string s(n, '\0');
        for (char& c : s) c = (char)(rng() & 0xff);
        return s;
    };
    std::string all;
    for (int c = 0; c < 256; c++) all += (char)c;
    // The contents aim at the search for the delimiter: line ends right before it, lines longer
    // than a read, and text that begins like it but goes on. The explicit length 11 keeps the zero
    // bytes, where a plain literal would stop at the first.
    const std::vector<std::string> files = {
        "ends in CR LF\r\n",
        "",
        "\r\n",
        "\r\n\r\n",
        std::string("nul\0inside\0", 11),
        all,
        "lone CR at the end\r",
        "bare LF at the end\n",
        std::string(65535, 'x') + "\r\n" + std::string(65535, 'y') + "\r",  // CR LF across reads
        std::string(200000, 'z'),                                          // one line longer than a read
        random_bytes(300000),
        "--" + B + "x not a delimiter in the middle of a line\r\n",
    };
    for (size_t i = 0; i < files.size(); i++) {
        request_vars_reset();
        ini_set(INI_TEMP_AREA, dir);
        // Text fields on both sides show that the parser finds its way into the file and out
        // again.
        std::string body = part("before", "t") + part("file", files[i], "f.bin") + part("after", "u") + closing();
        std::string out = post(body, MP);
        EXPECT_EQ(out, "");
        const std::string& path = form_get("file");
        // The field's value is the path of the temporary file. It is slot 0 in each round because
        // the reset frees the slots.
        ASSERT_EQ(path, upload_temp_path(0)) << "case " << i;
        EXPECT_TRUE(path.starts_with(dir + "/at")) << path;
        EXPECT_EQ(read_file(path), files[i]) << "case " << i;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // Uploads are private mail data, so the owner alone may read or write the file.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(form_get("before"), "t");
        EXPECT_EQ(form_get("after"), "u");
        EXPECT_EQ(upload_name(0), "f.bin");
        EXPECT_EQ(upload_type(0), "application/octet-stream");
    }
}

TEST_F(vars, multipart_text_fields_arrive_whole)
{
    std::string long_text(150000, 'w');
    std::string body = part("t1", "line\r\n") + part("t2", long_text + "\r\nend") + part("empty", "") +
                       part("nofile", "", "") + part("set_col", "b<") + closing();
    post(body, MP);
    // Multipart text keeps its CR LF, unlike a urlencoded value, where the CR is dropped.
    EXPECT_EQ(form_get("t1"), "line\r\n");
    EXPECT_EQ(form_get("t2"), long_text + "\r\nend");
    ASSERT_NE(form_find("empty"), nullptr);
    EXPECT_EQ(form_get("empty"), "");
    EXPECT_EQ(form_get("nofile"), "");
    EXPECT_EQ(upload_name(0), "");  // no file chosen: no slot used
    // The set_ prefix works as in a query: plain text in the form store, escaped text in the page
    // variable.
    EXPECT_EQ(form_get("col"), "b<");
    EXPECT_EQ(var_get("col"), "b&lt;");
}

TEST_F(vars, five_files_use_four_slots_and_the_fifth_is_refused)
{
    ini_set(INI_TEMP_AREA, dir);
    std::string body;
    for (int i = 0; i < 5; i++) body += part("f" + std::to_string(i), "data" + std::to_string(i), "n" + std::to_string(i));
    post(body + closing(), MP);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(form_get_n("f", i), upload_temp_path(i));
        EXPECT_EQ(read_file(upload_temp_path(i)), "data" + std::to_string(i));
        EXPECT_EQ(upload_name(i), "n" + std::to_string(i));
    }
    // The fifth file leaves no field behind, and the error text gives its file name, n4.
    EXPECT_EQ(form_find("f4"), nullptr);
    EXPECT_NE(error_text_get().find("n4"), std::string::npos);
    EXPECT_EQ(read_file(upload_temp_path(0)), "data0");  // not overwritten
    int count = 0;
    // Temporary files start with "at"; counting them shows that the refused file left none on
    // disk.
    for (auto& e : fs::directory_iterator(dir)) count += e.path().filename().string().starts_with("at");
    EXPECT_EQ(count, 4);
}

TEST_F(vars, malformed_multipart_bodies)
{
    ini_set(INI_TEMP_AREA, dir);
    struct row {
        const char* what;
        std::string body, type;
        long length;
        std::vector<std::pair<std::string, std::string>> want;  // field, value ("-" absent)
    };
    std::string two = part("a", "1") + part("b", "2");
    // An unfinished last part is dropped while finished ones stay. A length of 10 ends inside the
    // first delimiter, which is 20 bytes long, so no field is found. Text ahead of the first
    // delimiter is skipped.
    const std::vector<row> rows = {
        {"no final boundary", two, MP, -1, {{"a", "1"}, {"b", "-"}}},
        {"length too short", two + closing(), MP, 10, {{"a", "-"}}},
        {"length too long", two + closing(), MP, 1000000, {{"a", "1"}, {"b", "2"}}},
        {"part without headers", "--" + B + "\r\nvalue only\r\n" + part("c", "3") + closing(), MP, -1, {{"c", "3"}}},
        {"no boundary", two + closing(), "multipart/form-data", -1, {{"a", "-"}}},
        {"no boundary, odd type", two + closing(), "multipart/form-data; x=<b>", -1, {{"a", "-"}}},
        {"preamble", "junk\r\n" + two + closing(), MP, -1, {{"a", "1"}, {"b", "2"}}},
    };
    for (const row& r : rows) {
        request_vars_reset();
        std::string out = post(r.body, r.type, r.length);
        for (auto& [f, v] : r.want) {
            if (v == "-") EXPECT_EQ(form_find(f), nullptr) << r.what;
            else EXPECT_EQ(form_get(f), v) << r.what;
        }
        if (r.type.find("boundary") == std::string::npos) {
            EXPECT_NE(out.find("E9: Can't find boundary in mime contents multipart/form-data"), std::string::npos);
            // The content type comes from the client and is echoed in the error, so its markup
            // must not reach the page as it is.
            EXPECT_EQ(out.find("<b>"), std::string::npos);
        }
    }
}

TEST_F(vars, upload_path_falls_back_to_the_work_area)
{
    // INI_TEMP_AREA is not set in this test, so the path comes from the work area given in SetUp.
    const std::string& p = upload_temp_path(7);  // above 3 counts as 0
    EXPECT_EQ(p, upload_temp_path(0));
    EXPECT_TRUE(p.starts_with(dir + "/at")) << p;
    // The nine characters are "/at" and six more that make the name unique.
    EXPECT_EQ(p.size(), dir.size() + 9);
    EXPECT_NE(upload_temp_path(1), p);
}

TEST_F(vars, secrets_stay_out_of_the_form_trace)
{
    ini_set(INI_LOG, "form");
    debug_set(true);
    // utoken takes position 0, which is why the line for cmd is expected with number 1.
    query("utoken=tok123&cmd=x");
    query_log();
    post("user=bob&pass=hunter2", "application/x-www-form-urlencoded");
    std::string log = read_file(dir + "/fendra.log");
    EXPECT_NE(log.find("Form {user=bob}"), std::string::npos);
    // The mask is five stars for a password of seven characters, so it does not give away the
    // length.
    EXPECT_NE(log.find("Form {pass=*****}"), std::string::npos);
    EXPECT_NE(log.find("query_log: 1 cmd =  x"), std::string::npos);
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
    EXPECT_EQ(log.find("tok123"), std::string::npos);
}
