// test_entry.cpp - start-up and the ends of a request, as a web server runs it
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/cgi_run.h"

namespace fs = std::filesystem;

// A missing settings file is reported on the page itself, naming the places searched, while the
// program still exits with 0.
TEST(entry, missing_settings_file)
{
    cgi_area area;
    fs::remove(area.path("fendra.ini"));
    cgi_result r = cgi_get(area, "cmd=list");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("E21: Unable to find ini file in {fendra.ini} <br>"), std::string::npos);
    EXPECT_NE(r.out.find("E23: Also looked in {" + area.dir + "/fendra.ini} <br> and {/etc/fendra.ini}"),
              std::string::npos);
    // A directory in its place is no settings file either.
    fs::create_directory(area.path("fendra.ini"));
    // The empty query here, against `cmd=list` above, shows that the report does not depend on the
    // command asked for.
    r = cgi_get(area, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("E21:"), std::string::npos);
}

TEST(entry, settings_junk_never_crashes)
{
    cgi_area area;
    // The explicit length 5 keeps the leading NUL byte, which would otherwise end the literal at
    // once and leave an empty string. After it come a word that is no setting, a 70000-character
    // line and setting names with no value behind them.
    std::string junk = std::string("\x00\x01\xff\r\n", 5) + "nokey\n" + std::string(70000, 'x') +
                       "\nvhost\nvend\nvhost_match\nwork\ntpl_set\nbody_add\nmatch\nauto_login\n";
    area.ini(junk);
    cgi_result r = cgi_get(area, "cmd=showini");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("E24: Unknown ini file setting line 6 {nokey}"), std::string::npos);
}

// Lines logged while the settings are read wait until `debug` and
// `log_file` are known, then go where the settings say (or nowhere).
TEST(entry, lines_of_the_settings_reading_reach_the_log)
{
    // Both rows hold the same faulty line and differ only in `debug false`, so a difference in the
    // log can come only from that setting.
    struct { std::string ini; bool logged; } rows[] = {
        {"auto_login 0 http://x.example/\n", true},
        {"auto_login 0 http://x.example/\ndebug false\n", false},
    };
    for (auto& r : rows) {
        cgi_area area;
        area.ini(r.ini);
        cgi_get(area, "cmd=showini");
        // A log file that was never created reads as empty text, so the second row passes whether
        // the file is absent or merely lacks the line.
        std::string log = file_exists(area.dir + "/fendra.log") ? read_file(area.dir + "/fendra.log") : "";
        EXPECT_EQ(log.find("faulty auto_login line n = 0") != std::string::npos, r.logged) << r.ini << log;
    }
}

