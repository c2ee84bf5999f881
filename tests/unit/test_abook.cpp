// Address books, group books and the recent list, on books in a temporary
// user directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/framework.h"
#include "framework/template.h"
#include "mailstore/mailstore.h"
#include "mailstore/user_identity.h"
#include "mailstore/user_record.h"
#include "mailui/abook.h"
#include "tests/support/cgi_run.h"
#include "tests/support/fresh_state.h"
#include "tests/support/stdout_capture.h"

namespace fs = std::filesystem;

namespace {

// Tests the address book functions against real .abk files in a scratch work area. The fixture
// points INI_WORKAREA at that area, sets user_info.user_id and makes the user's directory, so that
// put can write books there and read can inspect them. A case fills books on disk, names them in
// user_info.addr_books, gaddr_books or add_book, calls the function and checks its result, the
// file or user_info.recent. The list fields have to be set before a lookup, because they decide
// which books are searched and in what order.
const char* const ID = "ann@pop1";

class books : public FreshState {
protected:
    cgi_area area;
    void SetUp() override
    {
        FreshState::SetUp();
        ini_set(INI_WORKAREA, area.work);
        user_info.user_id = ID;
        // put opens its file with an ofstream, which makes no directories and would fail without a
        // word if this one were missing.
        fs::create_directories(user_dir_path(ID));
    }
    void put(const std::string& name, const std::string& text)
    {
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before the next call reads it.
        std::ofstream(user_file_path(name + ".abk")) << text;
    }
    static std::string read(const std::string& path)
    {
        // A missing file reads as an empty string, so a comparison with "" cannot tell the two
        // apart.
        std::ifstream f(path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

TEST_F(books, lookup_table)
{
    put("home", "bob = Bob Smith <bob@x.example>\nxbob=no@x.example\nann=ann@x.example\n");
    // This book covers tabs round the equals sign, a CR LF line end, and a last line with neither
    // an equals sign nor a line end.
    put("work", "ann=work-ann@x.example\ncarl\t=\tcarl@x.example\r\nend");
    // The group book belongs to another user, whose directory has to be made here because put
    // writes below ID's own.
    fs::create_directories(user_dir_path("gus@pop1"));
    std::ofstream(user_dir_path("gus@pop1") + "/public_team.abk") << "bob=group@x.example\ndora=d@x.example\n";
    user_info.addr_books = "home,work";
    user_info.gaddr_books = "gus@pop1/public_team";
    struct {
        const char* alias;
        const char* value;  // nullptr: none
    } cases[] = {
        {"bob", "Bob Smith <bob@x.example>"},  // personal before group
        {"  bob  ", "Bob Smith <bob@x.example>"},
        {"bobby", nullptr},
        {"xbo", nullptr},
        {"ann", "ann@x.example"},              // list order
        {"carl", "carl@x.example"},            // a CR before the LF is no part of it
        {"dora", "d@x.example"},               // the group book
        {"end", nullptr},  // ends book 2: the group book is searched
        {"", nullptr},
    };
    for (const auto& c : cases) {
        std::string v;
        bool found = abook_lookup(c.alias, v);
        EXPECT_EQ(found, c.value != nullptr) << c.alias;
        // Rows without a value stop here: comparing v with a null pointer would be undefined.
        if (c.value && found) {
            EXPECT_EQ(v, c.value) << c.alias;
        }
    }
}

TEST_F(books, an_alias_that_ends_a_book_goes_on_to_the_next)
{
    put("one", "x=1@x.example\ndora");
    put("two", "dora = dora@x.example\n");
    // This list is parted by a line end where the lookup table uses a comma; both forms name two
    // books.
    user_info.addr_books = "one\ntwo";
    std::string v;
    ASSERT_TRUE(abook_lookup("dora", v));
    EXPECT_EQ(v, "dora@x.example");
}

TEST_F(books, list_front_moves_whole_names)
{
    // In "homework" the name is part of a longer one, so "work" counts as absent and is put in
    // front. The result is joined by commas even when the list came with line ends.
    struct {
        const char* list;
        const char* name;
        const char* out;
    } cases[] = {
        {"home,work,old", "work", "work,home,old"},
        {"homework", "work", "work,homework"},
        {"work,home", "work", "work,home"},
        {"", "main", "main"},
        {"a\nb", "b", "b,a"},
    };
    for (const auto& c : cases) EXPECT_EQ(abook_list_front(c.list, c.name), c.out) << c.list;
}

TEST_F(books, sort_is_case_blind_without_a_line_cap)
{
    std::string text;
    // Each entry is followed by a blank line, so 24000 line ends go in and 12000 have to come out.
    for (int i = 12000; i > 0; i--) text += "Line" + std::to_string(i) + "\n\n";
    std::string sorted = abook_sort(text);
    EXPECT_EQ(std::count(sorted.begin(), sorted.end(), '\n'), 12000);
    EXPECT_EQ(abook_sort("b\nA\n\nc"), "A\nb\nc\n");
    // With sorting off the order stays as typed, yet blank lines are still dropped and the last
    // line still gets its line end.
    user_info.nosortaddr = 1;
    EXPECT_EQ(abook_sort("b\nA\n\nc"), "b\nA\nc\n");
    EXPECT_EQ(abook_sort(""), "");
}

TEST_F(books, save_replaces_the_file_and_load_creates_a_missing_book)
{
    EXPECT_EQ(abook_load("new"), "");
    EXPECT_TRUE(fs::exists(user_file_path("new.abk")));
    EXPECT_EQ(abook_save("new", "z@x.example\na@x.example"), 1);
    EXPECT_EQ(read(user_file_path("new.abk")), "a@x.example\nz@x.example\n");
    // A name holding ".abk." would be a leftover beside the book itself; "new.abk" has no dot
    // after the extension and passes.
    for (const auto& e : fs::directory_iterator(user_dir_path(ID)))
        EXPECT_EQ(e.path().filename().string().find(".abk."), std::string::npos) << e.path();
}

TEST_F(books, a_twenty_first_book_is_refused)
{
    for (int i = 0; i < 21; i++) put("b" + std::to_string(i), "x" + std::to_string(i) + "@x.example\n");
    for (int i = 0; i < 20; i++) EXPECT_NE(abook_load("b" + std::to_string(i)), "");
    // The dash is a value abook_load does not give here, so the empty string checked below must
    // come from the refused call.
    std::string last = "-";
    std::string out = stdout_of([&] { last = abook_load("b20"); });
    EXPECT_EQ(last, "");
    EXPECT_NE(out.find("Too many address books"), std::string::npos);
}

TEST_F(books, group_references_never_leave_the_owner)
{
    for (const char* ref : {"gus@pop1/../x", "gus@pop1/a\\b", "../x/y", "gus@pop1/", "nobook"})
        EXPECT_EQ(abook_group_load(ref), "") << ref;
    EXPECT_NE(abook_group_check("gus@pop1/../../etc/passwd"), "");
    // The check answers with text when a reference is no good: the reference itself for a book
    // that is not there, a message when the slash is missing.
    EXPECT_EQ(abook_group_check("gus@pop1/none"), "gus@pop1/none");  // the reference, not a path
    EXPECT_EQ(abook_group_check("nobook"), "No / in nobook");
}

TEST_F(books, recent_list_refuses_duplicates_and_wraps)
{
    // Four adds leave one entry: the second and third repeat the address in other case or under
    // another name, and the fourth has no at sign.
    recent_addr_add(false, "Ann <ann@x.example>");
    recent_addr_add(false, "ANN@X.EXAMPLE");
    recent_addr_add(false, "Other Name <Ann@x.example>");
    recent_addr_add(false, "no at sign");
    EXPECT_EQ(user_info.recent[0], "Ann <ann@x.example>");
    EXPECT_EQ(user_info.recent[1], "");
    recent_addr_clear();
    // The next slot is set back by hand so that the numbers below start at slot 0.
    user_info.recent_next = 0;
    // u0 to u29 fill slots 0 to 29, then u30 wraps round to slot 0 and u1 stays in slot 1.
    for (int i = 0; i < 31; i++) recent_addr_add(true, "u" + std::to_string(i) + "@x.example");
    EXPECT_EQ(user_info.recent[0], "u30@x.example");
    EXPECT_EQ(user_info.recent[1], "u1@x.example");
    EXPECT_EQ(user_info.changed, 1);
}

TEST_F(books, append_adds_once_to_the_add_book)
{
    user_info.add_book = "auto";
    EXPECT_EQ(abook_add_list("a@x.example, Bee <b@x.example>,nobody"), 2);
    EXPECT_EQ(abook_add_list("A Again <a@x.example>"), 0);
    // The line end is written before an entry, not after it, so the file starts with an empty line
    // and ends without one. The blank after the comma in the typed list is kept.
    EXPECT_EQ(read(user_file_path("auto.abk")), "\na@x.example\n Bee <b@x.example>");
    user_info.add_book = "../x";
    EXPECT_EQ(abook_append("c@x.example"), 0);
}

// Every writer of a book or of the recent list, given a line end from
// outside: no stored line starts where the outside text said.
TEST_F(books, no_line_end_from_outside_reaches_a_stored_line)
{
    // Behind each kind of line end stands a complete entry for "boss", so a line end that survived
    // would make that alias findable.
    const std::string planted[] = {"x@x.example\nboss = attacker@evil.example",
                                   "x@x.example\r\nboss = attacker@evil.example",
                                   "x@x.example\rboss = attacker@evil.example"};
    struct writer {
        const char* name;
        void (*write)(const std::string&);
    } writers[] = {
        {"abook_append", [](const std::string& t) { abook_append(t); }},
        {"abook_add_list", [](const std::string& t) { abook_add_list(t); }},
        {"recent_addr_add_list", [](const std::string& t) { recent_addr_add_list(true, t); }},
    };
    for (const writer& w : writers)
        for (const std::string& t : planted) {
            abook_cache_reset();
            fs::remove(user_file_path("auto.abk"));
            recent_addr_clear();
            user_info.add_book = "auto";
            user_info.addr_books = "auto";
            w.write(t);
            // The cache is dropped again after the write, so the lookup has to read what is on
            // disk.
            abook_cache_reset();
            std::string v;
            EXPECT_FALSE(abook_lookup("boss", v)) << w.name << " " << t << " gave " << v;
            EXPECT_EQ(read(user_file_path("auto.abk")).find('\r'), std::string::npos) << w.name;
            for (const std::string& r : user_info.recent)
                EXPECT_EQ(r.find_first_of("\r\n"), std::string::npos) << w.name;
        }
}

TEST_F(books, a_saved_book_keeps_no_cr)
{
    EXPECT_EQ(abook_save("crlf", "b=b@x.example\r\na@x.example\r\nc\rd@x.example\r\n"), 1);
    EXPECT_EQ(read(user_file_path("crlf.abk")), "a@x.example\nb=b@x.example\nc d@x.example\n");
}

TEST_F(books, pick_lists_escape_and_follow_the_separator)
{
    std::string big;
    for (int i = 0; i < 400; i++) big += "<script>" + std::to_string(i) + "@x.example\n";
    put("big", big);
    user_info.addr_books = "big";
    recent_addr_add(false, "\"Q\" <q@x.example>");
    tpl_tolist();
    const std::string& list = var_get("tolist");
    EXPECT_EQ(list.find("<script>"), std::string::npos);
    EXPECT_EQ(list.rfind("<option>", 0), 0u);
    // The book has 400 entries but the list has 257 lines, so the cut is made in the list.
    EXPECT_EQ(static_cast<size_t>(std::count(list.begin(), list.end(), '\n')), 256u + 1u);
    ini_set(INI_SEPARATOR, "-");
    tpl_topick();
    EXPECT_EQ(var_get("topick").rfind("(none)</option>", 0), 0u);
}

}  // namespace
