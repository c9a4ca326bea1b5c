// Races the sample data set's stage with four racers on scripted pads and
// prints a hash of the race state after every frame, one "<frame> <hash>"
// line each, so that two runs (other processes, other window sizes, other
// machines) can be compared line by line.
//   racehash --data <Data folder> [--stage N] [--frames N] [--size WxH]
//            [--seed N] [--perturb FRAME:RACER] [--trace N] [--computers]
// --computers races four computer racers in place of the scripted pads.
// --scenes boots the whole game instead and runs the race through its scene
// director (racer 0 on the script, the others too unless --computers makes
// them computers); the data folder must then be the Data beside the program,
// which the build links there.
// --screenshots FOLDER boots the whole game as --scenes does, but drawn on
// the offscreen driver, walks it through its scenes on scripted keys and
// writes one PNG per scene into FOLDER (scripts/screenshots.sh).
// --trace N also writes every racer's place and state and the course's
// distance to stderr every N frames, to see what the race did.
// --perturb gives one racer one extra flap at one frame: the harness's own
// test that a single different input shows.
//
// --online host|guest makes this process one peer of a direct match through
// the whole game (the data folder as with --scenes), on its own address:
//   --address 127.0.0.x  this peer's own address
//   --port P             the host's listening port (a guest's to connect to)
//   --host-address A     a guest's: the host's address, or a relay's
//   --players N          the host's: the players it waits for, itself included
//   --key-response K     the host's: frames per lock-step block, 3-6
//   --id NAME            the player ID; --timeout S bounds every wait (120)
// Each peer races its own racer on its own script and prints one line per
// simulated race frame. --block-hashes adds a "block <n> <frame> <hash>" line
// at each block's end; --perturb-state FRAME moves this peer's racer once at
// that frame (its state, not its input), so that a divergence shows;
// --stall FRAME:input|reading stops this peer after that race frame as a
// hung game would (no more input; with reading its connections stop
// reading too) until the host drops it or --timeout passes;
// --block-wait SPINS sets the lock-step waits' limit (the guests' is four
// times the host's);
// --realtime paces the frames as the game's loop does; --latency (a guest's)
// sends a new byte every frame and prints "delay <ms> <frames>" each time one
// comes back in the record the race runs on.
//
// --lobby host|guest plays the same match through the lobby instead, from
// the game's keyboard: the title, the online menu, the login typed on the
// lobby at 127.0.0.1:--lobby-port, a lobby chat line, the host making the
// room --room and the guest entering it, a room chat line, the start; after
// the race the host takes both back to the room, where the guest speaks
// once more. "lobby ..." lines on standard output tell what was seen.
//   --login ID  the account typed at the login; its password comes from
//               RACEHASH_PASSWORD, else from the first line of standard
//               input (never the command line, which every user can read)
//   --chat TEXT --other-chat TEXT  this player's lobby line and the other's
//   --port P  this player's own port (the host listens on it)
//   racehash --compare FILE...  names the first frame where the files differ,
//   over the frames all of them have.
#include "HashLines.h"
#include "NetSceneRig.h"
#include "RaceRig.h"
#include "SceneRig.h"
#include "Screenshots.h"

#include "game/app/OnlineRaceTesting.h"
#include "game/app/SceneDirector.h"
#include "game/base/GameGlobals.h"
#include "game/race/Racer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

bool ParseInt(const char* text, long min, long max, long* out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < min || v > max)
        return false;
    *out = v;
    return true;
}

int Usage()
{
    std::fprintf(stderr, "usage: racehash --data <Data folder> [--stage N] [--frames N] [--size WxH] [--seed N] "
                         "[--perturb FRAME:RACER] [--trace N] [--computers] [--scenes] [--screenshots FOLDER]\n"
                         "       racehash --online host|guest --data <Data folder> --address A --port P "
                         "[--host-address A] [--players N] [--key-response K] [--id NAME] [--timeout S] "
                         "[--block-hashes] [--perturb-state FRAME] [--stall FRAME:input|reading] [--block-wait SPINS] [--realtime] [--latency] [--stage N] "
                         "[--frames N] [--size WxH] [--seed N]\n"
                         "       racehash --lobby host|guest --data <Data folder> --lobby-port P --port P "
                         "--login ID --room NAME --chat TEXT --other-chat TEXT [--id NAME] "
                         "[--key-response K] [--timeout S] [--stage N] [--size WxH] [--seed N]\n"
                         "       racehash --compare FILE...\n");
    return 2;
}

