// test_folder_store_order - the order of message files and index lines:
// an index line is never left without its message file, whatever step of
// a delete or copy fails
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "framework/framework.h"
#include "mailstore/cache_io.h"
#include "mailstore/folder_cmds.h"
#include "mailstore/folder_index.h"
#include "mailstore/mailstore.h"
#include "mailstore/user_identity.h"
#include "mailui/list_page.h"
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

// The step at which the child of a kill test ends (0: none).
int kill_at = 0;
void kill_here(int step)
{
    if (step == kill_at) _exit(9);
}

// messages_in - how many records of folder n carry the Message-ID
int messages_in(int folder, const std::string& mid)
{
    EXPECT_EQ(fld_index_read(folder), 1);
    int n = 0;
    for (int pos = 0; pos < fld_index_count(); pos++) n += fld_index_rec(pos)[FLD_MSGID] == mid;
    return n;
}

// A move (to a folder, or a delete to the trash) killed at each of its
// steps, or failing to rewrite its source as on a full disk, leaves each
// message in one folder once the next request has finished it.
TEST_F(store_order, an_interrupted_move_leaves_each_message_in_one_folder)
{
    user_info.folders[1] = "Trash Can";
    user_info.trash_num = 1;
    ini_set(INI_NO_TRASH, "false");
    // button: the list page's delete button of the first message
    struct { bool to_trash; int kill; bool blocked; bool button = false; } rows[] = {
        {false, 1, false}, {false, 10, false}, {false, 11, false}, {false, 2, false}, {false, 3, false},
        {false, 4, false}, {false, 0, false},  {false, 0, true},   {true, 1, false},  {true, 10, false},
        {true, 11, false}, {true, 2, false},   {true, 3, false},   {true, 0, true},
        {true, 1, false, true}, {true, 10, false, true}, {true, 2, false, true}, {true, 3, false, true},
        {true, 0, true, true},
    };
    for (auto& r : rows) {
        std::filesystem::remove_all(user_dir_path(user_info.user_id));
        fld_index_reset();
        user_info.nextid = 1;
        long long a = saved_message();
        ASSERT_EQ(fld_index_read(3), 1);
        fld_record second;
        second[FLD_MSGID] = "<b@x>";
        long long b = fld_index_append(second);
        write_file(msg_file_path(3, b), "Subject: b\r\n\r\nbody\r\n");
        int dst = r.to_trash ? 1 : 0;
        std::string what = std::to_string(dst) + " kill " + std::to_string(r.kill) + (r.blocked ? " full" : "") +
                           (r.button ? " button" : "");
        pid_t k = fork();
        if (k == 0) {
            kill_at = r.kill;
            fld_cmd_state.move_step = kill_here;
            std::unique_ptr<rewrite_blocked> full;
            if (r.blocked) full = std::make_unique<rewrite_blocked>(3);
            fld_index_read(3);
            if (r.button) {
                list_hooks.fld_items_delete = fld_items_delete;
                form_put("fld", "3");
                form_put("item_del_" + std::to_string(a), "Delete");
                fld_item_del_button(0);
            } else if (r.to_trash) fld_items_delete(3, {a, b});
            else fld_items_move(3, {a, b}, 0);
            _exit(0);
        }
        int st = 0;
        waitpid(k, &st, 0);
        // the next request of the user, with the disk writable again
        fld_index_reset();
        fld_move_replay();
        for (const char* mid : {"<a@x>", "<b@x>"})
            EXPECT_EQ(messages_in(3, mid) + messages_in(dst, mid), 1) << what << " " << mid;
        EXPECT_FALSE(std::filesystem::exists(user_dir_path(user_info.user_id) + "/move.jnl")) << what;
        // every line left names its file
        for (int folder : {3, dst}) {
            ASSERT_EQ(fld_index_read(folder), 1);
            for (int pos = 0; pos < fld_index_count(); pos++)
                EXPECT_GE(cache_file_size(msg_file_path(folder, fld_index_rec_id(pos))), 0) << what;
        }
    }
}

}  // namespace
