// test_fetch_crash.cpp - a fetch with delete after download from the real
// Dovecot, killed with SIGKILL at random moments, never loses a message:
// each one is still on the server or in the cache with its index line, and
// the index stays readable
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

#include "framework/framework.h"
#include "framework/lib/socket_lines.h"
#include "mailstore/folder_index.h"
#include "mailstore/mail_fetch.h"
#include "mailstore/mailstore.h"
#include "mailstore/message_file.h"
#include "mailstore/pop_session.h"
#include "tests/support/cgi_run.h"
#include "tests/support/fresh_state.h"
#include "tests/support/peer_accounts.h"

namespace {

// Kills of the test, and the longest wait before one.
constexpr int KILLS = 200;
constexpr int KILL_WITHIN_US = 60000;

class fetch_crash : public ::testing::Test {
protected:
    cgi_area area;
    std::string name;
    std::map<std::string, std::string> sent;  // Message-ID -> text
    void SetUp() override
    {
        if (peers_dir().empty() || !std::getenv("POP_PORT")) GTEST_SKIP() << "no peers";
        name = "cr" + std::to_string(getpid());
        add_account(name, "crash-pw");
    }
    // state - what a new request of the user starts from
    void state()
    {
        fresh_cache_state();
        ini_set(INI_WORKAREA, area.work);
        ini_set(INI_PORT, std::getenv("POP_PORT"));
        ini_set(INI_MCACHE_KBYTES, "-1");
        ini_set(INI_STREAM_MAX, "4");
        user_info.user_id = name + "@127.0.0.1";
        user_info.token_known = true;
        user_info.folders[0] = "Inbox";
        user_info.nextid = 1;
        user_info.max_download_msgs = 100;
        user_info.max_download_kbytes = 10000;
        auto& e = user_info.pophosts[0];
        e.host = "127.0.0.1";
        e.user = name;
        e.pass = "crash-pw";
        e.del = 1;
    }
    void refill(std::mt19937& rnd)
    {
        for (int i = 0; i < 6; i++) {
            std::string id = "<crash-" + std::to_string(sent.size()) + "@x.example>";
            std::string text = "From: a@x.example\nTo: " + name + "@x.example\nSubject: crash " +
                               std::to_string(sent.size()) + "\nMessage-ID: " + id + "\n\n";
            size_t lines = 20 + rnd() % 400;
            for (size_t k = 0; k < lines; k++) text += (k % 7 == 0 ? "." : "") + std::string(60, 'a' + k % 26) + "\n";
            sent[id] = text;
            maildir_drop(name, text);
        }
    }
    // lost - the messages neither on the server nor whole in the cache
    std::vector<std::string> lost()
    {
        std::vector<std::string> out;
        std::vector<std::string> server = maildir_texts(name);
        std::map<std::string, std::string> cached;
        for (int i = 0; i < fld_index_count(); i++)
            cached[fld_index_rec(i)[FLD_MSGID]] = read_file(msg_file_path(0, fld_index_rec_id(i)));
        for (const auto& [id, text] : sent) {
            bool on_server = std::find(server.begin(), server.end(), text) != server.end();
            auto c = cached.find(id);
            if (!on_server && (c == cached.end() || c->second != text)) out.push_back(id);
        }
        return out;
    }
};

TEST_F(fetch_crash, sigkill_at_random_moments_loses_nothing)
{
    std::mt19937 rnd(12345);
    int server_left = 0;
    for (int round = 0; round < KILLS; round++) {
        if (server_left < 3) refill(rnd);
        state();
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (pop_open(0)) pop_read();
            pop_close();
            _exit(0);
        }
        usleep(rnd() % KILL_WITHIN_US);
        kill(pid, SIGKILL);
        int st = 0;
        waitpid(pid, &st, 0);

        state();
        user_info.read_only = true;  // look without changing anything
        const std::string idx = fld_file_path(0, "index.dat");
        if (file_exists(idx)) {
            std::string text = read_file(idx);
            ASSERT_TRUE(text.empty() || text.back() == '\n') << "round " << round << ": a cut line";
        }
        ASSERT_EQ(fld_index_read(0), 1) << "round " << round;
        for (int i = 0; i < fld_index_count(); i++)
            ASSERT_FALSE(fld_index_rec(i)[FLD_MSGID].empty()) << "round " << round;
        std::vector<std::string> gone = lost();
        ASSERT_TRUE(gone.empty()) << "round " << round << ": lost " << gone.front();
        server_left = (int)maildir_texts(name).size();
    }
    // a last, whole fetch brings every message into the cache
    state();
    ASSERT_EQ(pop_open(0), 1);
    pop_read();
    pop_close();
    state();
    ASSERT_EQ(fld_index_read(0), 1);
    EXPECT_TRUE(lost().empty());
}

}  // namespace
