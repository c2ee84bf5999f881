// test_cli.cpp - command-line modes of the built program
#include <gtest/gtest.h>

#include "tests/support/cgi_run.h"

TEST(cli, version_line_only)
{
    cgi_area area;
    for (auto args : std::vector<std::vector<std::string>>{{"-version"}, {"-ini", "/x/y", "-version"},
                                                           {"-query", "cmd=list", "-version"}}) {
        cgi_result r = cgi_run(area, {}, "", args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "Version: Pelmora v2.8a \n");
    }
    cgi_result r = cgi_run(area, {}, "", {"-build"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Version: Pelmora v2.8a (build 10b)\n");
}

TEST(cli, test_mode_without_a_dump_is_silent)
{
    cgi_area area;
    cgi_result r = cgi_run(area, {}, "", {"-test"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST(cli, query_mode_answers_without_header)
{
    cgi_area area;
    // The environment's query wins, but the mode is on all the same: the
    // session check's answer is its one line, without header or page.
    for (const char* env_query : {"cmd=check", ""}) {
        cgi_result r = cgi_run(area, {{"QUERY_STRING", env_query}}, "", {"-query", "cmd=check"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "-ERR Error: User token not available.{}\n") << env_query;
    }
}

TEST(cli, spell_tester_answers_each_line_and_ends_at_end_of_input)
{
    cgi_area area;
    write_file(area.path("words.dat"), "the cat\n");
    cgi_result r = cgi_run(area, {}, "the\nCAT\ndogg\n", {"-spell"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Enter word Right\nEnter word Right\nEnter word Wrong\nEnter word ");
    // without a list every word is wrong
    std::remove(area.path("words.dat").c_str());
    r = cgi_run(area, {}, "the", {"-spell"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Enter word Wrong\nEnter word ");
}