TEST(entry, dump_holds_no_secret_and_replays_the_same_page)
{
    cgi_area area;
    env_map env = {{"HTTP_COOKIE", "utok=12345; fdrsig=777"}, {"HTTP_USER_AGENT", "t"}};
    // The reference page has to be fetched before `dump true` is set, because from then on a
    // request is answered with "Data dumped" instead of its page.
    cgi_result served = cgi_get(area, "cmd=&n=1", env);

    area.ini("dump true\n");
    env["QUERY_STRING"] = "cmd=&n=1&utoken=999";
    cgi_result dumped = cgi_post(area, "login=ann&pass=secret&x=1", env, "cmd=&n=1&utoken=999");
    EXPECT_EQ(dumped.status, 0);
    EXPECT_EQ(dumped.out, "Content-type: text/html\n\nData dumped\n");
    std::string envs = read_file(area.path("dump.env")), in = read_file(area.path("dump.in"));
    EXPECT_EQ(in, "login=ann&pass=*****&x=1");
    EXPECT_NE(envs.find("HTTP_COOKIE=utok=*****; fdrsig=*****\n"), std::string::npos);
    EXPECT_NE(envs.find("QUERY_STRING=cmd=&n=1&utoken=*****\n"), std::string::npos);
    // The recorded length must be that of the masked body, or a replay would expect the wrong
    // number of bytes: `secret` becomes five stars, so the 25 bytes posted are 24 in dump.in.
    EXPECT_NE(envs.find("CONTENT_LENGTH=" + std::to_string(in.size()) + "\n"), std::string::npos);
    EXPECT_EQ(envs.find("secret"), std::string::npos);
    EXPECT_EQ(envs.find("12345"), std::string::npos);
    for (const char* f : {"dump.env", "dump.in"}) {
        struct stat st;
        ASSERT_EQ(stat(area.path(f).c_str(), &st), 0);
        // The mask keeps just the permission bits of the mode; 0600 means that the owner alone can
        // read or write the dump.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }

    // A GET recorded and replayed gives the page the request got when served.
    cgi_result get_dump = cgi_get(area, "cmd=&n=1", env);
    EXPECT_EQ(get_dump.out, "Content-type: text/html\n\nData dumped\n");
    // The run is given nothing but PATH and `-test`, so the query and cookies of the replayed
    // request can come only from the dump, which the GET just before has to have replaced.
    cgi_result replay = cgi_run(area, {{"PATH", "/usr/bin:/bin"}}, "", {"-test"});
    EXPECT_EQ(replay.status, 0);
    // the login page carries a fresh time code each time it is served
    auto no_code = [](std::string page) {
        const std::string key = "name=\"tcode\" value=\"";
        size_t at = page.find(key);
        // The value is cut from just after its opening quote up to the closing one, so
        // `value="123"` becomes `value=""`. A page without the field is returned unchanged, and
        // the comparison below then still covers all of it.
        if (at != std::string::npos)
            page.erase(at + key.size(), page.find('"', at + key.size()) - at - key.size());
        return page;
    };
    EXPECT_EQ(no_code(replay.out), no_code(served.out));
}

TEST(entry, dump_masks_secret_parts_of_a_multipart_body)
{
    cgi_area area;
    area.ini("dump true\n");
    // The password part spans two lines on purpose: masking that stopped at the first line end
    // would leave `more` in the dump. The login and file parts around it must come through
    // untouched.
    std::string body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"login\"\r\n\r\nann\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"pass\"\r\n\r\ns3cret\r\nmore\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n\r\nhello\r\n"
        "--XyZ--\r\n";
    cgi_result r = cgi_post(area, body, {{"CONTENT_TYPE", "multipart/form-data; boundary=XyZ"}});
    EXPECT_EQ(r.status, 0);
    std::string in = read_file(area.path("dump.in"));
    EXPECT_EQ(in.find("s3cret"), std::string::npos);
    EXPECT_EQ(in.find("more"), std::string::npos);
    EXPECT_NE(in.find("name=\"pass\"\r\n\r\n*****\r\n--XyZ\r\n"), std::string::npos);
    EXPECT_NE(in.find("\r\n\r\nann\r\n"), std::string::npos);
    EXPECT_NE(in.find("\r\n\r\nhello\r\n--XyZ--\r\n"), std::string::npos);
    // The 12 bytes of the password value shrink to five stars, so the recorded length has to be 7
    // less than that of the body sent.
    EXPECT_NE(read_file(area.path("dump.env")).find("CONTENT_LENGTH=" + std::to_string(in.size()) + "\n"),
              std::string::npos);
}

TEST(entry, over_long_query_is_refused)
{
    cgi_area area;
    struct {
        size_t length;
        // The limit is tested on both sides: 2048 bytes are still served and 2049 are refused with
        // exit status 1.
        int status;
    } cases[] = {{2048, 0}, {2049, 1}, {20000, 1}};
    for (auto& c : cases) {
        // The fixed text `cmd=list&x=` is 11 characters long, so the whole query comes to exactly
        // `c.length`; for 2048 the filler is 2037 letters.
        std::string q = "cmd=list&x=" + std::string(c.length - 11, 'a');
        // The address carries markup so that the refusal page can be seen to escape it before
        // printing it.
        cgi_result r = cgi_get(area, q, {{"REMOTE_ADDR", "10.0.0.<b>"}});
        EXPECT_EQ(r.status, c.status) << c.length;
        bool refused = r.out.find("*** Hacking attempt from 10.0.0.&lt;b&gt;  reported to sysadmin ***") !=
                       std::string::npos;
        EXPECT_EQ(refused, c.status == 1) << c.length;
        if (refused) {
            EXPECT_NE(r.out.find("Error processing command"), std::string::npos);
        }
    }
}

TEST(entry, odd_queries_are_ordinary_requests)
{
    cgi_area area;
    std::string many;
    // The full string is 8490 characters, so it is cut to 2048 below to stay within the length
    // limit and test the number of variables instead. The cut leaves 308 whole pairs, `v0` to
    // `v307`, and a trailing `v3` with no equals sign.
    for (int i = 0; i < 1200; i++) many += "v" + std::to_string(i) + "=1&";
    // The other two queries hold an encoded NUL and percent signs with no hex digits after them,
    // one ending a value of its own and one ending the command.
    for (std::string q : {std::string("cmd=%00list&a=%"), std::string("cmd=check%"), many.substr(0, 2048)}) {
        cgi_result r = cgi_get(area, q);
        EXPECT_EQ(r.status, 0) << q.substr(0, 40);
    }
}

TEST(entry, failed_user_read_takes_the_error_end_unless_error_do)
{
    cgi_area area;
    cgi_result r = cgi_get(area, "cmd=list&newframe=1");
    EXPECT_EQ(r.status, 1);
    // A raw `<title>` means the error page was rendered. In the `error_do` case below the title is
    // escaped, because `show_tpl` prints the template's source as text, so the two outcomes cannot
    // be confused.
    EXPECT_NE(r.body.find("<title>Something went wrong"), std::string::npos);
    // `error_do` turns it into an ordinary run of its command.
    r = cgi_get(area, "cmd=list&newframe=1&error_do=show_tpl&page=error");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.body.find("&lt;title&gt;Something went wrong"), std::string::npos);
    EXPECT_EQ(r.body.find("<title>"), std::string::npos);
}

