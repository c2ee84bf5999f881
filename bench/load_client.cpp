// load_client.cpp - a closed-loop HTTP load for the load benchmark: one
// thread per line of a job file, each sending its request again and again
// for a number of seconds (a new connection each time, as one browser tab
// clicking), and counting the answers of status 200 that hold a marker
//
//   load_client PORT SECONDS JOBFILE MARKER
// JOBFILE lines: "<cookie header value>\t<path and query>". Prints
// "requests N ok N seconds S rate R".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<long> requests{0}, ok{0};
std::atomic<bool> stop{false};

// one_request - a GET on a new connection, read to its end; true when it
// answered 200 with the marker in the body
bool one_request(int port, const std::string& req, const std::string& marker, std::string& buf)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool good = false;
    if (::connect(fd, (sockaddr*)&a, sizeof a) == 0 && ::write(fd, req.data(), req.size()) == (ssize_t)req.size()) {
        buf.clear();
        char chunk[65536];
        ssize_t n;
        while ((n = ::read(fd, chunk, sizeof chunk)) > 0) buf.append(chunk, (size_t)n);
        good = buf.compare(0, 12, "HTTP/1.1 200") == 0 || buf.compare(0, 12, "HTTP/1.0 200") == 0;
        good = good && buf.find(marker) != std::string::npos;
    }
    ::close(fd);
    return good;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: load_client PORT SECONDS JOBFILE MARKER\n");
        return 2;
    }
    int port = std::atoi(argv[1]);
    double secs = std::atof(argv[2]);
    std::string marker = argv[4];
    std::vector<std::string> reqs;
    std::ifstream jobs(argv[3]);
    for (std::string line; std::getline(jobs, line);) {
        size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        reqs.push_back("GET " + line.substr(tab + 1) + " HTTP/1.1\r\nHost: localhost\r\nCookie: " +
                       line.substr(0, tab) + "\r\nConnection: close\r\n\r\n");
    }
    std::vector<std::thread> threads;
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string& r : reqs)
        threads.emplace_back([&, r] {
            std::string buf;
            while (!stop) {
                bool good = one_request(port, r, marker, buf);
                if (stop) break;
                requests++;
                if (good) ok++;
            }
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(secs));
    stop = true;
    for (auto& t : threads) t.join();
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("requests %ld ok %ld seconds %.2f rate %.1f\n", requests.load(), ok.load(), took,
                (double)ok.load() / took);
    return 0;
}
