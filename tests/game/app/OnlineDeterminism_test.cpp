// The online determinism harness: game processes on loopback, each on its
// own 127.0.0.x, as the peers of one direct match racing a sample stage on
// their own scripted pads at different window sizes. Every peer must print
// the same hash on every frame; a state change on one peer must be named at
// its frame.
#include "game/online/PeerProtocol.h"
#include "game/race/RaceTypes.h"
#include "net/PeerTransport.h"
#include "tests/net/PeerTestSession.h"
#include "tools/racerig/HashLines.h"
#include "tools/racerig/PeerProcess.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Peer {
    std::string role; // "host" or "guest"
    std::string size;
    std::string extra;
};

using Output = racerig::RaceHashRun;

// Machines of this process's own (the whole loopback network is 127/8), so
// that test processes running at once (each test alone and the whole
// program) never meet: 127.p.q.n, n counting up per match.
int FirstMachine()
{
    static int next = 1;
    const int first = next;
    next += 5;
    return first;
}

std::string Machine(int n)
{
    const int pid = static_cast<int>(getpid());
    return "127." + std::to_string(pid / 250 % 250 + 1) + "." + std::to_string(pid % 250) + "." + std::to_string(n);
}

Output RaceHash(const std::string& arguments)
{
    return racerig::RunRaceHash(QUORVANE_RACEHASH, QUORVANE_SAMPLE_DATA, arguments);
}

// One match: the host (the first peer) waits for all the others, who join
// it; all race `frames` frames of `stage` with blocks of `k` frames.
std::vector<Output> Match(const std::vector<Peer>& peers, int stage, int frames, int k)
{
    const int first = FirstMachine();
    const std::string host = Machine(first);
    const std::uint16_t port = racerig::FreePort(host);
    const std::string common = "--stage " + std::to_string(stage) + " --frames " + std::to_string(frames) +
                               " --port " + std::to_string(port) + " --timeout 240";
    std::vector<std::future<Output>> running;
    for (std::size_t i = 0; i < peers.size(); ++i) {
        const Peer& p = peers[i];
        std::string arguments = common + " --online " + p.role + " --size " + p.size + " --address " +
                                Machine(first + static_cast<int>(i)) + " --id P" + std::to_string(i) + " " +
                                p.extra;
        if (p.role == "host")
            arguments += " --players " + std::to_string(peers.size()) + " --key-response " + std::to_string(k);
        else
            arguments += " --host-address " + host;
        running.push_back(std::async(std::launch::async, RaceHash, arguments));
    }
    std::vector<Output> outputs;
    for (auto& r : running)
        outputs.push_back(r.get());
    return outputs;
}

std::vector<racerig::HashLines> LinesOf(const std::vector<Output>& outputs)
{
    std::vector<racerig::HashLines> lines;
    for (const Output& o : outputs)
        lines.push_back(o.lines);
    return lines;
}

// Every peer ended well and the race moved; `frames` printed by each, or
// with none given, the race run to its goal, where each peer stops when the
// host's result scene reaches it: a block or two apart.
void ExpectWholeRaces(const std::vector<Output>& outputs, int frames, int k)
{
    std::size_t longest = 0;
    for (const Output& o : outputs)
        longest = std::max(longest, o.lines.frames.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        SCOPED_TRACE("peer " + std::to_string(i));
        const Output& o = outputs[i];
        EXPECT_EQ(o.status, 0);
        EXPECT_TRUE(o.lines.wellFormed);
        if (frames > 0)
            EXPECT_EQ(o.lines.frames.size(), static_cast<std::size_t>(frames));
        else
            EXPECT_LE(longest - o.lines.frames.size(), static_cast<std::size_t>(2 * k));
        ASSERT_GE(o.lines.frames.size(), 600u);
        EXPECT_NE(o.lines.frames.front(), o.lines.frames.back());
    }
}

// The peers' lines up to the frame the first of them stopped at.
std::vector<racerig::HashLines> CommonLines(const std::vector<Output>& outputs)
{
    return racerig::CommonFrames(LinesOf(outputs));
}

racerig::HashLines Lines(const std::string& text)
{
    std::istringstream in(text);
    return racerig::ReadHashLines(in);
}

