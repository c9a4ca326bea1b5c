// Two connected stream sockets over 127.0.0.1, for tests of network code.
#pragma once

#include "platform/winsock/WinSock.h"
#include "support/ThreadCount.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>

#include <cstdint>

namespace qentest {

struct LoopbackPair {
    SOCKET near = INVALID_SOCKET; // the accepted end
    SOCKET far = INVALID_SOCKET;  // the connecting end

    LoopbackPair()
    {
        const SOCKET listener = qplat::ListenStream(qplat::MakeIpv4Address(htonl(INADDR_LOOPBACK), 0), 1);
        EXPECT_NE(listener, INVALID_SOCKET);
        sockaddr_in at{};
        socklen_t length = sizeof at;
        EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length), 0);
        far = qplat::ConnectStream(at, 2000);
        EXPECT_NE(far, INVALID_SOCKET);
        near = ::accept(listener, nullptr, nullptr);
        EXPECT_NE(near, INVALID_SOCKET);
        closesocket(listener);
    }
    ~LoopbackPair()
    {
        // A test that hands `near` to a channel sets it to INVALID_SOCKET.
        if (near != INVALID_SOCKET)
            closesocket(near);
        if (far != INVALID_SOCKET)
            closesocket(far);
    }
    LoopbackPair(const LoopbackPair&) = delete;
    LoopbackPair& operator=(const LoopbackPair&) = delete;
};

// SIGPIPE at its default (ending the process) for a scope, so a send that
// raised it would fail the test program.
class DefaultSigpipe {
public:
    DefaultSigpipe()
    {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        EXPECT_EQ(sigaction(SIGPIPE, &dfl, &m_previous), 0);
    }
    ~DefaultSigpipe() { sigaction(SIGPIPE, &m_previous, nullptr); }
    DefaultSigpipe(const DefaultSigpipe&) = delete;
    DefaultSigpipe& operator=(const DefaultSigpipe&) = delete;

private:
    struct sigaction m_previous {};
};

} // namespace qentest
