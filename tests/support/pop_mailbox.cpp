// pop_mailbox.cpp - a small POP3 server with a mailbox (see pop_mailbox.h)
#include "tests/support/pop_mailbox.h"

#include "tests/support/script_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Time the server waits for more of a group once a line arrived.
constexpr int GROUP_IDLE_MS = 25;
// Longest wait for a client.
constexpr int CLIENT_WAIT_MS = 15000;

// crlf_lines - the lines of a text, without their line ends
std::vector<std::string> crlf_lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t p = 0;
    // A final line without a line end still counts, but a closing line end adds no empty line:
    // "a\r\n\r\nb" gives "a", "" and "b", while "a\n" gives just "a".
    while (p < text.size()) {
        size_t nl = text.find('\n', p);
        std::string l = text.substr(p, nl == std::string::npos ? std::string::npos : nl - p);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
        if (nl == std::string::npos) break;
        p = nl + 1;
    }
    return out;
}

// stuffed - a message as lines of a multi-line reply, ending with "."
std::string stuffed(const std::vector<std::string>& lines)
{
    std::string out;
    // A line that starts with a dot gets a second one, ".x" going out as "..x", because a client
    // would take a lone "." for the end of the reply.
    for (const auto& l : lines) out += (l.rfind('.', 0) == 0 ? "." : "") + l + "\r\n";
    return out + ".\r\n";
}

