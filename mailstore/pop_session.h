// pop_session.h - the POP3 client session of a request
//
// One connection at a time, over the socket of the socket-line functions.
// Callers use it in this order: pop_open(n), pop_uidl_list() when they need
// message numbers, their own TOP/LIST/RETR/DELE/RSET, then pop_close() (or
// nothing: the end of the request closes).
//   pop_open(n)                1 when a logged-in session to pophost entry n
//                              is open (an open one for n is reused); 0 with
//                              the user error recorded
//   pop_close()                QUIT and close; nothing when none is open
//   pop_open_check(u, p, h, port)  test login (port 110 unless given);
//                              connection left open
//   pop_reply_ok() / pop_ok()  read one reply / test a reply line
//   pop_uidl_list()            message count (STAT) after filling the
//                              identifier table from UIDL (or the headers);
//                              read once per connection
//   pop_uidl_find(id)          lowest message number with that identifier,
//                              -1 when none
//   pop_uidl_get(n)            identifier of message n ("" when none)
//   pop_uidl_set(n, id)        the identifier given to a message without one
//   pop_dele(n)                DELE; 1 taken (also when this session took
//                              it before). pop_dele_sent() tells whether
//                              one went out on this session (then no RSET);
//                              pop_dele_done(n, id) whether the open session
//                              of entry n deleted the message of that id;
//                              pop_dele_hold() keeps them from being
//                              committed. The close commits deletions only
//                              once the cache is durable (cache_sync), else
//                              it takes them back with RSET
//   pop_capa_has(word)         the server announces it (CAPA, once per
//                              connection); pop_list_all(sizes) every size
//                              of one "list"; pop_dele_burst(numbers) DELEs
//                              written together, replies read by the caller
//   pophost_name/port/port_str, pop_port_default, smtp_host, smtp_port,
//   mail_domain, domain_override_set   hosts, ports and the mail domain
//   attach_name_clean, text_rtrim, no_trash_on   small helpers
#pragma once

#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

// Messages the identifier table holds.
constexpr int UIDL_MAX = 4999;
// What a listing line without an identifier stores.
constexpr const char* BAD_UIDL = "Bad UIDL line";
// Longest header value get_mid keeps.
constexpr size_t MID_VALUE_MAX = 511;
// Longest cleaned attachment name.
constexpr size_t ATTACH_NAME_MAX = 511;

int pop_open(int n);
void pop_close();
int pop_open_check(std::string_view user, std::string_view pass, std::string_view host, int port = 110);
int pop_reply_ok();
int pop_ok(std::string_view line);
bool pop_is_open();
int pop_uidl_list();
int pop_uidl_find(std::string_view id);
const std::string& pop_uidl_get(int n);
void pop_uidl_set(int n, std::string_view id);
int pop_dele(int n);
bool pop_dele_sent();
void pop_dele_hold();
void pop_dele_burst(const std::vector<int>& numbers);
bool pop_dele_done(int n, std::string_view id);
bool pop_capa_has(std::string_view word);
bool pop_list_all(std::unordered_map<int, long long>& sizes);
void pop_uidl_reset();
int get_mid(int count);
void get_mid_clean(std::string& text);

std::string pophost_name(int n);
int pophost_port(int n);
std::string pophost_port_str(int n);
int pop_port_default();
std::string smtp_host();
int smtp_port();
std::string mail_domain();
void domain_override_set(std::string_view text);

std::string& text_rtrim(std::string& text);
int no_trash_on();
std::string attach_name_clean(std::string_view name);

// Back to the state of a new process; for tests.
void pop_session_reset();
