#pragma once
// A peer that takes a connection and never says a word: a loopback listener whose connections
// the kernel completes, with nothing reading or writing them. Close (or the end of its life)
// resets the connections still waiting in it.

#include <string>

namespace testsupport {

class SilentListener {
public:
    // Listens on 127.0.0.1 on an ephemeral port; Port() is 0 when that failed.
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    unsigned Port() const { return port_; }
    // "127.0.0.1:PORT".
    std::string Address() const;
    void Close();

private:
    int fd_ = -1;
    unsigned port_ = 0;
};

} // namespace testsupport