bool write_all(int fd, const std::string& s)
{
    size_t done = 0;
    // write may take only part of the text, so the loop continues from what is done.
    while (done < s.size()) {
        ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

}  // namespace

pop_msg msg(std::string uidl, std::string text) { return {std::move(uidl), std::move(text)}; }

pop_mailbox::pop_mailbox(std::vector<pop_msg> msgs, pop_faults faults)
    : msgs_(std::move(msgs)), faults_(std::move(faults))
{
    // The socket listens and port_ is set before the constructor returns, so a test can connect at
    // once. The thread starts last because run() uses both the socket and the pipe.
    listen_fd_ = loopback_listener(&port_);
    if (pipe2(stop_, O_CLOEXEC) != 0) std::abort();
    thread_ = std::thread([this] { run(); });
}

pop_mailbox::~pop_mailbox()
{
    // The byte wakes the poll in run(). serve() does not watch the pipe, so the join first waits
    // for an open session to end. The descriptors are closed only after the join, when the thread
    // can no longer use them.
    if (write(stop_[1], "x", 1) < 0) {}
    if (thread_.joinable()) thread_.join();
    close(listen_fd_);
    close(stop_[0]);
    close(stop_[1]);
}

std::vector<std::string> pop_mailbox::log()
{
    // The server thread appends while a test looks, so the getters copy under the lock instead of
    // handing out references.
    std::lock_guard<std::mutex> g(mu_);
    return log_;
}

std::vector<std::vector<std::string>> pop_mailbox::bursts()
{
    std::lock_guard<std::mutex> g(mu_);
    return bursts_;
}

std::vector<pop_msg> pop_mailbox::box()
{
    std::lock_guard<std::mutex> g(mu_);
    return msgs_;
}

void pop_mailbox::run()
{
    for (;;) {
        pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        // The thread also ends after 15 s without a new client; later connections are not served.
        if (poll(p, 2, CLIENT_WAIT_MS) <= 0 || (p[1].revents & POLLIN)) return;
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        serve(fd);
        close(fd);
    }
}

std::string pop_mailbox::uidl_of(int n) const
{
    // The lookup recurses, so neighbours chain: with {2, 3}, message 3 asks for 2, which asks for
    // 1, and all three show the UIDL of message 1. Message 1 has no predecessor and keeps its own.
    if (faults_.dup_uidl.count(n) && n > 1) return uidl_of(n - 1);
    return msgs_[(size_t)n - 1].uidl;
}

std::string pop_mailbox::answer(const std::string& line, std::set<int>& dele, bool& hang, bool& quit,
                                bool& stall)
{
    std::string cmd = line.substr(0, line.find(' '));
    for (char& c : cmd) c = (char)std::tolower((unsigned char)c);
    // The number after the first space: "top 2 0" gives 2. A missing or non-numeric argument gives
    // 0, which is not a valid message number.
    int n = line.find(' ') == std::string::npos ? 0 : std::atoi(line.c_str() + line.find(' ') + 1);
    int count = (int)msgs_.size();
    // Numbers stay fixed during a session, since msgs_ shrinks only at QUIT. RETR, DELE or LIST of
    // a number out of range or already marked falls through to the final -ERR.
    bool valid = n >= 1 && n <= count && !dele.count(n);
    if (cmd == "user" || cmd == "pass" || cmd == "noop") return "+OK\r\n";
    if (cmd == "stat") {
        size_t total = 0;
        for (const auto& m : msgs_) total += m.text.size();
        return "+OK " + std::to_string(count) + " " + std::to_string(total) + "\r\n";
    }
    if (cmd == "uidl") {
        std::string out = "+OK\r\n";
        for (int i = 1; i <= count; i++)
            if (!uidl_of(i).empty()) out += std::to_string(i) + " " + uidl_of(i) + "\r\n";
        return out + ".\r\n";
    }
    if (cmd == "capa" && faults_.pipelining) return "+OK\r\nTOP\r\nUIDL\r\nPIPELINING\r\n.\r\n";
    if (cmd == "list" && line.find(' ') == std::string::npos) {
        std::string out = "+OK\r\n";
        for (int i = 1; i <= count; i++)
            if (!dele.count(i)) out += std::to_string(i) + " " + std::to_string(msgs_[(size_t)i - 1].text.size()) + "\r\n";
        return out + ".\r\n";
    }
    if (cmd == "list" && valid)
        return "+OK " + std::to_string(n) + " " + std::to_string(msgs_[(size_t)n - 1].text.size()) + "\r\n";
    if (cmd == "top" && (n == faults_.drop_at_top || n == faults_.top_stall)) {
        // hang ends the command loop in serve(); stall then decides between closing and staying
        // silent. Replies to earlier commands of the same group are still sent.
        hang = true;
        stall = n == faults_.top_stall;
        return "";
    }
    if (cmd == "top" && valid && !faults_.top_err.count(n)) {
        // The header lines up to the first empty one, then that empty line. The line count in the
        // command is not read.
        std::vector<std::string> head;
        for (const auto& l : crlf_lines(msgs_[(size_t)n - 1].text)) {
            if (l.empty()) break;
            head.push_back(l);
        }
        head.push_back("");
        return "+OK\r\n" + stuffed(head);
    }
    if (cmd == "retr" && valid) {
        std::string all = "+OK\r\n" + stuffed(crlf_lines(msgs_[(size_t)n - 1].text));
        if (n == faults_.retr_cut || n == faults_.retr_stall) {
            hang = true;
            stall = n == faults_.retr_stall;
            // Half of the whole reply, status line included: of 100 bytes the first 50 go out. The
            // closing "." is missing, so the client can tell that the message is incomplete.
            return all.substr(0, all.size() / 2);
        }
        return all;
    }
    if (cmd == "dele" && valid && !faults_.dele_fails) {
        // This only marks the message; serve() removes it at QUIT.
        dele.insert(n);
        return "+OK\r\n";
    }
    if (cmd == "rset") {
        dele.clear();
        return "+OK\r\n";
    }
    if (cmd == "quit" && faults_.quit_dropped) {
        // quit stays false, so serve() drops the marks and the mailbox keeps its messages.
        hang = true;
        return "";
    }
    if (cmd == "quit") {
        quit = true;
        return "+OK bye\r\n";
    }
    return "-ERR no\r\n";
}

void pop_mailbox::serve(int fd)
{
    write_all(fd, "+OK ready\r\n");
    std::string in;
    // The marks belong to this session: a connection that ends without QUIT deletes nothing.
    std::set<int> dele;
    bool hang = false, quit = false, stall = false;
    while (!hang && !quit) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, CLIENT_WAIT_MS) <= 0) return;
        char buf[65536];
        // one group: everything that arrives before the client goes quiet
        int wait = CLIENT_WAIT_MS;
        for (;;) {
            pollfd q = {fd, POLLIN, 0};
            if (poll(&q, 1, wait) <= 0) break;
            ssize_t r = read(fd, buf, sizeof buf);
            if (r <= 0) return;
            in.append(buf, (size_t)r);
            // After the first bytes the wait drops from 15 s to 25 ms. Commands sent together fall
            // into one group, and a client that pauses for a reply closes it.
            wait = GROUP_IDLE_MS;
        }
        std::vector<std::string> group;
        std::string out;
        size_t lf;
        // Only complete lines are taken; a part without a line end stays in the buffer for the
        // next round. After a hang-up or QUIT the remaining commands are neither logged nor
        // answered.
        while (!hang && !quit && (lf = in.find('\n')) != std::string::npos) {
            std::string line = in.substr(0, lf);
            in.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            group.push_back(line);
            {
                std::lock_guard<std::mutex> g(mu_);
                log_.push_back(line);
            }
            // answer() reads msgs_, so the lock is held here and answer() must not take it again:
            // std::mutex is not recursive.
            std::lock_guard<std::mutex> g(mu_);
            out += answer(line, dele, hang, quit, stall);
        }
        {
            std::lock_guard<std::mutex> g(mu_);
            if (!group.empty()) bursts_.push_back(group);
            // deletions take effect before the client hears the QUIT reply
            if (quit) {
                std::vector<pop_msg> kept;
                // Marks count from 1 and the index from 0, hence i + 1. With message 2 of 3
                // deleted, the old message 3 is number 2 in the next session.
                for (size_t i = 0; i < msgs_.size(); i++)
                    if (!dele.count((int)i + 1)) kept.push_back(msgs_[i]);
                msgs_ = kept;
            }
        }
        // Replies go out together, after the lock is released, so a slow client does not block
        // log() or box().
        write_all(fd, out);
    }
    // a stalled server hears the client out and answers nothing more
    while (stall) {
        pollfd p = {fd, POLLIN, 0};
        char buf[4096];
        if (poll(&p, 1, CLIENT_WAIT_MS) <= 0 || read(fd, buf, sizeof buf) <= 0) return;
    }
}
