// Relays one loopback port to another, holding every byte a fixed time each
// way: the latency of the online benchmark between two game processes.
//   delay-relay --listen ADDRESS:PORT --to ADDRESS:PORT [--delay MS] [--seconds N]
// Prints the port it listens on, then runs until the time is up.
#include "DelayRelay.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

bool SplitAddress(const char* text, std::string* address, std::uint16_t* port)
{
    const char* colon = std::strrchr(text, ':');
    if (colon == nullptr)
        return false;
    char* end = nullptr;
    const long p = std::strtol(colon + 1, &end, 10);
    if (end == colon + 1 || *end != '\0' || p < 0 || p > 65535)
        return false;
    *address = std::string(text, colon);
    *port = static_cast<std::uint16_t>(p);
    return true;
}

int Usage()
{
    std::fprintf(stderr, "usage: delay-relay --listen ADDRESS:PORT --to ADDRESS:PORT [--delay MS] [--seconds N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string listenAddress = "127.0.0.1";
    std::string targetAddress;
    std::uint16_t listenPort = 0;
    std::uint16_t targetPort = 0;
    long delayMs = 30;
    long seconds = 120;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        char* end = nullptr;
        if (a == "--listen") {
            if (!SplitAddress(argv[i + 1], &listenAddress, &listenPort))
                return Usage();
        } else if (a == "--to") {
            if (!SplitAddress(argv[i + 1], &targetAddress, &targetPort))
                return Usage();
        } else if (a == "--delay") {
            delayMs = std::strtol(argv[i + 1], &end, 10);
            if (*end != '\0' || delayMs < 0 || delayMs > 10000)
                return Usage();
        } else if (a == "--seconds") {
            seconds = std::strtol(argv[i + 1], &end, 10);
            if (*end != '\0' || seconds < 1 || seconds > 3600)
                return Usage();
        } else {
            return Usage();
        }
    }
    if (targetAddress.empty() || (argc - 1) % 2 != 0)
        return Usage();
    qentest::CDelayRelay relay;
    if (!relay.Start(listenAddress, listenPort, targetAddress, targetPort, static_cast<int>(delayMs),
                     static_cast<int>(seconds * 1000))) {
        std::fprintf(stderr, "delay-relay: cannot listen on %s:%u\n", listenAddress.c_str(), listenPort);
        return 1;
    }
    std::printf("%u\n", relay.Port());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    relay.Stop();
    return 0;
}
