// The lobby's player and room lists as they grow: the time each new player
// or room of a list message costs, from a list of 1,000 to one of 50,000.
// A look-up by id that grows with the list shows as a per-entry time that
// grows with it; one in constant time stays flat.
#include "game/online/LobbyClient.h"
#include "tests/game/online/LobbyScreensSupport.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<std::uint8_t> OneEntry(std::uint32_t id)
{
    std::vector<std::uint8_t> e(kLobbyEntrySize, 0);
    StoreLe32(e.data(), id);
    e[lobbyplayer::kName] = 'p';
    return e;
}

// `command` is a player or a room list; each message names one new id, and
// then every id again (an update of what is listed).
void GrowList(benchmark::State& state, std::uint16_t command)
{
    const auto count = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        CLobbyClient client;
        client.Create(nullptr, "ZRKBeta", "ZRK", nullptr, nullptr, nullptr);
        client.CreateRoomTemplate(4, 0, nullptr);
        client.SetState(LOBBY_LOBBY);
        state.ResumeTiming();
        for (std::uint32_t id = 1; id <= count; ++id)
            LobbyClientTestAccess::Dispatch(client, command, 1, OneEntry(id));
        for (std::uint32_t id = 1; id <= count; ++id)
            LobbyClientTestAccess::Dispatch(client, command, 1, OneEntry(id));
        state.PauseTiming();
        benchmark::DoNotOptimize(client.PlayerCount() + client.RoomCount());
        client.Destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count * 2);
}

void BM_PlayerList(benchmark::State& state) { GrowList(state, LOBBY_PLAYER_LIST); }
void BM_RoomList(benchmark::State& state) { GrowList(state, LOBBY_ROOM_LIST); }

BENCHMARK(BM_PlayerList)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoomList)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
