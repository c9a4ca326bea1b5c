// What the online harness's callers (its test, the latency benchmark) need
// to run racehash peers: a port free on a loopback address, a command's
// whole standard output with its exit status, and a racehash run read.
#pragma once

#include "HashLines.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

namespace racerig {

// A port nobody listens on at `address` just now (0 when none is found).
inline std::uint16_t FreePort(const std::string& address)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    socklen_t length = sizeof a;
    std::uint16_t port = 0;
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) == 1 &&
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

struct ProcessOutput {
    std::string text;
    int status = -1; // as pclose gives it; -1 when the command did not start
};

inline ProcessOutput RunCommand(const std::string& command)
{
    ProcessOutput out;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    std::array<char, 256> line{};
    while (std::fgets(line.data(), line.size(), pipe) != nullptr)
        out.text += line.data();
    out.status = pclose(pipe);
    return out;
}

// One racehash run on a data folder: its standard output, its exit status
// and the hash lines in that output. `prefix` goes before the command (an
// environment setting, a pipe into its standard input).
struct RaceHashRun {
    std::string text;
    int status = -1;
    HashLines lines;
};

inline RaceHashRun RunRaceHash(const std::string& program, const std::string& dataFolder,
                               const std::string& arguments, const std::string& prefix = {})
{
    const ProcessOutput run = RunCommand(prefix + "'" + program + "' --data '" + dataFolder + "' " + arguments);
    RaceHashRun out;
    out.text = run.text;
    out.status = run.status;
    std::istringstream in(out.text);
    out.lines = ReadHashLines(in);
    return out;
}

} // namespace racerig
