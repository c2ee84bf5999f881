// The small helpers of the message pages: the reply address, address lists
// without the user's own, the attachment file name, uuencode block starts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "framework/framework.h"
#include "mailstore/user_record.h"
#include "mailui/body_display.h"
#include "mailui/item_page.h"
#include "tests/support/fresh_state.h"

namespace {

// Calls the helpers behind the message pages directly and checks their results, with user_info,
// the form fields and the settings as their global inputs. SetUp clears the account and reading
// state and then puts a known user in place. Within a test the steps build on each other: a form
// field or setting stays in force for the checks that follow.
struct ItemHelpers : ::testing::Test {
    void SetUp() override
    {
        fresh_account_state();
        reading_state_reset();
        user_info.user_id = "ann@pop.x.example";
        user_info.dflt_reply = "Ann <ann@x.example>";
    }
};

TEST_F(ItemHelpers, ReplyAddress)
{
    EXPECT_EQ(user_reply_addr(), "Ann <ann@x.example>");
    // A reply field in the form goes before the stored default address.
    form_put("reply", "ann@x.example@evil.example");
    EXPECT_EQ(user_reply_addr(), "ann@x.example") << "cut before a second at sign";
    form_put("reply", "\"a@b\" <ann@x.example@y>");
    EXPECT_EQ(user_reply_addr(), "\"a@b\" <ann@x.example") << "the search starts after the quoted name";
    ini_set(INI_DOMAIN, "mail.example");
    // A fixed reply address ignores the form field still set above. It joins the part of user_id
    // before the at sign, "ann", to the domain setting.
    ini_set(INI_REPLYTO_FIXED, "true");
    EXPECT_EQ(user_reply_addr(), "ann@mail.example");
    EXPECT_EQ(user_info.dflt_reply, "ann@mail.example") << "the stored address is replaced";
}

TEST_F(ItemHelpers, AddressListsWithoutTheUsersOwn)
{
    user_info.dflt_reply = "ann@x.example";
    // The user's own address is matched without regard to case, and the comma inside the quoted
    // name does not split the entry.
    EXPECT_EQ(addr_list_others("Bob <bob@x.example>, ANN@X.EXAMPLE, \"Carol, C.\" <carol@x.example>"),
              "bob@x.example,carol@x.example");
    EXPECT_EQ(addr_list_plain("Bob <bob@x.example>, ann@x.example"), "bob@x.example,ann@x.example");
    // Text without an address comes back unchanged.
    EXPECT_EQ(addr_list_plain("just a name"), "just a name");
}

TEST_F(ItemHelpers, TempAttachNameOncePerRequestExclusive0600)
{
    std::string dir = ::testing::TempDir() + "fendra-temp-area";
    std::filesystem::create_directories(dir);
    ini_set(INI_TEMP_AREA, dir);
    const std::string first = temp_attach_name();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.rfind(dir + "/te", 0), 0u) << first;
    EXPECT_EQ(first.substr(first.size() - 4), ".tmp");
    // A second call in the same request returns the same name, so the file is made only once.
    EXPECT_EQ(temp_attach_name(), first);
    struct stat st;
    ASSERT_EQ(stat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::filesystem::remove(first);
}

TEST_F(ItemHelpers, UuencodeBlockStarts)
{
    struct {
        const char* line;
        bool block;
        const char* name;
    } cases[] = {
        {"begin 644 Cat.GIF", true, "cat.gif"},   {"begin 600 notes.txt", true, "notes.txt"},
        {"begin 99 x.gif", false, ""},            {"begin 644", false, ""},
        {"begin 644 a.b", false, ""},             {"beginning 644 x.gif", false, ""},
        {"begin abc x.gif", false, ""},
    };
    // The mode must be a number of three digits, so "99" and "abc" are refused. An accepted name
    // comes back in lower case.
    for (const auto& c : cases) {
        std::string name;
        EXPECT_EQ(uu_block_start(c.line, name), c.block) << c.line;
        // The name is checked only for an accepted line, so its value after a refusal is left
        // open.
        if (c.block) {
            EXPECT_EQ(name, c.name) << c.line;
        }
    }
}

}  // namespace
