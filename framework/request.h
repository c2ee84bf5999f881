// request.h - the request facts gathered once at start-up
//
// `request_state` is filled by the entry code from the CGI environment and
// the command line, and read everywhere. `request_state_reset` puts it back
// to the state before start-up (tests).
#pragma once

#include <cstdio>
#include <string>

// Longest text kept in a request field, as users and peers see it.
constexpr size_t TEXT_MAX = 511;

struct RequestState {
    std::string vhost;            // lower case, at most 255
    std::string server_name_raw;  // SERVER_NAME unchanged
    int pid = 0;
    std::string base_name = "fendra";
    std::string cgi_url;
    std::string log_path = "tesk.log";
    std::string client_addr;
    std::string user_agent;
    int server_port = 0;
    std::string scheme = "http://";
    bool is_post = false;
    bool query_mode = false;
    bool wml_mode = false;
    std::string br = "<br>";
    std::string cookie_domain;
    std::string cmd;
    bool outlog = false;
    bool send_log = false;
    int fetch_min = 0;
    std::string ini_path;
    std::string program_path;  // argv[0]
    bool loginframe = false;   // a "loginframe" login: pages in frames
    std::string query_text;  // from "-query"
    FILE* input = stdin;

    // run flags: they only ever go from off to on
    bool test_mode = false;
    bool process_used = false;
    bool error_do_used = false;
    bool page_shown = false;
    bool header_written = false;
    bool no_store = false;     // a page of a session: "Cache-Control: no-store"
};

extern RequestState request_state;

void request_state_reset();
