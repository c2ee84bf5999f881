// script_server.cpp - a scripted TCP peer on loopback (see script_server.h)
#include "tests/support/script_server.h"

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>

// A list of steps becomes the behaviour of a TCP server: the constructor opens a loopback listener
// and starts a thread that accepts one client and plays the steps in order. A failed send or read,
// or a hang-up step, stops the script; otherwise the thread goes on recording lines until the
// client closes. Received lines pass from read_line through record into a list under a mutex, so
// has_heard can look while the script runs, whereas heard first waits for the thread to end. The
// destructor writes to a pipe that the polls watch, which ends a silent connection.
script_step say(std::string text) { return {script_step::SAY, std::move(text)}; }
script_step say_bytes(std::string text, int ms) { return {script_step::SAY_BYTES, std::move(text), ms}; }
script_step hear() { return {script_step::HEAR, ""}; }
script_step hear_data() { return {script_step::HEAR_DATA, ""}; }
script_step pause_ms(int ms) { return {script_step::PAUSE, "", ms}; }
script_step hang_up() { return {script_step::HANG_UP, ""}; }
script_step hold() { return {script_step::HOLD, ""}; }

// loopback_listener - a listening socket on 127.0.0.1, port chosen by the system
int loopback_listener(int* port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (sockaddr*)&a, sizeof a);
    listen(fd, 4);
    socklen_t len = sizeof a;
    // The port was left 0 so that bind picks a free one; getsockname reads back which, in network
    // byte order.
    getsockname(fd, (sockaddr*)&a, &len);
    *port = ntohs(a.sin_port);
    return fd;
}

script_server::script_server(std::vector<script_step> steps) : steps_(std::move(steps))
{
    listen_fd_ = loopback_listener(&port_);
    pipe2(stop_, O_CLOEXEC);
    thread_ = std::thread([this] { run(); });
}

script_server::~script_server()
{
    // Nobody reads this byte, so the pipe stays readable and each later poll in the thread returns
    // at once as well. A sleep in progress still runs out first.
    if (write(stop_[1], "x", 1) < 0) {}
    wait();
    close(listen_fd_);
    close(stop_[0]);
    close(stop_[1]);
}

void script_server::wait()
{
    if (thread_.joinable()) thread_.join();
}

const std::vector<std::string>& script_server::heard()
{
    // The list can be returned by reference without the lock because the thread, its only writer,
    // has been joined. The client should have closed its connection by then, or this waits for the
    // timeout.
    wait();
    return heard_;
}

bool script_server::has_heard(const std::string& line)
{
    std::lock_guard<std::mutex> g(heard_mu_);
    return std::find(heard_.begin(), heard_.end(), line) != heard_.end();
}

void script_server::record(const std::string& line)
{
    std::lock_guard<std::mutex> g(heard_mu_);
    heard_.push_back(line);
}

bool script_server::read_line(int fd, std::string& line)
{
    for (;;) {
        // inbuf_ outlives the call, so several lines arriving in one read are handed out one per
        // step.
        size_t lf = inbuf_.find('\n');
        if (lf != std::string::npos) {
            line = inbuf_.substr(0, lf);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            inbuf_.erase(0, lf + 1);
            return true;
        }
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        // A timeout, the destructor's signal and a closed connection all give false; text without
        // a line end is then not recorded.
        if (poll(p, 2, SCRIPT_WAIT_MS) <= 0 || p[1].revents) return false;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        inbuf_.append(buf, (size_t)n);
    }
}

void script_server::run()
{
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(p, 2, SCRIPT_WAIT_MS) <= 0 || p[1].revents) return;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    bool open = true;
    for (const script_step& s : steps_) {
        if (!open) break;
        switch (s.kind) {
        case script_step::SAY:
            // MSG_NOSIGNAL turns a send to a closed connection into an error instead of a SIGPIPE
            // that would end the test program. A short send also stops the script.
            open = send(fd, s.text.data(), s.text.size(), MSG_NOSIGNAL) == (ssize_t)s.text.size();
            break;
        case script_step::SAY_BYTES:
            for (char c : s.text) {
                if (send(fd, &c, 1, MSG_NOSIGNAL) != 1) open = false;
                // The pause follows the last byte too, so 10 bytes at 2 ms take at least 20 ms.
                std::this_thread::sleep_for(std::chrono::milliseconds(s.ms));
            }
            break;
        case script_step::HEAR: {
            std::string line;
            open = read_line(fd, line);
            if (open) record(line);
            break;
        }
        case script_step::HEAR_DATA:
            // The condition assigns open, so losing the client ends both this loop and the script,
            // while a "." line leaves open true for the next step.
            for (std::string line; (open = read_line(fd, line));) {
                record(line);
                if (line == ".") break;
            }
            break;
        case script_step::PAUSE:
            std::this_thread::sleep_for(std::chrono::milliseconds(s.ms));
            break;
        case script_step::HANG_UP:
            open = false;
            break;
        case script_step::HOLD:
            // Nothing to do here: the loop after the script keeps the connection.
            break;
        }
    }
    // Keep the connection until the client closes it; record what it sends.
    while (open) {
        std::string line;
        if (!read_line(fd, line)) break;
        record(line);
    }
    close(fd);
}
