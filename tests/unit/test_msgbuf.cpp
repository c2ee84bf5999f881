// test_msgbuf.cpp - the message buffer: lines, growth, rewind, get_item
#include <gtest/gtest.h>

#include "framework/framework.h"
#include "mailstore/folder_index.h"
#include "mailstore/msgbuf.h"

namespace {

std::vector<std::string> all_lines()
{
    std::vector<std::string> out;
    std::string l;
    while (msgbuf_getline(l)) out.push_back(l);
    return out;
}

TEST(msgbuf, getline_table)
{
    using v = std::vector<std::string>;
    struct {
        std::string text;
        v lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b", ""}},
        {"a\rb\r\n", {"a", "b", ""}},        // a lone CR takes nothing after it
        {"a\r", {"a", ""}},                  // a final CR ends the text
        {"a\nb", {"a", "b"}},
        {"\r\n\r\n", {"", "", ""}},
        {"", {""}},
        {std::string(3000, 'x') + "\r\nnext\r\n", {std::string(3000, 'x'), "next", ""}},
    };
    for (const auto& c : cases) {
        msgbuf_free();
        ASSERT_EQ(msgbuf_add(c.text), 1);
        EXPECT_EQ(all_lines(), c.lines) << c.text.substr(0, 20);
        std::string l;
        EXPECT_FALSE(msgbuf_getline(l));
    }
    msgbuf_rewind();
    std::string l;
    ASSERT_TRUE(msgbuf_getline(l));
    EXPECT_EQ(l, std::string(3000, 'x'));
    msgbuf_free();
    EXPECT_FALSE(msgbuf_getline(l));  // no buffer: no line
}

TEST(msgbuf, grows_and_keeps_order)
{
    msgbuf_free();
    std::string want;
    for (int i = 0; i < 5000; i++) {
        std::string piece = "line " + std::to_string(i) + "\r\n";
        ASSERT_EQ(msgbuf_add(piece), 1);
        want += piece;
    }
    EXPECT_EQ(msgbuf_text(), want);
    msgbuf_free();
    EXPECT_EQ(msgbuf_text(), "");
}

TEST(msgbuf, line_ends_and_the_lines_a_mime_walk_passes)
{
    struct {
        std::string text;
        size_t from, line_end, inert_end;
    } cases[] = {
        {"abc\r\nd", 0, 3, 6},        // no boundary anywhere: the end
        {"ab\rc\nd", 0, 2, 6},        // a lone CR ends a line
        {"QUJD\nREVG\n--b\n", 0, 4, 10},
        {"QUJD\nREVG\nRw==\n--b", 0, 4, 10},  // padding is read
        {"x\n-y\n", 2, 4, 2},          // standing on a line to read
        {"aa\nb boundary=z\n", 0, 2, 3},
        {"", 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(msg_line_end(c.text, c.from), c.line_end) << c.text;
        EXPECT_EQ(msg_inert_lines_end(c.text, c.from), c.inert_end) << c.text;
    }
}

}  // namespace
