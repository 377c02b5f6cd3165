// Plain blocking TCP sockets on the loopback interface: the minimal clients and baseline servers of
// the SCPI benchmarks.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace bench {

inline void noDelay(int fd)
{
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A socket listening on a free port of 127.0.0.1 for one client; the port is stored in port.
inline int listenLoopback(quint16& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 1);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Connects to the port on 127.0.0.1 without Nagle's delay; a failure ends the benchmark.
inline int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    noDelay(fd);
    return fd;
}

// Sends every byte; a lost connection ends the benchmark.
inline void sendAll(int fd, const std::string& data)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, 0);
        if (n <= 0) {
            std::fprintf(stderr, "connection lost\n");
            std::exit(1);
        }
        sent += static_cast<std::size_t>(n);
    }
}

// Reads one reply: a definite-length block and its LF, or text up to its LF; returns its size.
inline std::size_t readReply(int fd, std::string& buffer)
{
    buffer.clear();
    char chunk[1 << 16];
    std::size_t expected = 0;
    while (true) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            std::fprintf(stderr, "connection lost\n");
            std::exit(1);
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
        if (expected == 0 && buffer.size() >= 2 && buffer[0] == '#') {
            const std::size_t digits = static_cast<std::size_t>(buffer[1] - '0');
            if (buffer.size() >= 2 + digits)
                expected = 2 + digits + std::stoul(buffer.substr(2, digits)) + 1;
        }
        if (expected ? buffer.size() >= expected : buffer.back() == '\n')
            return buffer.size();
    }
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace bench
