// test_spell_pages.cpp - the spell check pages of the built program: the
// stored files of a check, the word links, replacements, the limits, a
// tampered file, and the user's own words
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "framework/framework.h"
#include "mailstore/mailstore.h"
#include "tests/support/cgi_run.h"
#include "tests/support/mail_session.h"

namespace {

// Drives the spell check of the built program over CGI and compares its pages with the two files a
// check leaves in the user's directory: spell.dat, with the mail's head fields and one line per
// reported word, and spell.msg, with the message text. A test usually posts a message first, which
// writes the pair, then posts replacements or asks for pages that work from it. Word lines hold an
// index, a byte offset into spell.msg and the word, so the two files are only right together. The
// constant here is the part of spell.dat after the "to" line for a mail with just a subject,
// blanks at line ends included.
const char* const HEAD_LINES = "cc \nbcc \nreply \nsubject Hi\npgpto \nattach 0 \nattach 1 \nattach 2 \nattach 3 \n";

class SpellPages : public ::testing::Test {
protected:
    cgi_area area;
    // Made in SetUp, as it needs the area with its settings written. Declared after area, so it is
    // destroyed before it.
    std::unique_ptr<mail_session> s;
    std::string dir;

    void SetUp() override
    {
        area.ini("pophost pop.x.example\nauto_logout_mins 60\n");
        s = std::make_unique<mail_session>(area);
        dir = s->dir;
    }
    cgi_result post(const std::string& body) { return s->post(body); }
    // Starts a check, from which the later posts of a test go on. The default recipient and the
    // fixed subject Hi are what the expected "to" line and HEAD_LINES spell out, so a change here
    // must be made there too.
    cgi_result check(const std::string& message, const std::string& to = "a@x.example")
    {
        return post("spell_check=1&to=" + url_escape(to) + "&subject=Hi&message=" + url_escape(message));
    }
    std::string dat() { return read_file(dir + "/spell.dat"); }
    std::string msg() { return read_file(dir + "/spell.msg"); }
};

TEST_F(SpellPages, TehCatGivesOneWordLineAndOneLink)
{
    cgi_result r = check("Teh cat");
    EXPECT_EQ(dat(), std::string("to a@x.example\n") + HEAD_LINES + "word 0 0 Teh\n");
    // The stored message ends in a line end that the posted text did not have; the other expected
    // texts carry it as well.
    EXPECT_EQ(msg(), "Teh cat\n");
    EXPECT_NE(r.body.find("cmd=spell_fix&amp;utoken="), std::string::npos) << r.body;
    // The link wraps the word alone and the text after it follows unchanged, so the page shows the
    // message as it was typed.
    EXPECT_NE(r.body.find("&amp;wordi=0&amp;fld=0\">Teh</a> cat"), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("wordi=1"), std::string::npos);
    // the suggestions page for it
    cgi_result fix = s->get("cmd=spell_fix&wordi=0");
    EXPECT_NE(fix.body.find("<option>"), std::string::npos) << fix.body;
    EXPECT_NE(fix.body.find("name=\"wordi\" value=\"0\""), std::string::npos) << fix.body;
}

// A replacement that a killed request left half done (both new texts
// staged and marked, one renamed) is finished before the next page reads
// the pair: the offsets fit the message again.
TEST_F(SpellPages, AHalfReplacedPairIsMadeWholeFirst)
{
    check("Teh cat and teh dog");
    std::string head = std::string("to a@x.example\n") + HEAD_LINES;
    // The state in between: spell.dat is already the new one, without word 0, while spell.msg
    // still reads "Teh cat and teh dog" and its new text waits in spell.msg.new. The spell.pair
    // file is the mark that both new texts were complete.
    write_file(dir + "/spell.msg.new", "The cat and teh dog\n");
    write_file(dir + "/spell.dat", head + "word 1 12 teh\n");  // renamed already
    write_file(dir + "/spell.pair", "pair\n");
    // Any page that reads the pair would do; the request itself changes no word, so what differs
    // afterwards comes from finishing the replacement.
    cgi_result r = s->get("cmd=spell_fix&wordi=1");
    EXPECT_EQ(msg(), "The cat and teh dog\n");
    EXPECT_EQ(dat(), head + "word 1 12 teh\n");
    EXPECT_FALSE(file_exists(dir + "/spell.pair"));
    EXPECT_FALSE(file_exists(dir + "/spell.msg.new"));
    // a fresh replacement leaves nothing staged
    post("spell_set=1&wordi=1&spell_value=the");
    EXPECT_EQ(msg(), "The cat and the dog\n");
    for (const char* f : {"spell.pair", "spell.dat.new", "spell.msg.new", "spell.new"})
        EXPECT_FALSE(file_exists(dir + "/" + f)) << f;
}

// The offsets count every byte before the word, skipped words and punctuation included. Here "xq
// 12345 (" is 10 bytes, so zzqx is at 10; the 30 letters take 16 to 45, a blank and "[" follow,
// and the 29 letters start at 48. The digit at 80 is no part of the word, so zzqy is at 81. The
// index counts reported words only.
TEST_F(SpellPages, OnlyWordsOfThreeTo29LettersAreReported)
{
    std::string w30(30, 'q'), w29(29, 'q');
    check("xq 12345 (zzqx) " + w30 + " [" + w29 + "]. 9zzqy9 it's");
    std::string d = dat();
    EXPECT_NE(d.find("word 0 10 zzqx\n"), std::string::npos) << d;
    EXPECT_NE(d.find("word 1 " + std::to_string(48) + " " + w29 + "\n"), std::string::npos) << d;
    EXPECT_NE(d.find("word 2 " + std::to_string(81) + " zzqy\n"), std::string::npos) << d;
    EXPECT_EQ(d.find("word 3"), std::string::npos) << d;
}

// The second teh starts at 12, and a replacement of word 0 moves it by the difference in length:
// "thee" is one longer than "Teh" and gives 13, "t" is two shorter and gives 10, "the" and "2nd"
// leave 12. The capital of the replaced word is carried over to a new word that starts with a
// letter.
TEST_F(SpellPages, ReplacementsMendTheMessageAndShiftLaterOffsets)
{
    struct {
        const char* value;
        const char* message;
        const char* second;  // the second word's line afterwards
    } table[] = {
        {"the", "The cat and teh dog\n", "word 1 12 teh\n"},
        {"thee", "Thee cat and teh dog\n", "word 1 13 teh\n"},
        {"2nd", "2nd cat and teh dog\n", "word 1 12 teh\n"},
        {"t", "T cat and teh dog\n", "word 1 10 teh\n"},
    };
    for (auto& c : table) {
        // A new check for each row writes both files afresh, so no row sees the replacement of the
        // one before.
        check("Teh cat and teh dog");
        cgi_result r = post(std::string("spell_set=1&wordi=0&spell_value=") + c.value);
        EXPECT_EQ(msg(), c.message) << c.value;
        EXPECT_NE(dat().find(c.second), std::string::npos) << c.value << "\n" << dat();
        EXPECT_NE(r.body.find("wordi=1"), std::string::npos) << c.value;
    }
    // a chosen suggestion the same way
    check("Teh cat");
    post("spell_alt=1&wordi=0&altword=ten");
    EXPECT_EQ(msg(), "Ten cat\n");
    // The word line stays under its index and offset, with the new text in it.
    EXPECT_NE(dat().find("word 0 0 Ten\n"), std::string::npos);
}

TEST_F(SpellPages, FailedReplacementsLeaveTheFilesAlone)
{
    check("Teh cat");
    std::string d = dat(), m = msg();
    // Three ways to fail: a value over the length limit, which is reported, an index without a
    // word line, and a request without a value. Each must leave both files byte for byte as they
    // were, since a change to one alone would make the offsets wrong.
    cgi_result r = post("spell_set=1&wordi=0&spell_value=" + std::string(904, 'x'));
    EXPECT_NE(r.out.find("new word too long"), std::string::npos) << r.out;
    EXPECT_EQ(dat(), d);
    EXPECT_EQ(msg(), m);
    post("spell_set=1&wordi=5&spell_value=the");
    post("spell_set=1&wordi=0");
    EXPECT_EQ(dat(), d);
    EXPECT_EQ(msg(), m);
}

TEST_F(SpellPages, TamperedOffsetsNeverLeaveTheMessage)
{
    check("Teh cat and teh dog");
    std::string head = std::string("to a@x.example\n") + HEAD_LINES;
    // The message is 20 bytes long. Word 0 lies far behind its end, word 2 at 3 comes before word
    // 1 at 12, and word 3 is negative; only word 1 fits the text. The attach line names a slot
    // beyond the four of HEAD_LINES.
    write_file(dir + "/spell.dat", head + "word 0 99999 Teh\nword 1 12 teh\nword 2 3 cat\nword 3 -4 x\n"
                                          "attach 9 /etc/passwd\n");
    cgi_result r = post("spell_done_not=1&spell_edit=1");
    r = post("spell_set=1&wordi=0&spell_value=the");
    EXPECT_EQ(msg(), "Teh cat and teh dog\n");
    EXPECT_EQ(r.body.find("wordi=0"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("wordi=1"), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("wordi=2"), std::string::npos) << "before the previous word";
    // The one good line still works among the bad ones.
    post("spell_set=1&wordi=1&spell_value=the");
    EXPECT_EQ(msg(), "Teh cat and the dog\n");
}

TEST_F(SpellPages, AThousandWordsAndNoMore)
{
    std::string text;
    // Five bytes a word, with the fourth letter going round the alphabet; repeated words are
    // reported each time, so the last of the thousand has index 999.
    for (int i = 0; i < 1000; i++) text += "zzq" + std::string(1, (char)('a' + i % 26)) + " ";
    cgi_result r = check(text);
    EXPECT_NE(dat().find("word 999 "), std::string::npos);
    // so many links outgrow the page
    EXPECT_NE(r.out.find("Too many spelling errors spell check"), std::string::npos) << r.out;
    // The text ends in a blank, so this adds word 1001, and the answer changes from the page limit
    // to the message limit.
    r = check(text + "zzqz");
    EXPECT_NE(r.out.find("Message to long to spell check"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("wordi=999"), std::string::npos);
}

TEST_F(SpellPages, ALongToListComesBackWhole)
{
    std::string to;
    for (int i = 0; i < 200; i++) to += "person" + std::to_string(i) + "@x.example, ";
    // The line end in the recipient field would start a new line in spell.dat, where each line is
    // a field of its own.
    cgi_result c = check("Teh cat", to + "\r\nBcc: evil@x.example");
    std::string d = dat();
    EXPECT_NE(d, "") << c.out.substr(c.out.size() > 3000 ? c.out.size() - 3000 : 0);
    EXPECT_EQ(d.find("\nBcc:"), std::string::npos) << "no line of its own";
    EXPECT_NE(d.find("person199@x.example"), std::string::npos) << d;
    cgi_result r = post("spell_done=1");
    // the compose page takes the list back (its own address list limit applies)
    EXPECT_NE(r.body.find("value=\"person0@x.example,person1@x.example"), std::string::npos) << r.body;
}

TEST_F(SpellPages, TheUsersOwnWords)
{
    check("Teh Xqzvy cat");
    cgi_result r = post("spell_add=1&spell_value=Xqzvy");
    EXPECT_EQ(read_file(dir + "/words.usr"), "Xqzvy\n");
    EXPECT_NE(r.body.find(">Xqzvy</a>"), std::string::npos) << "still linked until the next check";
    check("Teh Xqzvy cat");
    EXPECT_EQ(dat().find("Xqzvy"), std::string::npos) << dat();
    // Semicolon, comma, blank and tab all part words, and the save replaces the whole list: Xqzvy,
    // added before, is gone.
    post("spell_save=1&spelledit=" + url_escape("one;two, three\tfour five"));
    EXPECT_EQ(read_file(dir + "/words.usr"), "one\ntwo\nthree\nfour\nfive\n");
    r = post("spell_edit=1");
    // The editor shows four words to a line, although the file holds one a line.
    EXPECT_NE(r.body.find("one two three four\nfive "), std::string::npos) << r.body;
    post("spell_save=1&spelledit=");
    EXPECT_EQ(read_file(dir + "/words.usr"), "");
}

// A deck's input holds one line: the own words go there with blanks
// between them, every word whole (a line end would reach the deck as "#"
// in place of the letter after it, and a save would keep that).
TEST_F(SpellPages, TheOwnWordsDeckHoldsEveryWordWhole)
{
    area.ini("pophost pop.x.example\nauto_logout_mins 60\nwml true\ntemplates " + area.tpl + "/wml\n");
    write_file(dir + "/words.usr", "one\ntwo\nthree\nfour\nfive\nsix\n");
    cgi_result r = post("spell_edit=1");
    EXPECT_NE(r.body.find("name=\"spelledit\" value=\"one two three four five six \""), std::string::npos) << r.body;
}

TEST_F(SpellPages, UploadsInTwoSlotsWarnTwiceAndGo)
{
    std::string b;
    for (const char* f : {"attach", "attach2"})
        b += std::string("--XyZ\r\nContent-Disposition: form-data; name=\"") + f + "\"; filename=\"" + f +
             ".txt\"\r\nContent-Type: text/plain\r\n\r\ndata\r\n";
    for (auto [k, v] : {std::pair{"spell_check", "1"}, {"subject", "Hi"}, {"message", "Teh cat"}})
        b += std::string("--XyZ\r\nContent-Disposition: form-data; name=\"") + k + "\"\r\n\r\n" + v + "\r\n";
    // The token goes in as a part of its own, as this body is sent with cgi_post and not through
    // the session's post.
    b += "--XyZ\r\nContent-Disposition: form-data; name=\"utoken\"\r\n\r\n" + s->token() + "\r\n--XyZ--\r\n";
    cgi_result r = cgi_post(area, b, {{"CONTENT_TYPE", "multipart/form-data; boundary=XyZ"}});
    std::string warn = "You must re-enter attachment fields after doing spell check";
    size_t first = r.out.find(warn);
    ASSERT_NE(first, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(warn, first + 1), std::string::npos);
    EXPECT_EQ(r.out.find(warn, r.out.find(warn, first + 1) + 1), std::string::npos) << "twice only";
    std::string log = read_file(area.path("fendra.log"));
    int removed = 0;
    // The path is the text between "Removing " (9 characters) and the next blank. Each logged file
    // must really be gone, and there must be one for each upload.
    for (size_t at = log.find("Removing "); at != std::string::npos; at = log.find("Removing ", at + 1)) {
        std::string path = log.substr(at + 9, log.find(' ', at + 9) - at - 9);
        EXPECT_FALSE(file_exists(path)) << path;
        removed++;
    }
    EXPECT_EQ(removed, 2) << log;
    // The slots keep the file names though the files are removed; the compose page needs them to
    // say what to attach again.
    EXPECT_NE(dat().find("attach 0 attach.txt\nattach 1 attach2.txt\n"), std::string::npos) << dat();
}

// Back from the check, the compose page says which files must be attached
// again and keeps the chosen encryption recipient.
TEST_F(SpellPages, DoneNamesTheFilesToAttachAgainAndKeepsTheRecipient)
{
    // Two keys, each with its owner on the next line, so that the test can tell a kept choice from
    // a default of the first one.
    write_file(dir + "/ring.txt", "KEY1\nAnn <ann@x.example>\nKEY2\nBob <bob@x.example>\n");
    std::string send_tpl = area.tpl + "/marble/send.tpl";
    // Added behind the template's own text, so the page stays complete and also shows the
    // recipient list.
    write_file(send_tpl, read_file(send_tpl) + "<select name=\"pgpto\">%%pgpto%%</select>\n");
    std::string b = "--XyZ\r\nContent-Disposition: form-data; name=\"attach\"; filename=\"plan.txt\"\r\n"
                    "Content-Type: text/plain\r\n\r\ndata\r\n";
    for (auto [k, v] : {std::pair{"spell_check", "1"}, {"subject", "Hi"}, {"message", "Teh cat"}, {"pgpto", "KEY2"}})
        b += std::string("--XyZ\r\nContent-Disposition: form-data; name=\"") + k + "\"\r\n\r\n" + v + "\r\n";
    b += "--XyZ\r\nContent-Disposition: form-data; name=\"utoken\"\r\n\r\n" + s->token() + "\r\n--XyZ--\r\n";
    cgi_post(area, b, {{"CONTENT_TYPE", "multipart/form-data; boundary=XyZ"}});
    cgi_result r = post("spell_done=1");
    size_t warn = r.body.find("You must re-enter attachment fields after doing spell check (plan.txt)");
    ASSERT_NE(warn, std::string::npos) << r.body;
    // The warning stands before the form.
    EXPECT_LT(warn, r.body.find("<form"));
    EXPECT_NE(r.body.find("<option selected value=\"KEY2\">"), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("<option selected value=\"KEY1\">"), std::string::npos);
}

}  // namespace