// Frames of every peer's output, those all of them have (runs that reached
// the goal stop a block or two apart): "first difference at frame N" or
// "no difference"; 1 when they differ, 2 when a file cannot be read.
int Compare(int count, char** files)
{
    std::vector<racerig::HashLines> peers;
    for (int i = 0; i < count; ++i) {
        std::ifstream in(files[i]);
        if (!in) {
            std::fprintf(stderr, "racehash: cannot read %s\n", files[i]);
            return 2;
        }
        peers.push_back(racerig::ReadHashLines(in));
        if (!peers.back().wellFormed || peers.back().frames.empty()) {
            std::fprintf(stderr, "racehash: %s is not racehash output\n", files[i]);
            return 2;
        }
    }
    const std::vector<racerig::HashLines> common = racerig::CommonFrames(peers);
    const long first = racerig::FirstDifferingFrame(common);
    if (first < 0) {
        std::printf("no difference in the %zu frames all have\n", common.front().frames.size());
        return 0;
    }
    std::printf("first difference at frame %ld\n", first);
    return 1;
}

// The lobby password: RACEHASH_PASSWORD, else the first line of standard
// input; empty (refused) when longer than the login row takes.
std::string LobbyPassword()
{
    std::string password;
    if (const char* fromEnvironment = std::getenv("RACEHASH_PASSWORD"))
        password = fromEnvironment;
    else
        std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    if (password.size() > 24)
        password.clear();
    return password;
}

struct OnlineRun {
    racerig::NetOptions net;
    bool blockHashes = false;
    long perturbState = -1;
    bool latency = false;
    long stallFrame = -1;
    bool stallReading = false;
};

// The race buttons of the online input byte, bit 7 first.
constexpr int kNetButtons[8] = {10, 11, 14, 15, 22, 23, 24, 25};

int RaceOnline(const racerig::RigOptions& options, const OnlineRun& run, long frames)
{
    racerig::CNetSceneRig rig;
    std::string error;
    if (!rig.Open(options, run.net, &error)) {
        std::fprintf(stderr, "racehash: %s\n", error.c_str());
        return 1;
    }
    const int slot = rig.LocalSlot();
    racerig::CScriptedPads script(options.seed);
    int scripted = 0;
    const auto fill = [&](PadState& pad) {
        if (run.latency) {
            // A byte of its own every frame (never 0, the first block's), so
            // each can be told when it comes back.
            const int byte = scripted++ % 255 + 1;
            for (int bit = 0; bit < 8; ++bit)
                pad.held[kNetButtons[bit]] = pad.pressed[kNetButtons[bit]] = (byte >> (7 - bit)) & 1;
            return;
        }
        PadState pads[4] = {};
        script.Next(pads);
        std::memcpy(pad.pressed, pads[slot].pressed, sizeof pad.pressed);
        std::memcpy(pad.held, pads[slot].held, sizeof pad.held);
    };
    struct Sample {
        std::uint8_t byte;
        double ms;
        int frame;
    };
    std::deque<Sample> pending;
    int blocks = 0;
    const auto frame = [&](const racerig::NetFrame& f) {
        CSceneDirector* director = rig.Scene().Director();
        if (f.frame == run.perturbState) {
            CRacer* racer = director->GetRacer(slot);
            const Vec3 p = racer->GetPosition();
            racer->SetBodyPosition(p.x + 0.5f, p.y, p.z);
        }
        const auto hash = static_cast<unsigned long long>(rig.Scene().Hash());
        std::printf("%d %016llx\n", f.frame, hash);
        if (run.blockHashes && f.blockEnd)
            std::printf("block %d %d %016llx\n", blocks, f.frame, hash);
        blocks += f.blockEnd ? 1 : 0;
        if (!run.latency || !f.blockStart)
            return;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            if (pending[i].byte != f.applied)
                continue;
            std::printf("delay %.2f %d\n", f.startMs - pending[i].ms, f.frame - pending[i].frame);
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            break;
        }
        pending.push_back({f.sampled, f.startMs, f.frame});
    };
    const bool stalls = run.stallFrame >= 0;
    const bool raced = rig.Race(static_cast<int>(stalls ? run.stallFrame + 1 : frames), fill, frame, &error);
    std::fflush(stdout);
    if (!raced)
        std::fprintf(stderr, "racehash: %s\n", error.c_str());
    if (raced && stalls) {
        std::fprintf(stderr, "racehash: stalled after frame %ld\n", run.stallFrame);
        rig.Stall(run.stallReading, run.net.timeoutSeconds);
        return 0;
    }
    bool back = true;
    if (raced && run.net.lobby) {
        back = rig.BackToRoom(&error);
        if (!back)
            std::fprintf(stderr, "racehash: %s\n", error.c_str());
    }
    rig.Leave();
    return raced && back ? 0 : 1;
}

