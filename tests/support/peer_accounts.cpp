// peer_accounts.cpp - accounts and mailboxes of the real peers
#include "tests/support/peer_accounts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// pop_conn - a plain POP3 client connection to the peers' Dovecot
struct pop_conn {
    int fd = -1;
    std::string buf;
    pop_conn()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)std::atoi(std::getenv("POP_PORT") ? std::getenv("POP_PORT") : "0"));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, (sockaddr*)&a, sizeof a) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~pop_conn()
    {
        if (fd >= 0) close(fd);
    }
    bool line(std::string& out)
    {
        for (;;) {
            size_t lf = buf.find('\n');
            if (lf != std::string::npos) {
                out = buf.substr(0, lf + 1);
                buf.erase(0, lf + 1);
                return true;
            }
            char b[65536];
            ssize_t n = fd < 0 ? -1 : read(fd, b, sizeof b);
            if (n <= 0) return false;
            buf.append(b, (size_t)n);
        }
    }
    bool cmd(const std::string& c, std::string& reply)
    {
        std::string t = c + "\r\n";
        if (fd < 0 || write(fd, t.data(), t.size()) != (ssize_t)t.size()) return false;
        return line(reply) && reply.rfind("+OK", 0) == 0;
    }
    bool login(const std::string& name, const std::string& pass)
    {
        std::string r;
        return line(r) && cmd("user " + name, r) && cmd("pass " + pass, r);
    }
};

}  // namespace

std::string peers_dir() { return std::getenv("FENDRA_PEERS_DIR") ? std::getenv("FENDRA_PEERS_DIR") : ""; }

bool pop_probe(const std::string& name, const std::string& pass)
{
    pop_conn c;
    bool ok = c.login(name, pass);
    std::string r;
    c.cmd("quit", r);
    return ok;
}

// add_account - other tests change Dovecot's users file at the same time,
// and Dovecot reloads it only once its time stamp has settled, so the
// account is added until Dovecot takes it
void add_account(const std::string& name, const std::string& pass)
{
    std::string cmd = "bash " + std::string(FENDRA_SOURCE_DIR) + "/scripts/peers.sh user " + peers_dir() + " " +
                      name + " " + pass + " >/dev/null 2>&1";
    for (int i = 0; i < 6; i++) {
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        usleep(1100000);
        if (pop_probe(name, pass)) return;
    }
    FAIL() << "Dovecot never took the account " << name;
}

std::vector<std::string> pop_fetch_all(const std::string& name, const std::string& pass)
{
    std::vector<std::string> out;
    pop_conn c;
    std::string r;
    if (!c.login(name, pass) || !c.cmd("stat", r)) return out;
    int count = std::atoi(r.c_str() + 4);
    for (int i = 1; i <= count; i++) {
        if (!c.cmd("retr " + std::to_string(i), r)) break;
        std::string msg, l;
        while (c.line(l) && l != ".\r\n") msg += l.rfind("..", 0) == 0 ? l.substr(1) : l;
        out.push_back(msg);
    }
    c.cmd("quit", r);
    return out;
}

std::vector<std::string> pop_wait_count(const std::string& name, const std::string& pass, size_t n, int seconds)
{
    std::vector<std::string> got;
    for (int i = 0; i < seconds * 5; i++) {
        got = pop_fetch_all(name, pass);
        if (got.size() >= n) break;
        usleep(200000);
    }
    return got;
}
