// bench_readln.cpp - readln throughput over a 20 MB RETR from a local server
//
// Run: build with -DFENDRA_BENCH=ON, then ./bench_readln. A thread serves
// "+OK", 20 MB of 76-character lines and the closing "." on loopback; the
// figure is the bytes per second that readln returns as lines.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "framework/lib/socket_lines.h"
#include "framework/settings.h"

namespace {

constexpr size_t RETR_BYTES = 20u << 20;

// retr_text - the server's answer to one RETR
const std::string& retr_text()
{
    static std::string text = [] {
        std::string line(76, 'a');
        std::string t = "+OK message follows\r\n";
        while (t.size() < RETR_BYTES) t += line + "\r\n";
        return t + ".\r\n";
    }();
    return text;
}

void readln_retr(benchmark::State& state)
{
    ini_reset();
    ini_set(INI_POP_TIMEOUT, "30");
    const std::string& text = retr_text();
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(lfd, (sockaddr*)&a, sizeof a);
    listen(lfd, 8);
    socklen_t len = sizeof a;
    getsockname(lfd, (sockaddr*)&a, &len);
    int port = ntohs(a.sin_port);
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sockline_reset();
        std::thread server([&] {
            int c = accept(lfd, nullptr, nullptr);
            for (size_t done = 0; done < text.size();) {
                ssize_t n = write(c, text.data() + done, text.size() - done);
                if (n <= 0) break;
                done += (size_t)n;
            }
            close(c);
        });
        std::string host = "127.0.0.1";
        int err = 0;
        mail_socket = tcp_connect(host, port, &err);
        state.ResumeTiming();
        while (readln() && readln_line != ".") bytes += readln_line.size() + 2;
        state.PauseTiming();
        server.join();
        state.ResumeTiming();
    }
    close(lfd);
    sockline_reset();
    state.SetBytesProcessed((int64_t)bytes);
}
BENCHMARK(readln_retr)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
