// The test lobby server as a program, for trying the client by hand:
//   test-lobby-server [seconds] [port]
// Listens on 127.0.0.1 (port 0: a free one, printed) and ends after the time
// limit. Two accounts: "tester"/"pass1" and "guest"/"pass2". The initial
// connection key is the client's (lobby_key, QUORVANE_LOBBY_KEY).
#include "fakes/TestLobbyServer.h"
#include "game/online/OnlineSettings.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const long port = argc > 2 ? std::atol(argv[2]) : 0;
    if (seconds <= 0 || seconds > 3600 || port < 0 || port > 65535) {
        std::fprintf(stderr, "test-lobby-server: seconds must be 1..3600 and the port 0..65535\n");
        return 2;
    }
    qentest::LobbyServerOptions options;
    options.lifetimeMs = seconds * 1000;
    options.initialKey = LoadOnlineSettings().lobbyKey;
    options.at = qplat::MakeIpv4Address(htonl(INADDR_LOOPBACK), static_cast<std::uint16_t>(port));
    options.accounts = {{"tester", "pass1", "テスター", 42, "よろしく"}, {"guest", "pass2", "Guest", 7, "hello"}};
    qentest::CTestLobbyServer server(options);
    if (!server.Start()) {
        std::fprintf(stderr, "test-lobby-server: cannot listen on 127.0.0.1:%ld\n", port);
        return 1;
    }
    std::printf("lobby 127.0.0.1:%u\n", server.Port());
    std::fflush(stdout);
    while (!server.Ended())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server.Stop();
    std::printf("clients %d\n", server.ClientsAccepted());
    return 0;
}