TEST(OnlineDeterminism, TheCheckNamesTheFirstFrameWhereAnyPeerParts)
{
    const std::string a = "0 aa\n1 bb\nblock 0 1 bb\n2 cc\n3 dd\nblock 1 3 dd\n";
    struct Case {
        const char* name;
        std::string other;
        long first;
    };
    const Case cases[] = {
        {"the same", a, -1},
        {"a frame differs", "0 aa\n1 bb\nblock 0 1 bb\n2 xx\n3 dd\nblock 1 3 dd\n", 2},
        {"only the first frame", "0 ab\n1 bb\nblock 0 1 bb\n2 cc\n3 dd\nblock 1 3 dd\n", 0},
        {"a block line differs", "0 aa\n1 bb\nblock 0 1 xx\n2 cc\n3 dd\nblock 1 3 dd\n", 1},
        {"the lines end early", "0 aa\n1 bb\nblock 0 1 bb\n", 2},
        {"other lines are passed over", "0 aa\ndelay 3.5 4\n1 bb\nblock 0 1 bb\n2 cc\n3 dd\nblock 1 3 dd\n", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(racerig::FirstDifferingFrame({Lines(a), Lines(a), Lines(c.other)}), c.first);
        EXPECT_EQ(racerig::FirstDifferingFrame({Lines(c.other), Lines(a)}), c.first);
    }
    // Frames out of order are not harness output.
    EXPECT_FALSE(Lines("0 aa\n2 bb\n").wellFormed);
    EXPECT_FALSE(Lines("0 aa\nblock 1 0 aa\n").wellFormed);
}

// racehash --compare on files as the peers wrote them: runs that reached
// the goal stop a block or two apart, and only the frames all of them have
// are compared.
TEST(OnlineDeterminism, TheCompareCommandComparesTheFramesAllPeersHave)
{
    const std::string folder = ::testing::TempDir();
    const auto file = [&folder](const std::string& name, const std::string& text) {
        const std::string path = folder + "/compare_" + std::to_string(getpid()) + "_" + name;
        std::ofstream(path) << text;
        return path;
    };
    const std::string whole = file("whole", "0 aa\n1 bb\nblock 0 1 bb\n2 cc\n3 dd\nblock 1 3 dd\n4 ee\n");
    const std::string shorter = file("shorter", "0 aa\n1 bb\nblock 0 1 bb\n2 cc\n");
    const std::string parted = file("parted", "0 aa\n1 bx\nblock 0 1 bx\n2 cc\n");
    const std::string junk = file("junk", "no hashes here\n");
    struct Case {
        const char* name;
        std::vector<std::string> files;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"one run two frames shorter", {whole, shorter}, 0, "no difference"},
        {"the shorter first", {shorter, whole, whole}, 0, "no difference"},
        {"a difference inside the common frames", {whole, parted}, 1, "first difference at frame 1"},
        {"not racehash output", {whole, junk}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string command = "'" + std::string(QUORVANE_RACEHASH) + "' --compare";
        for (const std::string& f : c.files)
            command += " '" + f + "'";
        const racerig::ProcessOutput out = racerig::RunCommand(command + " 2>/dev/null");
        ASSERT_TRUE(WIFEXITED(out.status));
        EXPECT_EQ(WEXITSTATUS(out.status), c.status) << out.text;
        EXPECT_NE(out.text.find(c.says), std::string::npos) << out.text;
    }
}

// Far more frames than the stage takes: the race runs to its goal.
constexpr int kToTheGoal = 20000;

TEST(OnlineDeterminism, TwoPeersAtTwoWindowSizesHashEveryFrameAlikeToTheGoal)
{
    const auto outputs = Match({{"host", "1024x768", ""}, {"guest", "640x480", ""}}, 5, kToTheGoal, 4);
    ExpectWholeRaces(outputs, 0, 4);
    EXPECT_EQ(racerig::FirstDifferingFrame(CommonLines(outputs)), -1);
}

TEST(OnlineDeterminism, FourPeersAtMixedSizesHashEveryFrameAndBlockAlikeToTheGoal)
{
    const auto outputs = Match({{"host", "800x600", "--block-hashes"},
                                {"guest", "640x480", "--block-hashes"},
                                {"guest", "1024x768", "--block-hashes"},
                                {"guest", "1280x960", "--block-hashes"}},
                               0, kToTheGoal, 3);
    ExpectWholeRaces(outputs, 0, 3);
    EXPECT_EQ(racerig::FirstDifferingFrame(CommonLines(outputs)), -1);
    for (const Output& o : outputs)
        EXPECT_EQ(o.lines.blocks.size(), o.lines.frames.size() / 3);
}

// One guest of four hangs after frame 300 as a stuck game would: it sends
// no more input, or it stops reading too. The host drops it at its wait's
// limit, and the two healthy guests, who wait longer than the host, race
// on with the host to the goal, alike, and on the frames the hung one ran
// alike with it as well.
TEST(OnlineDeterminism, AHungGuestIsDroppedAndTheOthersRaceOnToTheGoal)
{
    constexpr int kHangsAfter = 300;
    for (const std::string how : {"input", "reading"}) {
        SCOPED_TRACE(how);
        // The host's wait about a second; the hung game gives up after 20 s.
        const std::string wait = "--block-wait 10000";
        const auto outputs =
            Match({{"host", "640x480", wait},
                   {"guest", "640x480", wait},
                   {"guest", "800x600", wait},
                   {"guest", "640x480", wait + " --timeout 20 --stall " + std::to_string(kHangsAfter) + ":" + how}},
                  5, kToTheGoal, 4);
        const std::vector<Output> healthy(outputs.begin(), outputs.begin() + 3);
        ExpectWholeRaces(healthy, 0, 4);
        EXPECT_EQ(racerig::FirstDifferingFrame(CommonLines(healthy)), -1);
        const Output& hung = outputs[3];
        EXPECT_EQ(hung.status, 0);
        EXPECT_EQ(hung.lines.frames.size(), static_cast<std::size_t>(kHangsAfter + 1));
        EXPECT_EQ(racerig::FirstDifferingFrame(CommonLines(outputs)), -1);
    }
}

TEST(OnlineDeterminism, AStateChangeOnOneGuestIsNamedAtItsFrame)
{
    constexpr int kFrames = 600;
    constexpr int kAt = 347;
    const auto outputs = Match({{"host", "640x480", "--block-hashes"},
                                {"guest", "1024x768", "--block-hashes --perturb-state " + std::to_string(kAt)}},
                               0, kFrames, 5);
    ExpectWholeRaces(outputs, kFrames, 5);
    EXPECT_EQ(racerig::FirstDifferingFrame(LinesOf(outputs)), kAt);
}

// A host whose member table comes 300 ms after its join reply (a loaded
// machine, a slow line): the harness's guest is in once the table names
// the host, and waits on for the race (which this host never starts)
// instead of taking the host for gone.
TEST(OnlineDeterminism, AGuestTakesAMemberTableThatComesWellAfterTheJoinReply)
{
    const int first = FirstMachine();
    in_addr own{};
    ASSERT_EQ(inet_pton(AF_INET, Machine(first).c_str(), &own), 1);
    static int context = 0;
    CPeerTransport host;
    host.Configure(&context, "ZRK", "ZRK", "ZRK");
    host.SetLocalAddress(own.s_addr);
    qentest::RecordingSession session;
    std::atomic<bool> replied{false};
    session.onJoin = [&replied](CNetPeer* peer) {
        JoinReply reply{};
        reply.slot = 1;
        reply.rows[0] = {0, 3, 0, RACER_HUMAN, 0};
        reply.rows[1] = {1, 1, 1, RACER_HUMAN, 0};
        reply.rows[2] = {2, 0, 0, RACER_ABSENT, 0};
        reply.rows[3] = {3, 0, 0, RACER_ABSENT, 0};
        reply.version = kJoinReplyVersion;
        std::uint8_t body[kJoinReplySize];
        EncodeJoinReply(reply, body);
        peer->Send(PEER_JOIN_ACCEPT, kPeerMessageType, body, sizeof body);
        replied = true;
    };
    ASSERT_TRUE(qentest::Host(host, session));
    const std::uint16_t port = host.GetListenPort();
    std::thread table([&] {
        if (!qentest::WaitUntil([&] { return replied.load(); }, std::chrono::seconds(30)))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        MemberTable members{};
        members.inUse[0] = members.inUse[1] = 1;
        std::snprintf(members.names[0], sizeof members.names[0], "%s", "Host");
        members.keyResponse = 4;
        std::uint8_t body[kMemberTableSize];
        EncodeMemberTable(members, body);
        host.SendToAll(PEER_MEMBERS, kPeerMessageType, body, sizeof body);
    });
    const Output out = RaceHash("--online guest --frames 10 --timeout 4 --address " + Machine(first + 1) +
                                " --host-address " + Machine(first) + " --port " + std::to_string(port) + " 2>&1");
    table.join();
    host.Teardown();
    EXPECT_TRUE(replied.load());
    EXPECT_NE(out.status, 0);
    EXPECT_EQ(out.text.find("the match ended before"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("no online race within 4 s"), std::string::npos) << out.text;
}

TEST(OnlineDeterminism, AGuestWithNoHostSaysWhyAndFails)
{
    const int first = FirstMachine();
    const std::uint16_t port = racerig::FreePort(Machine(first));
    const Output out = RaceHash("--online guest --frames 10 --timeout 5 --address " + Machine(first + 1) +
                           " --host-address " + Machine(first) + " --port " + std::to_string(port) + " 2>&1");
    EXPECT_NE(out.status, 0);
    EXPECT_NE(out.text.find("racehash: "), std::string::npos) << out.text;
    EXPECT_TRUE(out.lines.frames.empty());
}

} // namespace
