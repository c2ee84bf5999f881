// test_list.cpp - the LIST library: order, cursor, removal, guard
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/lib/list.h"
#include "tests/support/report_log.h"

namespace {

// Checks the LIST calls on pointers to four namespace-level chars: the address tells which item
// came back, and the letter lets a whole walk be compared as a string. The list_pqr tests start
// from P, Q, R and use one cursor for reading, stepping, inserting and removing, so an expected
// value often depends on the calls above it. The plain tests build their own LIST for null input,
// items the list must free, error reports and use before list_init.
char P = 'P', Q = 'Q', R = 'R', S = 'S';

// A list holding P, Q, R.
struct list_pqr : ::testing::Test {
    LIST l;
    void SetUp() override
    {
        list_init(&l, nullptr);
        list_add(&l, &P);
        list_add(&l, &Q);
        list_add(&l, &R);
    }
    // The items are not heap blocks, so list_free must not be used here.
    void TearDown() override { list_clear(&l); }
    // Leaves the cursor past the end, so a test checks its own cursor position before it calls
    // walk.
    std::string walk()
    {
        std::string s;
        list_rewind(&l);
        while (void* p = list_next(&l)) s += *static_cast<char*>(p);
        return s;
    }
};

}  // namespace

TEST_F(list_pqr, walk_in_insertion_order)
{
    list_rewind(&l);
    EXPECT_EQ(list_next(&l), &P);
    EXPECT_EQ(list_next(&l), &Q);
    EXPECT_EQ(list_next(&l), &R);
    EXPECT_EQ(list_next(&l), nullptr);
    EXPECT_EQ(list_next(&l), nullptr);
    EXPECT_EQ(list_count(&l), 3);
}

TEST_F(list_pqr, remove_during_walk_takes_the_returned_item)
{
    list_rewind(&l);
    list_next(&l);
    EXPECT_EQ(list_next(&l), &Q);
    // The cursor already stands at R, but removal takes Q, the item last returned, and the walk
    // goes on with R.
    EXPECT_EQ(list_remove(&l), &Q);
    EXPECT_EQ(list_next(&l), &R);
    EXPECT_EQ(walk(), "PR");
}

TEST_F(list_pqr, remove_after_rewind_takes_the_last)
{
    list_rewind(&l);
    EXPECT_EQ(list_remove(&l), &R);
    EXPECT_EQ(list_next(&l), nullptr);  // cursor past the end
    // twice after one list_next: the returned item, then the last
    list_rewind(&l);
    list_next(&l);
    EXPECT_EQ(list_remove(&l), &P);
    EXPECT_EQ(list_remove(&l), &Q);
    EXPECT_EQ(list_count(&l), 0);
    EXPECT_EQ(list_remove(&l), nullptr);
}

TEST_F(list_pqr, insert_at_the_cursor)
{
    list_rewind(&l);
    list_next(&l);
    // S goes in before Q, where the cursor stands. After a rewind it goes before P, and past the
    // end, with no item to stand before, it is appended.
    EXPECT_EQ(list_insert(&l, &S), 1);
    EXPECT_EQ(list_next(&l), &Q);  // cursor stayed on its item
    EXPECT_EQ(walk(), "PSQR");
    list_remove_at(&l, 1);
    list_rewind(&l);
    list_insert(&l, &S);
    EXPECT_EQ(walk(), "SPQR");
    list_remove_at(&l, 0);
    list_to_end(&l);
    list_insert(&l, &S);
    EXPECT_EQ(walk(), "PQRS");
}

TEST_F(list_pqr, add_does_not_join_a_finished_walk)
{
    list_rewind(&l);
    while (list_next(&l)) {}
    list_add(&l, &S);
    EXPECT_EQ(list_next(&l), nullptr);
    EXPECT_EQ(walk(), "PQRS");
}

TEST_F(list_pqr, positions)
{
    struct { int pos; char* want; } cases[] = {{0, &P}, {1, &Q}, {2, &R}, {3, nullptr}, {-1, nullptr}};
    for (auto& c : cases) EXPECT_EQ(list_item_at(&l, c.pos), c.want) << c.pos;
    // Fetching by position also moves the cursor: after index 1 the next item is R.
    list_item_at(&l, 1);
    EXPECT_EQ(list_next(&l), &R);
    EXPECT_EQ(list_remove_at(&l, 3), nullptr);
    EXPECT_EQ(list_remove_at(&l, 2), &R);
    EXPECT_EQ(list_remove_at(&l, 0), &P);
    EXPECT_EQ(walk(), "Q");
}

