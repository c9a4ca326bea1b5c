// The test record server as a program, for trying the client by hand:
//   test-record-server [seconds] [port]
// Listens on 127.0.0.1 (port 0: a free one, printed) and ends after the time
// limit. The scramble key is QUORVANE_RECORD_KEY's, as the client's.
#include "fakes/TestRecordServer.h"
#include "game/online/OnlineSettings.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const long port = argc > 2 ? std::atol(argv[2]) : 0;
    if (seconds <= 0 || seconds > 3600 || port < 0 || port > 65535) {
        std::fprintf(stderr, "test-record-server: seconds must be 1..3600 and the port 0..65535\n");
        return 2;
    }
    qentest::RecordServerOptions options;
    options.lifetimeMs = seconds * 1000;
    options.key = LoadOnlineSettings().recordKey;
    options.at = qplat::MakeIpv4Address(htonl(INADDR_LOOPBACK), static_cast<std::uint16_t>(port));
    qentest::CTestRecordServer server(options);
    if (!server.Start()) {
        std::fprintf(stderr, "test-record-server: cannot listen on 127.0.0.1:%ld\n", port);
        return 1;
    }
    std::printf("records 127.0.0.1:%u\n", server.Port());
    std::fflush(stdout);
    while (!server.Ended())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.Stop();
    std::printf("uploads %d\n", server.Uploads());
    return 0;
}
