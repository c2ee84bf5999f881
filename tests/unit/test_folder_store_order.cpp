// test_folder_store_order - the order of message files and index lines:
// an index line is never left without its message file, whatever step of
// a delete or copy fails
#include <gtest/gtest.h>

#include <unistd.h>

#include "framework/framework.h"
#include "mailstore/cache_io.h"
#include "mailstore/folder_cmds.h"
#include "mailstore/folder_index.h"
#include "mailstore/mailstore.h"
#include "mailstore/user_identity.h"
#include "tests/support/cgi_run.h"
#include "tests/support/fresh_state.h"
#include "tests/support/rewrite_blocked.h"

namespace {

class store_order : public ::testing::Test {
protected:
    cgi_area area;
    void SetUp() override
    {
        fresh_account_state();
        fld_index_reset();
        ini_set(INI_WORKAREA, area.work);
        user_info.user_id = "ann@pop1";
        user_info.folders[0] = "Inbox";
        user_info.folders[3] = "Saved";
        user_info.nextid = 1;
    }
    void TearDown() override
    {
        fld_index_reset();
        fresh_account_state();
    }
    // one message in folder 3, line and file; its id
    long long saved_message()
    {
        dir_create_parents(fld_file_path(3, "index.dat"));
        EXPECT_EQ(fld_index_read(3), 1);
        fld_record r;
        r[FLD_MSGID] = "<a@x>";
        r[FLD_SUBJECT] = "s";
        long long id = fld_index_append(r);
        EXPECT_GT(id, 0);
        write_file(msg_file_path(3, id), "Subject: s\r\n\r\nbody\r\n");
        return id;
    }
    // whether folder 3's index.dat as stored names the id
    bool line_stored(long long id)
    {
        EXPECT_EQ(fld_index_read(3), 1);
        return fld_index_find_id(id) >= 0;
    }
    bool file_there(long long id) { return cache_file_size(msg_file_path(3, id)) >= 0; }
};

// A delete whose index rewrite fails keeps the message file: the line
// stays, so must the file it names.
TEST_F(store_order, delete_with_failed_rewrite_keeps_the_file)
{
    long long id = saved_message();
    {
        rewrite_blocked blocked(3);
        fld_item_delete(3, id);
    }
    EXPECT_TRUE(line_stored(id));
    EXPECT_TRUE(file_there(id)) << "index line left without its file";
    // with the rewrite possible the delete takes both
    fld_item_delete(3, id);
    EXPECT_FALSE(line_stored(id));
    EXPECT_FALSE(file_there(id));
}

// The file of an appended record is made before its line is written; a
// failed file leaves no line and takes no id.
TEST_F(store_order, append_makes_the_file_before_the_line)
{
    saved_message();
    ASSERT_EQ(fld_index_read(3), 1);
    for (bool made : {false, true}) {
        long long next = user_info.nextid, seen = -1;
        bool line_before = true;
        fld_record r;
        r[FLD_MSGID] = made ? "<made@x>" : "<failed@x>";
        long long id = fld_index_append(r, [&](long long new_id) {
            seen = new_id;
            std::string text;
            line_before = cache_read_file(fld_file_path(3, "index.dat"), text) &&
                          text.find(r[FLD_MSGID]) != std::string::npos;
            if (made) write_file(msg_file_path(3, new_id), "x\r\n");
            return made;
        });
        EXPECT_FALSE(line_before) << "line written before the file was made";
        EXPECT_EQ(id, made ? seen : -1);
        if (!made) {
            EXPECT_EQ(user_info.nextid, next);
        }
        ASSERT_GT(seen, 0);
        EXPECT_EQ(line_stored(seen), made);
        ASSERT_EQ(fld_index_read(3), 1);
    }
}

// A copy whose source file is missing leaves no line in the destination.
TEST_F(store_order, copy_of_a_missing_file_leaves_no_line)
{
    long long id = saved_message();
    ASSERT_EQ(::unlink(msg_file_path(3, id).c_str()), 0);
    ASSERT_EQ(fld_index_read(3), 1);
    EXPECT_EQ(fld_item_copy(3, id, 0), 0);
    ASSERT_EQ(fld_index_read(0), 1);
    EXPECT_EQ(fld_index_count(), 0);
}

}  // namespace
