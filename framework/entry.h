// entry.h - program entry, start-up and the three ends of a request
//
//   fendra_main(argc, argv)   the whole run; returns the exit status (0 for
//                             every ordinary end, 1 after the error end)
//   app_init(path, vhost)     the second settings reading and what follows
//                             from it; 0 when no settings file was found
//   cgi_name_set(script)      the cgi URL and the program's base name
//   error_page_show()         shows a recorded error; 1 when the caller must
//                             dispatch the query's command word again
//   signal_lock_add(path)     a lock file the signal handler must remove;
//   signal_lock_remove(path)  the LOCK code keeps this table current
#pragma once

#include <string>
#include <string_view>

#include "framework/dispatch.h"

// The product as the version line names it.
constexpr const char* PRODUCT_NAME = "Pelmora";
constexpr const char* PRODUCT_VERSION = "2.8a";
constexpr const char* PRODUCT_BUILD = "10b";
// The request body kept by the dump mode, at most.
constexpr long DUMP_BODY_MAX = 100000;
// Lock files a signal can remove (a request holds very few).
constexpr int SIGNAL_LOCKS_MAX = 16;

int fendra_main(int argc, char** argv);
int app_init(const std::string& settings_path, const std::string& vhost);
void cgi_name_set(std::string_view script_name);
int error_page_show();
void signal_exit(int sig);
void signal_lock_add(const std::string& path);
void signal_lock_remove(const std::string& path);
void signal_locks_reset();
// Removes every lock file recorded for the signal handler (the panic end too).
void signal_locks_unlink();
// A request text with the values of secrets (passwords, tokens) replaced
// by "*****": "a=1&pass=x" gives "a=1&pass=*****".
std::string dump_mask_pairs(std::string_view text, char sep);
// An environment string ("NAME=value") with its secrets as "*****"
// (cookies, credentials, secrets in QUERY_STRING and the URIs).
std::string env_line_masked(std::string_view s);

// Within the entry: the ends of a request (request_end.cpp), the dump mode
// and its replay (dump.cpp), the signal handlers (signals.cpp).
int request_finish(dispatch_end end);
int error_end();
int dump_replay();
void dump_request();
void signals_set();