void Perturb(long frame, long perturbFrame, long perturbRacer, PadState pads[4])
{
    if (frame != perturbFrame)
        return;
    pads[perturbRacer].held[22] = 1;
    pads[perturbRacer].pressed[22] = 1;
}

// Opens the rig, races it on the script and prints each frame's hash;
// `after` sees every frame once it is printed.
template <class Rig, class AfterFrame>
int Race(Rig& rig, const racerig::RigOptions& options, long frames, long perturbFrame, long perturbRacer,
         AfterFrame after)
{
    std::string error;
    if (!rig.Open(options, &error)) {
        std::fprintf(stderr, "racehash: %s\n", error.c_str());
        return 1;
    }
    racerig::CScriptedPads script(options.seed);
    PadState pads[4] = {};
    for (long f = 0; f < frames; ++f) {
        script.Next(pads);
        Perturb(f, perturbFrame, perturbRacer, pads);
        rig.Update(pads);
        std::printf("%ld %016llx\n", f, static_cast<unsigned long long>(rig.Hash()));
        after(f);
    }
    rig.Close();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    racerig::RigOptions options;
    long frames = 3600;
    long perturbFrame = -1;
    long perturbRacer = 0;
    long trace = 0;
    bool scenes = false;
    bool online = false;
    std::string screenshots;
    OnlineRun run;
    if (argc >= 2 && std::strcmp(argv[1], "--compare") == 0)
        return argc >= 4 ? Compare(argc - 2, argv + 2) : Usage();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--block-hashes" || a == "--realtime" || a == "--latency") {
            (a == "--block-hashes" ? run.blockHashes : a == "--realtime" ? run.net.realTime : run.latency) = true;
            continue;
        }
        if (a == "--computers") {
            options.computers = true;
            continue;
        }
        if (a == "--scenes") {
            scenes = true;
            continue;
        }
        if (i + 1 >= argc)
            return Usage();
        const char* v = argv[++i];
        long n = 0;
        if (a == "--data") {
            options.dataFolder = v;
        } else if (a == "--screenshots") {
            screenshots = v;
        } else if (a == "--stage" && ParseInt(v, 0, kStageCount - 1, &n)) {
            options.stage = static_cast<int>(n);
        } else if (a == "--frames" && ParseInt(v, 1, 1000000, &n)) {
            frames = n;
        } else if (a == "--seed" && ParseInt(v, 0, 0xFFFFFFFFL, &n)) {
            options.seed = static_cast<std::uint32_t>(n);
        } else if (a == "--size") {
            int w = 0;
            int h = 0;
            if (std::sscanf(v, "%dx%d", &w, &h) != 2 || w < 64 || h < 48 || w > 4096 || h > 4096)
                return Usage();
            options.width = w;
            options.height = h;
        } else if (a == "--online" && (std::strcmp(v, "host") == 0 || std::strcmp(v, "guest") == 0)) {
            online = true;
            run.net.host = std::strcmp(v, "host") == 0;
        } else if (a == "--lobby" && (std::strcmp(v, "host") == 0 || std::strcmp(v, "guest") == 0)) {
            online = true;
            run.net.lobby = true;
            run.net.host = std::strcmp(v, "host") == 0;
        } else if (a == "--lobby-port" && ParseInt(v, 1, 65535, &n)) {
            run.net.lobbyPort = static_cast<std::uint16_t>(n);
        } else if (a == "--password") {
            std::fprintf(stderr, "racehash: no password on the command line: set RACEHASH_PASSWORD or give it on "
                                 "standard input\n");
            return 2;
        } else if (a == "--login" || a == "--room" || a == "--chat" || a == "--other-chat") {
            if (std::strlen(v) == 0 || std::strlen(v) > 24)
                return Usage();
            (a == "--login"  ? run.net.loginId
             : a == "--room" ? run.net.roomName
             : a == "--chat" ? run.net.chat
                             : run.net.otherChat) = v;
        } else if (a == "--players" && ParseInt(v, 2, 4, &n)) {
            run.net.players = static_cast<int>(n);
        } else if (a == "--address") {
            run.net.address = v;
        } else if (a == "--host-address") {
            run.net.hostAddress = v;
        } else if (a == "--port" && ParseInt(v, 1, 65535, &n)) {
            run.net.port = static_cast<std::uint16_t>(n);
        } else if (a == "--key-response" && ParseInt(v, 3, 6, &n)) {
            run.net.keyResponse = static_cast<int>(n);
        } else if (a == "--id" && std::strlen(v) > 0 && std::strlen(v) <= 16) {
            run.net.playerId = v;
        } else if (a == "--timeout" && ParseInt(v, 1, 3600, &n)) {
            run.net.timeoutSeconds = static_cast<double>(n);
        } else if (a == "--stall") {
            const char* colon = std::strchr(v, ':');
            long f = 0;
            if (colon == nullptr || !ParseInt(std::string(v, colon).c_str(), 0, 1000000, &f) ||
                (std::strcmp(colon + 1, "input") != 0 && std::strcmp(colon + 1, "reading") != 0))
                return Usage();
            run.stallFrame = f;
            run.stallReading = std::strcmp(colon + 1, "reading") == 0;
        } else if (a == "--block-wait" && ParseInt(v, 100, 1000000, &n)) {
            SetOnlineWaitLimitsForTesting(0, static_cast<int>(n));
        } else if (a == "--perturb-state" && ParseInt(v, 0, 1000000, &n)) {
            run.perturbState = n;
        } else if (a == "--trace" && ParseInt(v, 1, 1000000, &n)) {
            trace = n;
        } else if (a == "--perturb") {
            long f = 0;
            long r = 0;
            const char* colon = std::strchr(v, ':');
            if (colon == nullptr || !ParseInt(std::string(v, colon).c_str(), 0, 1000000, &f) ||
                !ParseInt(colon + 1, 0, 3, &r))
                return Usage();
            perturbFrame = f;
            perturbRacer = r;
        } else {
            return Usage();
        }
    }
    if (options.dataFolder.empty())
        return Usage();
    if (online && run.net.lobby) {
        run.net.password = LobbyPassword();
        if (run.net.lobbyPort == 0 || run.net.port == 0 || run.net.loginId.empty() || run.net.password.empty() ||
            run.net.roomName.empty() || run.net.chat.empty() || run.net.otherChat.empty() ||
            run.net.chat == run.net.otherChat)
            return Usage();
        run.net.report = [](const std::string& what) {
            std::printf("lobby %s\n", what.c_str());
            std::fflush(stdout);
        };
    } else if (online) {
        if (run.net.address.empty() || run.net.port == 0 || (!run.net.host && run.net.hostAddress.empty()))
            return Usage();
    }
    if (online) {
        if (run.net.playerId.empty())
            run.net.playerId = run.net.host ? "Host" : "Guest";
        return RaceOnline(options, run, frames);
    }
    if (!screenshots.empty())
        return racerig::TakeScreenshots(options, screenshots);
    if (scenes) {
        racerig::CSceneRig rig;
        return Race(rig, options, frames, perturbFrame, perturbRacer, [](long) {});
    }
    racerig::CRaceRig rig;
    return Race(rig, options, frames, perturbFrame, perturbRacer, [&](long f) {
        if (trace > 0 && f % trace == 0) {
            std::fprintf(stderr, "frame %ld: travelled %.2f segment %u phase %d goal %d\n", f,
                         static_cast<double>(rig.Course().GetTravelled()), rig.Course().GetSegment(), GetRacePhase(),
                         IsGoalReached());
            for (int i = 0; i < 4; ++i) {
                CRacer& r = rig.Racer(i);
                const Vec3 p = r.GetPosition();
                std::fprintf(stderr,
                             "  racer %d at (%.2f, %.2f) v (%.3f, %.3f) action %d "
                             "motion %d out %d score %d spell %d\n",
                             i, static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(r.GetVx()),
                             static_cast<double>(r.GetVy()), r.GetAction(), r.GetMotionState(), r.GetKnockOut(),
                             r.GetScore(), r.IsSpellActive() ? 1 : 0);
            }
        }
    });
}
