/*
 * Opens a loopback TCP socket, binds it, listens on it, and holds it until Close or destruction.
 */
#include "SilentListener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

SilentListener::SilentListener() {
    // SOCK_CLOEXEC stops child processes started by the test from inheriting this socket across
    // exec.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    // The zeroed address asks for port 0, so the kernel chooses the port; getsockname reads the
    // chosen one back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        Close();
        return;
    }
    port_ = ntohs(address.sin_port);
}

SilentListener::~SilentListener() {
    Close();
}

std::string SilentListener::Address() const {
    return "127.0.0.1:" + std::to_string(port_);
}

void SilentListener::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

} // namespace testsupport