TEST_F(list_pqr, steps_and_ends)
{
    list_to_end(&l);
    EXPECT_EQ(list_step(&l), 1);  // from past the end to the first
    EXPECT_EQ(list_prev(&l), &P);
    EXPECT_EQ(list_prev(&l), nullptr);
    EXPECT_EQ(list_step_back(&l), 1);  // past the end to the last
    EXPECT_EQ(list_next(&l), &R);
    list_rewind(&l);
    EXPECT_EQ(list_skip(&l, 2), 1);
    EXPECT_EQ(list_next(&l), &R);
    list_rewind(&l);
    EXPECT_EQ(list_skip(&l, 5), -1);
    EXPECT_EQ(list_skip(&l, 0), 1);
    list_to_end(&l);
    // The first step back from past the end lands on R, so three steps reach P.
    EXPECT_EQ(list_skip_back(&l, 3), 1);
    EXPECT_EQ(list_next(&l), &P);
    EXPECT_EQ(list_is_first(&l, &P), 1);
    EXPECT_EQ(list_is_last(&l, &R), 1);
    EXPECT_EQ(list_is_last(&l, &P), 0);
    list_to_end(&l);
    EXPECT_EQ(list_remove_current(&l), &R);
    list_rewind(&l);
    // Takes the item at the cursor, P here, where list_remove would take the last.
    EXPECT_EQ(list_remove_current(&l), &P);
    EXPECT_EQ(list_next(&l), &Q);
}

TEST_F(list_pqr, add_all_shares_the_items)
{
    LIST other;
    list_init(&other, nullptr);
    list_add(&other, &S);
    EXPECT_EQ(list_add_all(&other, &l), 4);
    EXPECT_EQ(list_next(&l), nullptr);  // the source ends past the end
    EXPECT_EQ(list_item_at(&other, 3), &R);
    list_clear(&other);
}

TEST(list, empty_and_null)
{
    LIST l;
    list_init(&l, nullptr);
    EXPECT_EQ(list_item_at(&l, 0), nullptr);
    EXPECT_EQ(list_is_first(&l, nullptr), 0);
    EXPECT_EQ(list_is_last(&l, nullptr), 0);
    // A stored null would look like the end of the list to a list_next loop, so it is refused.
    EXPECT_EQ(list_add(&l, nullptr), 0);
    EXPECT_EQ(list_insert(&l, nullptr), 0);
    EXPECT_EQ(list_count(&l), 0);
    EXPECT_EQ(list_add(nullptr, &P), 0);
    EXPECT_EQ(list_next(nullptr), nullptr);
}

TEST(list, free_releases_every_item_and_the_list_refills)
{
    LIST l;
    list_init(&l, nullptr);
    for (const char* s : {"a", "b", "c"}) list_add(&l, strdup(s));
    EXPECT_EQ(list_free(&l), 1);  // ASan reports a double free or a leak
    EXPECT_EQ(list_count(&l), 0);
    list_add(&l, strdup("d"));
    EXPECT_STREQ(static_cast<char*>(list_item_at(&l, 0)), "d");
    list_free(&l);
}


TEST(list, error_reports_reach_the_callback_as_data)
{
    LIST l;
    list_init(&l, report_record);
    // The argument must reach the callback unchanged; formatting the finished text again would
    // read its %s and %n as directives without arguments.
    list_error(&l, "reply {%s}", "100% %s %n");
    EXPECT_EQ(report_lines().back(), "LIST: reply {100% %s %n}");
    list_error(&l, "%s", std::string(3000, 'x').c_str());
    // The 3000 letters are cut so that the whole line, prefix included, has 1023 characters.
    EXPECT_EQ(report_lines().back().size(), 1023u);
}

TEST(list_death, use_before_init_ends_the_run)
{
    LIST l;  // never initialised
    // gtest runs the statement in a child process, so the exit does not stop the test program.
    EXPECT_EXIT(list_count(&l), ::testing::ExitedWithCode(1), "Error Using Link List before Init");
    EXPECT_EXIT(list_add(&l, &P), ::testing::ExitedWithCode(1), "Error Using Link List before Init");
}
