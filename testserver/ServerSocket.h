#pragma once

#include <cstdint>
#include <string>

namespace customs_test {

// A listening IPv4 TCP socket, closed by the destructor.
class ServerSocket {
public:
    ServerSocket() = default;
    ~ServerSocket();
    ServerSocket(const ServerSocket&) = delete;
    ServerSocket& operator=(const ServerSocket&) = delete;

    // Binds address:port and listens; 0 or the errno of the failure (EACCES: port below 1024 without root).
    int Listen(const std::string& address, std::uint16_t port);
    // A connected socket, or -1 when none came within timeoutMs.
    int Accept(int timeoutMs) const;
    std::uint16_t Port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Closes a connection so that the peer sees a reset, not an orderly end.
void ResetConnection(int fd);
void CloseConnection(int fd);

}  // namespace customs_test
