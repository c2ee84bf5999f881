// pop_mailbox.h - a small POP3 server on loopback with a mailbox and faults
//
// For fetch tests that must see the client's commands in the groups it
// sends them, and for what real servers will not do:
//   pop_mailbox srv({msg("a", text), ...}, faults);
//   ... user_info.pophosts[0] at 127.0.0.1:srv.port() ...
//   srv.log()      every command line, in order
//   srv.bursts()   the commands grouped as they arrived together (a group
//                  ends when the client waits for replies)
//   srv.box()      the mailbox after the sessions (DELE applied at QUIT)
// Connections are served one after another; any password is taken.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct pop_msg {
    std::string uidl;   // "" sends no UIDL line for the message
    std::string text;   // the message, LF or CRLF lines
};
pop_msg msg(std::string uidl, std::string text);

struct pop_faults {
    int retr_cut = 0;            // RETR of this message: half of it, then hang-up
    int retr_stall = 0;          // RETR of this message: half of it, then silence
    std::set<int> top_err;       // TOP of these messages answers -ERR
    bool dele_fails = false;     // every DELE answers -ERR
    int drop_at_top = 0;         // hang up on reading TOP of this message
    int top_stall = 0;           // TOP of this message: silence from then on
    bool quit_dropped = false;   // QUIT: hang up before answering (nothing deleted)
    std::set<int> dup_uidl;      // these messages repeat the previous UIDL
    bool pipelining = false;     // CAPA announces PIPELINING (else CAPA is refused)
};

class pop_mailbox {
public:
    explicit pop_mailbox(std::vector<pop_msg> msgs, pop_faults faults = {});
    ~pop_mailbox();
    pop_mailbox(const pop_mailbox&) = delete;
    pop_mailbox& operator=(const pop_mailbox&) = delete;
    int port() const { return port_; }
    std::vector<std::string> log();
    std::vector<std::vector<std::string>> bursts();
    std::vector<pop_msg> box();

private:
    void run();
    void serve(int fd);
    std::string answer(const std::string& cmd, std::set<int>& dele, bool& hang, bool& quit, bool& stall);
    std::string uidl_of(int n) const;
    std::vector<pop_msg> msgs_;
    pop_faults faults_;
    std::vector<std::string> log_;
    std::vector<std::vector<std::string>> bursts_;
    std::mutex mu_;
    int listen_fd_ = -1, port_ = 0;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};
