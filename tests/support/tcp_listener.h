// A listening TCP socket on 127.0.0.1, as a serial server or a modem's
// KISS port has: on a port the kernel picks, or on a given one again
// (a server that comes back where it was).
//
//   support::TcpListener server;
//   start("--com1", server.wiring());        // tcp:127.0.0.1:PORT
//   int c = accept(server.fd(), nullptr, nullptr);
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace support {

class TcpListener {
public:
    explicit TcpListener(uint16_t port = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(port);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd_, 4) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
        socklen_t length = sizeof at;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &length);
        port_ = ntohs(at.sin_port);
    }
    ~TcpListener() { stop(); }
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    int fd() const { return fd_; }
    uint16_t port() const { return port_; }
    std::string wiring() const { return "tcp:127.0.0.1:" + std::to_string(port_); }

    // No more connections: a thread waiting in accept() returns.
    void stop() {
        if (fd_ < 0) return;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace support
