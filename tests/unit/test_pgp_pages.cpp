// test_pgp_pages.cpp - the key pages with the absent engine (each ends in its
// failure text) and with a double of the engine (the success paths), the
// numbered buttons, "ring.txt" and the compose pages' recipient list
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "mailstore/folder_index.h"
#include "mailstore/mailstore.h"
#include "mailui/pgp_engine.h"
#include "mailui/pgp_pages.h"
#include "tests/support/cgi_run.h"
#include "tests/support/fresh_state.h"

namespace {

// The engine double: a ring of listed keys and what it was asked.
struct double_ring {
    // The fields follow the order in which the key list uses them: 0 and 1 share the first column
    // ("DSS 1024"), 2 is the date, 3 is the id for the hidden input and ring.txt, and 4 is the
    // name.
    std::vector<std::vector<std::string>> keys;  // five fields each
    // Each engine call overwrites these, and an empty string means that no such call came since
    // SetUp. Extraction and deletion share asked_id, so a test that checks both clears it in
    // between.
    std::string asked_id, asked_file, asked_pass, asked_uid;
};
// The lambdas below capture nothing, so their state lives at namespace scope and SetUp has to
// empty it for each test.
double_ring ring_double;

// Replaces members of the process-wide pgp_engine, which TearDown undoes with pgp_engine_reset.
// Encryption and decryption are not replaced. A test that skips this call runs with the absent
// engine.
void engine_double()
{
    // Reports success without loading anything: the test fills ring_double.keys itself, and
    // key_count and key_field read from there.
    pgp_engine.key_list = [](const std::string&, std::string&) { return 1; };
    pgp_engine.key_count = [] { return (int)ring_double.keys.size(); };
    // at() throws for a key or field number out of range, so a page that counts wrongly fails its
    // test instead of reading stray memory.
    pgp_engine.key_field = [](int k, int f) { return ring_double.keys.at(k).at(f); };
    // Leaves a file that carries the id, so a test can tell from the content of pgp.sig which key
    // was extracted.
    pgp_engine.key_extract = [](const std::string&, const std::string& id, const std::string& file, std::string&) {
        ring_double.asked_id = id;
        write_file(file, "public key of " + id);
        return 1;
    };
    pgp_engine.key_delete = [](const std::string&, const std::string& id, std::string&) {
        ring_double.asked_id = id;
        return 1;
    };
    pgp_engine.keys_add = [](const std::string&, const std::string& file, std::string&) {
        ring_double.asked_file = file;
        return 1;
    };
    // Records the uid and the passphrase; the unnamed parameters are ignored, so no test here
    // checks them.
    pgp_engine.key_gen = [](const std::string&, const std::string&, int, const std::string& uid, int,
                            const std::string& pass, std::string&) {
        ring_double.asked_uid = uid;
        ring_double.asked_pass = pass;
        return 1;
    };
}

class pgp_pages : public FreshState {
protected:
    cgi_area area;
    void SetUp() override
    {
        FreshState::SetUp();
        handlers_reset();
        // Answers 1 to every argument, so the pages can be called here without a real login.
        handler_register("user_check", [](int) { return 1; });
        ini_set(INI_WORKAREA, area.work);
        ini_set(INI_TEMPLATES, area.tpl);
        user_info.user_id = "ann@pop.x.example";
        user_info.folders[0] = "Inbox";
        // Comes after the work area and the user id are set. Several tests write ring.txt straight
        // into this directory before any page has run.
        std::filesystem::create_directories(user_dir_path(user_info.user_id));
        ring_double = {};
    }
    void TearDown() override
    {
        // Without this the double would stay in pgp_engine, and the tests that count on the absent
        // engine would depend on the order of the run.
        pgp_engine_reset();
        fld_index_reset();
        handlers_reset();
        FreshState::TearDown();
    }
    // Adds to the fields already present. A second request within one test therefore needs
    // request_vars_reset first, or the buttons of the first one are still pressed.
    void form(const std::vector<std::pair<std::string, std::string>>& fields)
    {
        for (const auto& [n, v] : fields) form_put(n, v);
    }
};

// engine_double is not called here, so every page meets the engine as pgp_engine_reset leaves it.
TEST_F(pgp_pages, the_absent_engine_ends_every_page_in_its_failure_text)
{
    const struct {
        const char* what;
        int (*fn)(int);
        std::vector<std::pair<std::string, std::string>> fields;
        const char* error;
    } cases[] = {
        {"key list", cmd_keylist, {}, "Could not get list from pgp\n"},
        {"key generation", cmd_r_keymake, {{"key_name", "Ann"}, {"key_email", "ann@x.example"}},
         "W4: PGP key creation failed <br> \n"},
        {"signing key", pgp_key_sig_button, {{"cmd_keysig_0", "Use in Sig"}, {"cmd_keyuid_0", "0xAB"}},
         "Unable to extract key \n"},
        {"delete", pgp_key_del_button, {{"cmd_keydel_0", "Delete"}, {"cmd_keyuid_0", "0xAB"}},
         "Unable to delete key \n"},
        {"add keys", r_keyadd, {{"fld", "0"}, {"item", "1"}}, "PGP addkeys failed \n"},
    };
    for (const auto& c : cases) {
        // Each row is a request of its own. Text left from the row before would stand in front of
        // the expected one and break the comparison of beginnings below.
        error_text_clear();
        request_vars_reset();
        form(c.fields);
        // The result is not compared, because a page may answer 1 although the engine failed, as
        // the signing key button does in a_failed_extraction_leaves_the_signing_key.
        c.fn(0);
        // Compares only as many characters as the expected text has, so a page may add more after
        // it.
        EXPECT_EQ(error_text_get().substr(0, std::string(c.error).size()), c.error) << c.what;
    }
    std::string error;
    // The absent engine answers 0 and leaves the error string empty, so a caller can't rely on
    // that string to explain a failure.
    EXPECT_EQ(pgp_encrypt("d", "to", "", "in", "out", "key", error), 0);
    EXPECT_EQ(pgp_decrypt("d", "pass", "in", "out", error), 0);
    EXPECT_EQ(error, "");
    EXPECT_EQ(pgp_key_count(), 0);
    // With a count of 0 even key 0 is out of range, and the answer is an empty string.
    EXPECT_EQ(pgp_key_field(0, 3), "");
}

TEST_F(pgp_pages, key_generation_needs_an_address_and_a_name)
{
    const struct {
        const char* name;
        const char* email;
        const char* error;
    } cases[] = {
        {"Ann", "ann.x.example", "EMAIL address must be defined"},
        {"Ann", "", "EMAIL address must be defined"},
        {"", "ann@x.example", "W3: Your full name must be specified"},
    };
    // The double would accept any key, so a result of 0 must come from the page's own checks.
    engine_double();
    for (const auto& c : cases) {
        error_text_clear();
        request_vars_reset();
        form({{"key_name", c.name}, {"key_email", c.email}});
        EXPECT_EQ(cmd_r_keymake(0), 0);
        // Position 0 means that the complaint opens the error text, with nothing reported before
        // it.
        EXPECT_EQ(error_text_get().find(c.error), 0u) << error_text_get();
    }
    EXPECT_EQ(ring_double.asked_uid, "") << "the engine was not asked";
}

TEST_F(pgp_pages, a_generated_key_becomes_the_signing_key)
{
    engine_double();
    form({{"key_name", "Ann Example"}, {"key_email", "ann@x.example"}, {"key_pass", "s3cret"}});
    EXPECT_EQ(cmd_r_keymake(0), 1);
    EXPECT_EQ(error_text_get(), "");
    EXPECT_EQ(ring_double.asked_uid, "Ann Example <ann@x.example>");
    EXPECT_EQ(ring_double.asked_pass, "s3cret");
    EXPECT_EQ(user_info.dflt_key, "Ann Example <ann@x.example>");
    EXPECT_EQ(read_file(user_file_path("pgp.sig")), "public key of Ann Example <ann@x.example>");
    EXPECT_TRUE(std::filesystem::is_directory(user_file_path("pgp")));
    EXPECT_EQ(var_get("msg"), "Key generated successfully");
}

TEST_F(pgp_pages, button_two_names_key_twos_id)
{
    engine_double();
    // Both ids arrive with the form but just one button does. Its suffix 2 picks cmd_keyuid_2;
    // code that took the first id would ask for 0x11.
    form({{"cmd_keyuid_1", "0x11"}, {"cmd_keyuid_2", "0x22"}, {"cmd_keysig_2", "Use in Sig"}});
    EXPECT_EQ(pgp_key_del_button(0), 0) << "no delete button came";
    EXPECT_EQ(pgp_key_sig_button(0), 1);
    EXPECT_EQ(ring_double.asked_id, "0x22");
    EXPECT_EQ(user_info.dflt_key, "0x22");
    request_vars_reset();
    form({{"cmd_keyuid_2", "0x22"}, {"cmd_keydel_2", "Delete"}});
    EXPECT_EQ(pgp_key_sig_button(0), 0);
    // The extraction above already left 0x22 here, so without clearing, the last check would pass
    // even if the deletion passed no id.
    ring_double.asked_id.clear();
    EXPECT_EQ(pgp_key_del_button(0), 1);
    EXPECT_EQ(ring_double.asked_id, "0x22");
}

// The engine is absent, so a button handler that called it by mistake would leave its failure
// text. A result of 0 with no text shows that the handler let the request go by.
TEST_F(pgp_pages, without_a_numbered_button_the_post_falls_through)
{
    form({{"cmd_keyuid_2", "0x22"}, {"f_keylist", "Keys"}});
    EXPECT_EQ(pgp_key_sig_button(0), 0);
    EXPECT_EQ(pgp_key_del_button(0), 0);
    EXPECT_EQ(error_text_get(), "");
}

// The button counts as handled and returns 1, yet the default key changes only once the extraction
// has worked. No double is installed, so the extraction fails.
TEST_F(pgp_pages, a_failed_extraction_leaves_the_signing_key)
{
    user_info.dflt_key = "0xOLD";
    form({{"cmd_keyuid_0", "0xNEW"}, {"cmd_keysig_0", "Use in Sig"}});
    EXPECT_EQ(pgp_key_sig_button(0), 1);
    EXPECT_EQ(user_info.dflt_key, "0xOLD");
}

TEST_F(pgp_pages, listed_fields_are_escaped_and_ring_txt_mirrors_the_list)
{
    engine_double();
    ring_double.keys = {{"RSA", "2048", "2026-01-02", "0x<1>", "Eve <eve@x.example>\"><script>"},
                        {"DSS", "1024", "2025-05-06", "0x2", "Bob"}};
    // An older ring is put in place first, to show that the listing replaces the file instead of
    // appending to it.
    write_file(user_file_path("ring.txt"), "0xOLD\nOld key\n");
    EXPECT_EQ(cmd_keylist(0), 1);
    const std::string& rows = var_get("keylist");
    EXPECT_EQ(rows.find("<script>"), std::string::npos);
    EXPECT_NE(rows.find("<td>Eve &lt;eve@x.example&gt;&quot;&gt;&lt;script&gt;</td>"), std::string::npos) << rows;
    // The id sits inside a quoted attribute, so it needs escaping just as the visible name does.
    EXPECT_NE(rows.find("name=\"cmd_keyuid_0\" value=\"0x&lt;1&gt;\""), std::string::npos);
    EXPECT_NE(rows.find("<tr><td>DSS 1024</td><td>2025-05-06</td><td>Bob</td><td><input type=hidden "
                        "name=\"cmd_keyuid_1\" value=\"0x2\"> <input type=submit name=\"cmd_keysig_1\" "
                        "value=\"Use in Sig\"></td><td><input type=submit name=\"cmd_keydel_1\" "
                        "value=\"Delete\"></td></tr>\n"),
              std::string::npos);
    // The file holds two lines per key, id then name, in raw form. Escaping belongs to the output:
    // tpl_pgpto does it again when it reads the ring.
    EXPECT_EQ(read_file(user_file_path("ring.txt")), "0x<1>\nEve <eve@x.example>\"><script>\n0x2\nBob\n");
}

TEST_F(pgp_pages, rows_past_the_page_limit_are_left_out)
{
    engine_double();
    // The names alone come to 200 * 100 = 20000 characters, before any markup.
    for (int i = 0; i < 200; i++)
        ring_double.keys.push_back({"RSA", "2048", "date", "0x" + std::to_string(i), std::string(100, 'n')});
    cmd_keylist(0);
    EXPECT_LE(var_get("keylist").size(), KEYLIST_ROWS_MAX);
    // The limit cuts the HTML rows, not the ring in memory, which still has all 200 keys.
    EXPECT_EQ(pgp_ring.pairs.size(), 200u);
}

TEST_F(pgp_pages, ring_txt_with_an_odd_number_of_lines_adds_complete_pairs)
{
    write_file(user_file_path("ring.txt"), "0x1\r\nOne\n0x2\nTwo\n0x3\n");
    EXPECT_EQ(ring_read(), 1);
    // 0x3 has no name line and is dropped. ASSERT stops the test here, since the lines below index
    // both pairs.
    ASSERT_EQ(pgp_ring.pairs.size(), 2u);
    // The first pair ends its lines in CRLF, and the carriage return must not become part of the
    // id.
    EXPECT_EQ(pgp_ring.pairs[0], std::make_pair(std::string("0x1"), std::string("One")));
    EXPECT_EQ(pgp_ring.pairs[1].second, "Two");
}

// With no ring.txt and an empty saved key the fixed first option is the only one, and it carries
// the selection.
TEST_F(pgp_pages, recipients_without_a_ring_offer_no_encryption_selected)
{
    tpl_pgpto("");
    EXPECT_EQ(var_get("pgpto"), "<option selected value=\"(no encryption)\">(no encryption)</option>\n");
}

TEST_F(pgp_pages, recipients_from_the_ring_escaped_cut_and_the_saved_one_selected)
{
    write_file(user_file_path("ring.txt"), "0xAA11\nAnn <ann@x.example>\n0xBB22\n" + std::string(120, 'b') + "\n");
    // The saved key BB22 lacks the 0x of the ring's 0xBB22 and still selects it, which takes the
    // selection away from "(no encryption)". The name of 120 characters is cut to 90.
    tpl_pgpto("BB22");
    EXPECT_EQ(var_get("pgpto"), "<option value=\"(no encryption)\">(no encryption)</option>\n"
                                "<option  value=\"0xAA11\">Ann &lt;ann@x.example&gt;</option>\n"
                                "<option selected value=\"0xBB22\">" +
                                    std::string(90, 'b') + "</option>\n");
}

TEST_F(pgp_pages, the_r_keylist_button_does_nothing)
{
    EXPECT_EQ(cmd_r_keylist(0), 0);
    EXPECT_FALSE(tpl_page_shown());
    EXPECT_EQ(error_text_get(), "");
}

TEST_F(pgp_pages, keys_of_a_stored_message_go_to_the_engine)
{
    engine_double();
    form({{"fld", "0"}, {"item", "7"}});
    EXPECT_EQ(r_keyadd(0), 1);
    // The engine gets the path of the stored message itself, here folder 0 and item 7, not that of
    // an extracted copy.
    EXPECT_EQ(ring_double.asked_file, msg_file_path(0, 7));
}

TEST_F(pgp_pages, the_section_form_escapes_item_and_section)
{
    // Both values come from the request and go back into a page, where the quote in the item would
    // otherwise end an attribute and let the tag through.
    form({{"item", "7\"><b>"}, {"sec", "2"}});
    EXPECT_EQ(cmd_item_pgp(0), 1);
    EXPECT_EQ(var_get("item"), "7&quot;&gt;&lt;b&gt;");
    EXPECT_EQ(var_get("sec"), "2");
}

}  // namespace
