// The kept results of the HTML sanitiser: always the sanitiser's own
// output, read back without a new file when a part is shown again, and
// never taken from a damaged memo, one made for other notes or by a
// request that may not write.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "framework/framework.h"
#include "mailstore/mailstore.h"
#include "mailstore/user_record.h"
#include "mailui/html_memo.h"
#include "mailui/html_sanitize.h"
#include "tests/support/cgi_run.h"
#include "tests/support/fresh_state.h"

namespace {

struct HtmlMemo : FreshState {
    cgi_area area;
    void SetUp() override
    {
        FreshState::SetUp();
        ini_set(INI_WORKAREA, area.work);
        user_info.user_id = "ann@pop1";
        dir_create_parents(memo());
    }
    std::string memo() { return user_file_path("html.memo"); }
    struct stat memo_stat()
    {
        struct stat st {};
        ::stat(memo().c_str(), &st);
        return st;
    }
};

// part - an HTML part of some size, with things the sanitiser removes
std::string part(int n, const std::string& extra = "")
{
    std::string html = "<html><body><script>alert(" + std::to_string(n) + ")</script>" + extra;
    for (int i = 0; i < 80; i++) html += "<p onclick=\"x()\">Paragraph " + std::to_string(n) + " &amp; more text</p>\n";
    return html + "</body></html>";
}

TEST_F(HtmlMemo, ShownAgainIsTheSanitisersOutputWithoutANewFile)
{
    const std::string inputs[] = {part(1), part(2, "<a href=\"javascript:x\">a</a><img src=\"cid:i1\">"),
                                  part(3, "caf\xe9 \xff bytes that are no UTF-8")};
    for (const std::string& html : inputs) {
        ASSERT_GE(html.size(), HTML_MEMO_MIN);
        const std::string want = html_strip_active(html);
        EXPECT_EQ(html_memo_strip(html), want);
        struct stat first = memo_stat();
        ASSERT_GT(first.st_size, 0);
        EXPECT_EQ(html_memo_strip(html), want);
        struct stat again = memo_stat();
        EXPECT_EQ(again.st_ino, first.st_ino) << "a part shown again rewrote the memo";
        EXPECT_EQ(again.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
    }
    // the earlier parts are still kept beside the newest, up to the bound
    for (int n = 1; n <= 3; n++) EXPECT_EQ(html_memo_strip(inputs[n - 1]), html_strip_active(inputs[n - 1]));
    for (int n = 10; n < 10 + (int)HTML_MEMO_ENTRIES + 3; n++) EXPECT_EQ(html_memo_strip(part(n)), html_strip_active(part(n)));
    EXPECT_LT((size_t)memo_stat().st_size, HTML_MEMO_ENTRIES * (part(1).size() + 64) + 64);
}

TEST_F(HtmlMemo, ADamagedOrForeignMemoIsNotUsed)
{
    const std::string html = part(1), want = html_strip_active(html);
    struct damage {
        const char* name;
        void (*apply)(std::string& file);
    };
    const damage cases[] = {
        {"a byte of the output changed", [](std::string& f) { f[f.size() - 40] ^= 0x20; }},
        {"cut short", [](std::string& f) { f.resize(f.size() / 2); }},
        {"another format", [](std::string& f) { f[0] = 'x'; }},
        {"empty", [](std::string& f) { f.clear(); }},
    };
    for (const damage& d : cases) {
        std::remove(memo().c_str());
        ASSERT_EQ(html_memo_strip(html), want);
        std::string file = read_file(memo());
        d.apply(file);
        write_file(memo(), file);
        EXPECT_EQ(html_memo_strip(html), want) << d.name;
        EXPECT_EQ(html_memo_strip(html), want) << d.name << ", made again";
    }
    // the notes the sanitiser leaves are translated: a new translation is
    // not answered from a memo of the old one
    ASSERT_NE(html_memo_strip(html).find("script tag removed"), std::string::npos);
    const std::string lang = area.path("lang.txt");
    write_file(lang, "script tag removed\\n\nSkript entfernt\\n\n");
    ASSERT_EQ(lang_read(lang), 1);
    EXPECT_NE(html_memo_strip(html).find("Skript entfernt"), std::string::npos);
}

TEST_F(HtmlMemo, OnlyARequestThatMayWriteKeepsAResult)
{
    user_info.read_only = true;
    EXPECT_EQ(html_memo_strip(part(1)), html_strip_active(part(1)));
    EXPECT_NE(::access(memo().c_str(), F_OK), 0);
    user_info.read_only = false;
    const std::string small = "<p>short <script>x</script></p>";
    EXPECT_EQ(html_memo_strip(small), html_strip_active(small));
    EXPECT_NE(::access(memo().c_str(), F_OK), 0) << "a small part needs no file";
}

}  // namespace
