// peer_accounts.h - accounts and mailboxes of the real peers (scripts/peers.sh)
//
//   peers_dir()                 FENDRA_PEERS_DIR, "" when no peers run
//   pop_probe(name, pass)       whether Dovecot takes this login now
//   add_account(name, pass)     a POP3 account NAME@x.example, back once
//                               Dovecot takes it (a gtest failure otherwise)
//   pop_fetch_all(name, pass)   every message of the mailbox through RETR,
//                               dot-unstuffed, CR LF lines as sent
//   pop_wait_count(name, pass, n, s)  the messages once there are n (waits
//                               up to s seconds for delivery)
#pragma once

#include <string>
#include <vector>

std::string peers_dir();
bool pop_probe(const std::string& name, const std::string& pass);
void add_account(const std::string& name, const std::string& pass);
std::vector<std::string> pop_fetch_all(const std::string& name, const std::string& pass);
std::vector<std::string> pop_wait_count(const std::string& name, const std::string& pass, size_t n,
                                        int seconds = 15);
