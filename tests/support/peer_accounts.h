// peer_accounts.h - accounts and mailboxes of the real peers of scripts/peers.sh
//
//   peers_dir()              FENDRA_PEERS_DIR, "" when the peers are not up
//   pop_probe(name, pass)    whether Dovecot takes this login now
//   add_account(name, pass)  a POP3 account, added until Dovecot takes it
//                            (a test failure otherwise)
//   maildir_drop(name, text) a message file written into the Maildir
//   maildir_texts(name)      the contents of every message Dovecot holds
#pragma once

#include <string>
#include <vector>

std::string peers_dir();
bool pop_probe(const std::string& name, const std::string& pass);
void add_account(const std::string& name, const std::string& pass);
void maildir_drop(const std::string& name, const std::string& text);
std::vector<std::string> maildir_texts(const std::string& name);
