// The test gateway as a program, for trying the client by hand:
//   test-gateway [seconds] [ip|ppp|both]
// Prints its SSDP and HTTP ports on 127.0.0.1 and ends after the time limit.
#include "fakes/TestGateway.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    if (seconds <= 0 || seconds > 3600) {
        std::fprintf(stderr, "test-gateway: seconds must be 1..3600\n");
        return 2;
    }
    qentest::GatewayOptions options;
    options.lifetimeMs = seconds * 1000;
    if (argc > 2) {
        options.ipService = std::strcmp(argv[2], "ppp") != 0;
        options.pppService = std::strcmp(argv[2], "ip") != 0;
    }
    qentest::CTestGateway gateway(options);
    if (!gateway.Start()) {
        std::fprintf(stderr, "test-gateway: cannot bind on 127.0.0.1\n");
        return 1;
    }
    std::printf("ssdp 127.0.0.1:%u http 127.0.0.1:%u\n", ntohs(gateway.SsdpAddress().sin_port), gateway.HttpPort());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    gateway.Stop();
    for (const auto& line : gateway.Log())
        std::printf("%s\n", line.c_str());
    return 0;
}
