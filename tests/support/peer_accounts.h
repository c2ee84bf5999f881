// peer_accounts.h - accounts and mailboxes of the real peers of scripts/peers.sh
//
//   peers_dir()              FENDRA_PEERS_DIR, "" when the peers are not up
//   pop_probe(name, pass)    whether Dovecot takes this login now
//   add_account(name, pass)  a POP3 account, added until Dovecot takes it
//                            (a test failure otherwise)
//   maildir_drop(name, text) a message file written into the Maildir
//   maildir_texts(name)      the contents of every message Dovecot holds
//   pop_fetch_all(name, pass)  every message of the mailbox through RETR,
//                            dot-unstuffed, CR LF lines as sent
//   pop_wait_count(name, pass, n, s)  the messages once there are n (waits
//                            up to s seconds for delivery)
#pragma once

#include <string>
#include <vector>

std::string peers_dir();
bool pop_probe(const std::string& name, const std::string& pass);
void add_account(const std::string& name, const std::string& pass);
void maildir_drop(const std::string& name, const std::string& text);
std::vector<std::string> maildir_texts(const std::string& name);
std::vector<std::string> pop_fetch_all(const std::string& name, const std::string& pass);
std::vector<std::string> pop_wait_count(const std::string& name, const std::string& pass, size_t n,
                                        int seconds = 15);