TEST(entry, process_answers_with_the_chained_page)
{
    cgi_area area;
    // `cmd` is empty, so the template text in the answer can come only from the command named in
    // `process`.
    cgi_result r = cgi_get(area, "cmd=&process=show_tpl&page=error");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.body.find("&lt;title&gt;Something went wrong"), std::string::npos);
    EXPECT_EQ(r.body.find("Content-type"), std::string::npos);  // one header only
}

TEST(entry, post_with_cmd_in_the_url_leaves_the_body_unread)
{
    cgi_area area;
    // The body and the URL name different pages. Seeing the title of `error` shows that the body's
    // `page=login` did not replace the URL's value.
    cgi_result r = cgi_post(area, "page=login", {}, "cmd=show_tpl&page=error");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.body.find("&lt;title&gt;Something went wrong"), std::string::npos);
}

TEST(entry, login_tail_shows_the_error_then_ends_the_run)
{
    cgi_area area;
    // a failed login answers with the login page and the reason on it
    cgi_result r = cgi_post(area, "cmd=login");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.body.find("<title>Sign in"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("You must enter a username and password"), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("W20"), std::string::npos) << r.body;
    // The "Finished" line in the log shows that the failed login still ran through to the logged
    // end of its request.
    EXPECT_NE(read_file(area.path("fendra.log")).find("Finished cmd=login"), std::string::npos);
    // `error_do` answers with its command instead, through the GET chain.
    r = cgi_post(area, "cmd=login&error_do=show_tpl&page=error");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.body.find("&lt;title&gt;Something went wrong"), std::string::npos);
    // With no raw title left, the sign-in page was not sent along with the answer of `error_do`.
    EXPECT_EQ(r.body.find("<title>"), std::string::npos);
}
