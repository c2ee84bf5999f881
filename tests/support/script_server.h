// script_server.h - a scripted TCP peer on loopback for protocol tests
//
// Plays one connection by a script, for what real servers will not do:
// replies split byte by byte, several lines in one write, very long lines,
// silence, hang-ups.
//
//   script_server srv({say("+OK hi\r\n"), hear(), say_bytes("+OK\r\n"),
//                      hang_up()});
//   ... connect to 127.0.0.1:srv.port() ...
//   srv.wait();                    the script has run (or timed out)
//   srv.heard()                    the lines the client sent, without CR LF
//   srv.has_heard(line)            whether the client sent that line so far
//                                  (while the script runs)
//
// Every wait of the server is bounded (SCRIPT_WAIT_MS), so a test whose
// client misbehaves fails instead of hanging. After the last step the server
// keeps the connection until the client closes it, hang_up() ends it or the
// server object goes away.
#pragma once

#include <string>
#include <mutex>
#include <thread>
#include <vector>

// A listening socket on 127.0.0.1 at a free port (written to *port).
int loopback_listener(int* port);

// Longest wait of the server for the client at any step.
constexpr int SCRIPT_WAIT_MS = 15000;

struct script_step {
    enum kind_t { SAY, SAY_BYTES, HEAR, HEAR_DATA, PAUSE, HANG_UP, HOLD } kind;
    std::string text;
    int ms = 0;
};

// say - send the text in one write
script_step say(std::string text);
// say_bytes - send the text one byte per write, ms apart
script_step say_bytes(std::string text, int ms = 2);
// hear - read one line of the client (recorded in heard())
script_step hear();
// hear_data - read the client's lines up to one that is "." alone (all of
// them recorded, the "." too): an SMTP message after DATA
script_step hear_data();
// pause - send nothing for ms milliseconds
script_step pause_ms(int ms);
// hang_up - close the connection at once
script_step hang_up();
// hold - keep the connection, silent, until the client closes it
script_step hold();

class script_server {
public:
    explicit script_server(std::vector<script_step> steps);
    ~script_server();
    script_server(const script_server&) = delete;
    script_server& operator=(const script_server&) = delete;
    int port() const { return port_; }
    void wait();
    const std::vector<std::string>& heard();
    bool has_heard(const std::string& line);

private:
    void run();
    bool read_line(int fd, std::string& line);
    void record(const std::string& line);
    std::vector<script_step> steps_;
    std::vector<std::string> heard_;
    std::mutex heard_mu_;
    std::string inbuf_;
    int listen_fd_ = -1;
    int stop_[2] = {-1, -1};  // written by the destructor to end a held connection
    int port_ = 0;
    std::thread thread_;
};
