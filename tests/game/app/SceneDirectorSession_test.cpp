// Direct online play end to end: the whole game booted on the sample data
// set, frame by frame, as host against guests that are raw transports of the
// test speaking the protocol's bytes, and as guest against such a host. Each
// "machine" has its own 127.0.0.n address. Two games cannot share one
// process (their state is global), hence the raw far ends.
#include "SessionFrames.h"

#include "engine/core/AppWindow.h"
#include "engine/graphics/TextInput.h"
#include "fakes/GatewayEndpoints.h"
#include "game/app/SceneDirectorSessionTesting.h"
#include "game/base/EventQueue.h"
#include "game/base/NetState.h"
#include "game/base/PeerLink.h"
#include "game/online/PeerProtocol.h"
#include "game/scenes/RoomScene.h"
#include "game/scenes/VersusSetupScene.h"
#include "game/support/GameStateGuard.h"
#include "net/NetPeer.h"
#include "net/PeerMessage.h"
#include "net/PeerTransportTesting.h"
#include "net/UPnPClient.h"
#include "tests/net/PeerTestSession.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One number in the protocol's 32-bit form. Leave, scene and race-start bodies are built with it
// both for sending and for the expected side, so comparing a received body with it checks the
// length as well as the number.
Bytes Value(std::uint32_t v)
{
    Bytes b(kPeerValueSize);
    EncodePeerValue(v, b.data());
    return b;
}

// The entry is always encoded whole and then resized, so a smaller length cuts the encoded bytes
// at the end instead of encoding something different. With 20, the slot, the flag and a short name
// such as "Alf" are still there while the body no longer has the length of an entry.
Bytes Entry(std::uint16_t slot, std::uint16_t inUse, const char* name, std::size_t length = kPlayerEntrySize)
{
    // Zeroed first, so that no byte of the encoded entry depends on what was in memory. The tests
    // compare whole bodies byte for byte.
    PlayerEntry e{};
    e.slot = slot;
    e.inUse = inUse;
    CopyPeerName(e.name, name, kPeerNameMax);
    Bytes b(kPlayerEntrySize);
    EncodePlayerEntry(e, b.data());
    b.resize(length);
    return b;
}

// Little-endian 16-bit fields, as CharacterChoice and SetupRow are laid out.
Bytes Fields(std::initializer_list<std::uint16_t> values)
{
    Bytes b;
    for (std::uint16_t v : values) {
        // Low byte first: 5 becomes 05 00. Five values give the 10 bytes of a character choice and
        // six give 12, which is how a test makes a choice of the wrong length.
        b.push_back(static_cast<std::uint8_t>(v & 0xFF));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return b;
}

// Encodes a reply as it stands, without checking it, so that replies a guest must turn down can be
// put on the wire as well as good ones.
Bytes Reply(const JoinReply& reply)
{
    Bytes b(kJoinReplySize);
    EncodeJoinReply(reply, b.data());
    return b;
}

// The position in each list is the slot number, so {1, 0, 1, 0} with {"Boss", "", "", ""} is a
// host named Boss in slot 0 and a nameless player in slot 2. The lists are not measured against
// the table; callers pass four of each.
Bytes Members(std::initializer_list<int> inUse, std::initializer_list<const char*> names, int keyResponse)
{
    MemberTable t{};
    int i = 0;
    for (int f : inUse)
        t.inUse[i++] = static_cast<std::uint16_t>(f);
    // The names are counted from slot 0 again, not on from where the flags ended.
    i = 0;
    for (const char* n : names)
        CopyPeerName(t.names[i++], n, kPeerNameMax);
    t.keyResponse = static_cast<std::uint16_t>(keyResponse);
    Bytes b(kMemberTableSize);
    EncodeMemberTable(t, b.data());
    return b;
}

// Splits a dotted address into its four texts. The parts stay text, so a star or leading zeros
// reach the lists just as written. The argument must have exactly four parts.
IpEntry EntryOf(const std::string& dotted)
{
    IpEntry e{};
    std::size_t start = 0;
    for (int k = 0; k < 4; ++k) {
        // In the last round no dot is found and end is npos. The length passed to substr is then
        // larger than what is left, so it takes the rest of the string; the start computed from it
        // is not used any more.
        const std::size_t end = dotted.find('.', start);
        std::snprintf(e.octet[k], sizeof e.octet[k], "%s", dotted.substr(start, end - start).c_str());
        start = end + 1;
    }
    return e;
}

// One machine of the test: its own transport, every message it receives
// recorded in order.
class RawPeer final : public CPeerSession {
public:
    explicit RawPeer(int machine) { qentest::MakeMachine(m_transport, machine); }
    // The transport is stopped while this is still a whole RawPeer. Its callbacks hold this
    // pointer and reach the overrides below, which must not run on an object whose members are
    // already being destroyed.
    ~RawPeer() { m_transport.Teardown(); }
    // No copies: the transport's callbacks were given the address of this one object.
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool Join(std::uint16_t port)
    {
        return m_transport.Connect("127.0.0.1", port, PEER_KIND_STREAM, PeerSessionMessage, this, PeerSessionClosed,
                                   this);
    }
    // Port 0 lets the system pick a free one, so tests do not fight over a fixed number; the real
    // port is read back after listening has begun. A return of 0 means the listener could not be
    // set up.
    std::uint16_t Host()
    {
        if (!m_transport.ConfigureListener(0, PeerSessionAccepted, this, PeerSessionMessage, this, PeerSessionClosed,
                                           this) ||
            !m_transport.Listen())
            return 0;
        return m_transport.GetListenPort();
    }
    // As a guest this peer has one connection, so the message reaches the host alone; as a raw
    // host it reaches every guest connected to it.
    void Send(std::uint16_t command, const Bytes& body)
    {
        m_transport.SendToAll(command, kPeerMessageType, body.data(), body.size());
    }
    // As if this machine's process died.
    void Die() { ResetPeerConnections(m_transport); }
    // Ends the connections from this side while the machine itself lives on, in contrast to Die.
    void Hang() { m_transport.CloseAll(); }

    // Returns a copy, so the caller's list does not grow while more messages come in. Tests poll
    // it through Count until the awaited number is there.
    std::vector<Bytes> Bodies(std::uint16_t command) { return m_log.Bodies(command); }
    std::size_t Count(std::uint16_t command) { return Bodies(command).size(); }
    // The i-th body of a command, or none yet (so a late message fails the
    // comparison instead of reading past the list).
    Bytes At(std::uint16_t command, std::size_t i)
    {
        const std::vector<Bytes> all = Bodies(command);
        return i < all.size() ? all[i] : Bytes{};
    }
    // A counter and not a flag, so a test can tell one loss from two. It is raised from the
    // transport's callback, hence the lock.
    int Lost()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lost;
    }

    // The host's admission; without one every guest is taken.
    void SetOnJoin(std::function<int(CNetPeer*)> onJoin)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_onJoin = std::move(onJoin);
    }
    // The slot whose race-start message this machine answers the host's with.
    std::atomic<int> raceReadySlot{-1};
    CPeerTransport& Transport() { return m_transport; }

    int OnJoinRequest(CNetPeer* peer) override
    {
        // The function is copied under the lock and called after the lock is released. The
        // admission functions of the tests send through the transport, and holding this mutex
        // meanwhile would nest it with whatever locks sending takes. The copy also stays valid if
        // SetOnJoin puts in another function during the call.
        std::function<int(CNetPeer*)> onJoin;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            onJoin = m_onJoin;
        }
        // 1 admits the guest.
        return onJoin ? onJoin(peer) : 1;
    }
    int OnPeerMessage(CNetPeer* /*peer*/, const std::uint8_t* body, int command, int bodyLength) override
    {
        m_log.Add(command, body, bodyLength);
        // Answered straight from the callback, so a test that is busy running frames need not look
        // out for the host's race start. With the slot left at -1 the peer only records the
        // message.
        if (command == PEER_RACE_READY && raceReadySlot >= 0)
            Send(PEER_RACE_READY, Value(static_cast<std::uint32_t>(raceReadySlot.load())));
        return 1;
    }
    int OnPeerLost(CNetPeer* /*peer*/) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_lost;
        return 1;
    }

private:
    std::mutex m_mutex;
    std::function<int(CNetPeer*)> m_onJoin;
    boottest::PeerMessageLog m_log;
    int m_lost = 0;
    CPeerTransport m_transport; // last: torn down first
};

// Fixture for all matches. The one real game runs in the test's own thread through Frame, while
// the raw ends work beside it on their transports' threads. What the network side changes is
// therefore read through Locked or under g_NetLock, and effects are awaited with FramesUntil
// instead of being checked right after a send.
class SessionTest : public boottest::FramedGame {
protected:
    void SetUp() override
    {
        GameBoot::SetUp();
        // A sanitizer's helper thread comes with the process's first one.
        m_threadsBefore = qentest::ThreadBaseline();
        StartOnline();
        // A fatal failure inside StartOnline leaves only that function. Without this check the
        // lines below would go on with a game that did not come up.
        if (HasFatalFailure())
            return;
        ConfigBlock* config = Director()->GetSaveData()->GetConfig();
        // Fixed values the tests look for again: this name in slot 0 and the 5 in the member
        // tables sent to the guests.
        std::snprintf(config->playerId, sizeof config->playerId, "%s", "Hoster");
        config->keyResponse = 5;
        config->upnp = 0;
    }
    // The order matters. The game ends first, while its far ends still exist; then the raw peers
    // go, because their transports have threads too; only then can the thread count come back to
    // where it was. The boot is undone last.
    void TearDown() override
    {
        EndGame();
        EXPECT_TRUE(m_boxes.empty()) << (m_boxes.empty() ? "" : m_boxes.front());
        peers.clear();
        host.reset();
        SetSessionLocalAddressForTesting(0);
        // Threads may take a moment to go after they were told to stop, so the count is awaited
        // for up to 20 seconds before it counts as a failure.
        EXPECT_TRUE(qentest::ThreadsBackTo(m_threadsBefore, std::chrono::seconds(20)))
            << "every thread of the match was joined";
        GameBoot::TearDown();
    }

    CRacer& Racer(int slot) { return *Director()->GetRacer(slot); }

    // A few frames for what must not happen.
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    // Counts the players including the host itself: 1 right after hosting and 4 when the room is
    // full. The session's own PeerCount counts connections and is therefore one lower on the host.
    int PeerCount()
    {
        return Locked<int>([] { return g_PeerCount; });
    }
    int InUse(int slot)
    {
        return Locked<int>([slot] { return g_SlotInUse[slot]; });
    }
    std::string Name(int slot)
    {
        // The text is copied into a string before Locked returns, so the caller never reads the
        // shared name table itself.
        return Locked<std::string>([slot] { return std::string(g_PlayerNames[slot]); });
    }
    bool InSession()
    {
        return Locked<bool>([] { return g_Session != nullptr; });
    }

    // This game hosts in the room, on 127.0.0.1 and a free port.
    std::uint16_t StartHost()
    {
        SetSessionLocalAddressForTesting(qentest::LoopbackMachine(1));
        // 0 asks for a free port. The number really in use is returned at the end and handed to
        // the guests.
        Director()->GetSaveData()->GetConfig()->ownPort = 0;
        // Entering the room with no session resets it to its menu, and
        // hosting is chosen there.
        Director()->ChangeScene(SCENE_ROOM);
        // The role is set before the event is handled, since the same event starts a host or a
        // guest. A host's event carries no address; compare StartGuest. The event takes effect in
        // the frame that follows.
        g_IsHost = 1;
        g_EventQueue->Post(EVENT_START_SESSION, 0);
        Frame();
        // 0 when no session came up, which the tests check with ASSERT_NE before any guest tries
        // to join.
        return Locked<std::uint16_t>([] { return g_Session != nullptr ? g_Session->GetListenPort() : 0; });
    }
    // A guest on machine n, joined (or refused: the refusal arrives instead).
    RawPeer& Guest(int machine, std::uint16_t port)
    {
        // Held by pointer, so the references handed to the tests stay valid when the vector grows
        // with the next guest.
        peers.push_back(std::make_unique<RawPeer>(machine));
        RawPeer& guest = *peers.back();
        EXPECT_TRUE(guest.Join(port)) << "machine " << machine;
        // An admitted guest is sent its reply first and the member table after it, so once the
        // table is there the reply can be read without another wait. A refused guest gets neither,
        // and the refusal ends the wait.
        EXPECT_TRUE(FramesUntil([&] { return guest.Count(PEER_MEMBERS) > 0 || guest.Count(PEER_REFUSE) > 0; }))
            << "machine " << machine;
        return guest;
    }
    // The slot from the first join reply, or -1 when none came or it does not parse. -1 is never a
    // real slot, so a comparison with the expected slot fails cleanly.
    int SlotOf(RawPeer& guest)
    {
        const std::vector<Bytes> replies = guest.Bodies(PEER_JOIN_ACCEPT);
        JoinReply reply{};
        return !replies.empty() && ParseJoinReply(replies[0].data(), replies[0].size(), &reply) ? reply.slot : -1;
    }
    // A guest in its slot with its name told to everyone.
    RawPeer& Player(int machine, std::uint16_t port, const char* name)
    {
        RawPeer& guest = Guest(machine, port);
        const int slot = SlotOf(guest);
        // Slot 0 is the host's; a joined guest has 1 to 3, and -1 would mean it was not admitted.
        EXPECT_GT(slot, 0);
        const Bytes entry = Entry(static_cast<std::uint16_t>(slot), 1, name);
        guest.Send(PEER_PLAYER, entry);
        // Taken by the host and relayed back to the guest itself.
        EXPECT_TRUE(FramesUntil([&] {
            const std::vector<Bytes> heard = guest.Bodies(PEER_PLAYER);
            // Both halves are needed. The name shows that the host stored the entry, and the
            // relayed copy shows that the guest's own connection has caught up, so counts taken
            // afterwards do not shift because of this entry.
            return Name(slot) == name && std::find(heard.begin(), heard.end(), entry) != heard.end();
        }));
        return guest;
    }

    // This game as the guest of a raw host on 127.0.0.2.
    void StartGuest(std::uint16_t port)
    {
        SetSessionLocalAddressForTesting(qentest::LoopbackMachine(1));
        // The address in the event has no port. The guest knocks at the port from its own
        // configuration, so the raw host's port is put there.
        Director()->GetSaveData()->GetConfig()->ownPort = port;
        std::snprintf(Director()->GetSaveData()->GetConfig()->playerId, kIdTextSize, "%s", "Guesty");
        g_IsHost = 0;
        Director()->ChangeScene(SCENE_ROOM);
        // The host's address goes along as the event's pointer; with this a guest is started by
        // the same event as a host.
        g_EventQueue->PostPointer(EVENT_START_SESSION, CopyEventText("127.0.0.2"));
        Frame();
    }
    // The raw host admits with this reply and member table.
    void AdmitWith(const Bytes& reply, const Bytes& members)
    {
        // Reply and table are captured by value, because the function runs when the guest knocks,
        // long after the temporaries passed to AdmitWith are gone. The reply must go out before
        // the table, as the guest learns its slot from it.
        host->SetOnJoin([this, reply, members](CNetPeer* peer) {
            peer->Send(PEER_JOIN_ACCEPT, kPeerMessageType, reply.data(), reply.size());
            if (!members.empty())
                host->Transport().SendToAll(PEER_MEMBERS, kPeerMessageType, members.data(), members.size());
            return 1;
        });
    }
    // A reply the guest accepts, from which the refused ones are made by changing one thing. Each
    // row is slot, character, colour, control and ready. The guest gets slot 2, although row 2
    // says absent: making its own racer human is the guest's own work, and a test checks that.
    static JoinReply GuestReply()
    {
        JoinReply r{};
        r.slot = 2;
        r.rows[0] = {0, 3, 0, RACER_HUMAN, 0};
        r.rows[1] = {1, 1, 0, RACER_COMPUTER, 1};
        r.rows[2] = {2, 0, 0, RACER_ABSENT, 0};
        r.rows[3] = {3, 0, 0, RACER_ABSENT, 0};
        r.version = kJoinReplyVersion;
        return r;
    }

    gametest::GameStateGuard state;
    // Set only in the tests where this game is the guest. TearDown resets it after the game has
    // ended.
    std::unique_ptr<RawPeer> host;
    std::vector<std::unique_ptr<RawPeer>> peers;
};

// Walks one hosted match from its first guest to the program's end: slots 1 to 3 are filled, a
// further machine is turned away, a slot is freed and given out again. The later steps build on
// who holds which slot, so their order cannot be changed freely.
TEST_F(SessionTest, TheHostTakesThreeGuestsRefusesTheFifthMachineAndTellsEveryoneWhoIsWhere)
{
    const std::uint16_t port = StartHost();
    ASSERT_NE(port, 0);
    EXPECT_EQ(PeerCount(), 1);
    EXPECT_EQ(Name(0), "Hoster");

    RawPeer& a = Guest(2, port);
    ASSERT_EQ(a.Count(PEER_JOIN_ACCEPT), 1u);
    JoinReply reply{};
    const Bytes replyBody = a.At(PEER_JOIN_ACCEPT, 0);
    ASSERT_TRUE(ParseJoinReply(replyBody.data(), replyBody.size(), &reply));
    EXPECT_EQ(reply.slot, 1);
    EXPECT_EQ(reply.lobbyFlag, 0);
    EXPECT_EQ(reply.rows[0].control, RACER_HUMAN);
    EXPECT_EQ(reply.rows[1].control, RACER_HUMAN) << "the new guest's racer was made human first";
    EXPECT_EQ(reply.rows[2].control, RACER_ABSENT);
    // Slot 1 is already in use here but has no name: the name arrives only with the entry the
    // guest sends after it was admitted.
    EXPECT_EQ(a.At(PEER_MEMBERS, 0), Members({1, 1, 0, 0}, {"Hoster", "", "", ""}, 5));

    // The guest's entry is stored and relayed, to the guest as well.
    a.Send(PEER_PLAYER, Entry(1, 1, "Alice"));
    ASSERT_TRUE(FramesUntil([&] { return a.Count(PEER_PLAYER) == 1; }));
    EXPECT_EQ(a.At(PEER_PLAYER, 0), Entry(1, 1, "Alice"));
    EXPECT_EQ(Name(1), "Alice");

    RawPeer& b = Guest(3, port);
    EXPECT_EQ(SlotOf(b), 2);
    EXPECT_EQ(b.At(PEER_MEMBERS, 0), Members({1, 1, 1, 0}, {"Hoster", "Alice", "", ""}, 5));
    ASSERT_TRUE(FramesUntil([&] { return a.Count(PEER_MEMBERS) == 2; })) << "every guest hears of each admission";
    RawPeer& c = Guest(4, port);
    EXPECT_EQ(SlotOf(c), 3);
    EXPECT_EQ(PeerCount(), 4);

    RawPeer& d = Guest(5, port);
    EXPECT_EQ(d.Count(PEER_REFUSE), 1u);
    EXPECT_EQ(d.Count(PEER_JOIN_ACCEPT), 0u);
    EXPECT_TRUE(FramesUntil([&] { return d.Lost() == 1; })) << "the refused connection is closed";
    EXPECT_EQ(PeerCount(), 4);

    // The second guest leaves: everyone hears it, the slot is free, its
    // racer leaves the room.
    b.Send(PEER_LEAVE, Value(2));
    // The four conditions are awaited together because each comes on its own way: three
    // connections carry the relayed leave, and the racer is taken out by the game's frames.
    ASSERT_TRUE(FramesUntil([&] {
        return a.Count(PEER_LEAVE) == 1 && b.Count(PEER_LEAVE) == 1 && c.Count(PEER_LEAVE) == 1 &&
               Racer(2).GetControlState() == RACER_ABSENT;
    }));
    EXPECT_EQ(a.At(PEER_LEAVE, 0), Value(2));
    EXPECT_EQ(b.Count(PEER_LEAVE), 1u) << "relayed to its sender as well";
    EXPECT_EQ(PeerCount(), 3);
    EXPECT_EQ(InUse(2), 0);
    EXPECT_TRUE(FramesUntil([&] { return b.Lost() == 1; })) << "the host closed the departed guest's connection";

    // The next guest gets the lowest free slot, with slot 3 still taken.
    RawPeer& e = Guest(6, port);
    EXPECT_EQ(SlotOf(e), 2);
    EXPECT_EQ(PeerCount(), 4);
    // The one who left drops its end as well: that frees nobody's slot.
    b.Hang();
    // Three connections are left, those of a, c and e. The host has none to itself, so this is 3
    // while g_PeerCount is 4.
    ASSERT_TRUE(FramesUntil([&] { return Locked<bool>([] { return g_Session->PeerCount() == 3; }); }));
    Frames(5);
    // Slot 2 belongs to e by now. If the late end of b's connection were still tied to that slot,
    // e would be thrown out here and a would hear a second leave.
    EXPECT_EQ(InUse(2), 1);
    EXPECT_EQ(PeerCount(), 4);
    EXPECT_EQ(a.Count(PEER_LEAVE), 1u);

    // At the program's end the host says it leaves, then its connections close.
    EndGame();
    for (RawPeer* guest : {&a, &c, &e}) {
        // Waits without running frames, since there is no game left to run them.
        EXPECT_TRUE(qentest::WaitUntil([&] { return guest->Lost() == 1; }));
        ASSERT_FALSE(guest->Bodies(PEER_LEAVE).empty());
        EXPECT_EQ(guest->Bodies(PEER_LEAVE).back(), Value(0));
    }
}

// Runs one session through several list settings with a new guest for each. A refusal by address
// must look to the guest like any other: one refuse message and no join reply.
TEST_F(SessionTest, TheAllowAndDenyListsDecideWhoMayJoin)
{
    const std::uint16_t port = StartHost();
    ASSERT_NE(port, 0);
    struct Case {
        const char* what;
        std::vector<const char*> allow;
        std::vector<const char*> deny;
        bool admitted;
    };
    // The knocking machine is always 127.0.0.2. A star stands for any value of its part, 002
    // equals 2, and one matching entry of a list is enough, as the second allow entry shows. When
    // both lists match, the deny list wins.
    const Case cases[] = {
        {"no lists", {}, {}, true},
        {"on the deny list", {}, {"127.0.0.2"}, false},
        {"on the deny list with leading zeros", {}, {"127.000.000.002"}, false},
        {"outside the allow list", {"127.0.0.3"}, {}, false},
        {"on the allow list", {"10.0.0.1", "127.0.0.*"}, {}, true},
        {"on both lists", {"127.0.0.*"}, {"*.*.*.2"}, false},
    };
    for (const Case& c : cases) {
        CSaveData::AddressLists lists;
        for (const char* a : c.allow)
            lists.allow.push_back(EntryOf(a));
        for (const char* d : c.deny)
            lists.deny.push_back(EntryOf(d));
        {
            // The session is running and admissions read these lists, so they are swapped under
            // the network lock.
            const qplat::CriticalSectionLock lock(g_NetLock);
            ASSERT_TRUE(Director()->GetSaveData()->RestoreAddressLists(lists));
        }
        // Every case from the machine whose address ends in 2.
        RawPeer guest(2);
        ASSERT_TRUE(guest.Join(port)) << c.what;
        ASSERT_TRUE(FramesUntil([&] { return guest.Count(PEER_MEMBERS) > 0 || guest.Count(PEER_REFUSE) > 0; }))
            << c.what;
        EXPECT_EQ(guest.Count(PEER_JOIN_ACCEPT), c.admitted ? 1u : 0u) << c.what;
        EXPECT_EQ(guest.Count(PEER_REFUSE), c.admitted ? 0u : 1u) << c.what;
        EXPECT_EQ(PeerCount(), c.admitted ? 2 : 1) << c.what;
        guest.Hang();
        // The slot must be free again before the next case, or its count of 1 or 2 would include
        // this guest. For a refused guest the condition already holds.
        ASSERT_TRUE(FramesUntil([&] { return PeerCount() == 1; })) << c.what;
    }
    const qplat::CriticalSectionLock lock(g_NetLock);
    Director()->GetSaveData()->RestoreAddressLists({});
}

// Alice holds slot 1 and Bob slot 2. Alice sends a row of messages that are for another slot, of a
// wrong length, or not a guest's to send; afterwards nothing may have changed for Bob or for the
// host.
TEST_F(SessionTest, OnTheHostAGuestSpeaksOnlyForItsOwnSlotAndNeverForTheHost)
{
    const std::uint16_t port = StartHost();
    RawPeer& a = Player(2, port, "Alice");
    RawPeer& b = Player(3, port, "Bob");
    // Bob has already heard entries by now, so the later check is against this number and not
    // against zero.
    const std::size_t bPlayers = b.Count(PEER_PLAYER);
    struct Case {
        const char* what;
        std::uint16_t command;
        Bytes body;
    };
    // Two of these name Alice's own slot and are wrong only in length: the leave has one byte too
    // many and the race start one too few. They show that the length is checked as well as the
    // slot.
    const Case cases[] = {
        {"the host's leave", PEER_LEAVE, Value(0)},
        {"another guest's leave", PEER_LEAVE, Value(2)},
        {"a leave of 5 bytes", PEER_LEAVE, {1, 0, 0, 0, 0}},
        {"another guest's race start", PEER_RACE_READY, Value(2)},
        {"a race start of 3 bytes", PEER_RACE_READY, {1, 0, 0}},
        {"another guest's result", PEER_RESULT_DONE, Value(2)},
        {"another guest's entry", PEER_PLAYER, Entry(2, 1, "Mallory")},
        {"its own slot given up", PEER_PLAYER, Entry(1, 0, "Alice")},
        {"a scene change", PEER_SCENE, Value(SCENE_TITLE)},
        {"a member table", PEER_MEMBERS, Members({1, 0, 0, 0}, {"x", "", "", ""}, 3)},
        {"a join reply", PEER_JOIN_ACCEPT, Reply(GuestReply())},
        {"a refusal", PEER_REFUSE, {}},
        {"a frame record", PEER_FRAME, {1, 2, 3, 4, 16, 5}},
        {"another guest's input", PEER_INPUT, {2, 0, 0xFF}},
        {"a stage choice", PEER_STAGE, {3}},
        {"a lobby state", PEER_LOBBY_STATE, Value(54)},
        {"an unknown command", 500, Value(1)},
    };
    for (const Case& c : cases)
        a.Send(c.command, c.body);
    // Messages of one connection are handled in order: once this one took
    // effect, every one before it was handled.
    a.Send(PEER_RACE_READY, Value(1));
    ASSERT_TRUE(FramesUntil([this] { return Locked<int>([] { return g_RaceStartReady[1]; }) == 1; }));
    Frames(5);

    EXPECT_EQ(Scene(), SCENE_ROOM);
    EXPECT_TRUE(InSession());
    EXPECT_EQ(PeerCount(), 3);
    EXPECT_EQ(InUse(1), 1);
    EXPECT_EQ(InUse(2), 1);
    EXPECT_EQ(Name(2), "Bob");
    // One sum for three flags of Bob's slot: race start, result and input. Each would have been
    // set by one of the refused messages.
    EXPECT_EQ(Locked<int>([] { return g_RaceStartReady[2] + g_SlotDone[2] + g_NetInputArrived[2]; }), 0);
    EXPECT_EQ(b.Count(PEER_STAGE), 0u);
    EXPECT_EQ(b.Count(PEER_LEAVE), 0u);
    EXPECT_EQ(b.Count(PEER_PLAYER), bPlayers) << "nothing refused was relayed";
    EXPECT_EQ(Racer(2).GetControlState(), RACER_HUMAN);
}

// The wrong length does not stop the entry from being used: the host stores the name, passes the
// 20 bytes on unchanged and only then refuses the sender. The wait is for the refusal, the last of
// these steps, so the name can be checked right after it.
TEST_F(SessionTest, AnEntryOfTheWrongLengthIsStoredAndRelayedThenItsSenderRefused)
{
    const std::uint16_t port = StartHost();
    RawPeer& a = Guest(2, port);
    RawPeer& b = Guest(3, port);
    a.Send(PEER_PLAYER, Entry(1, 1, "Alf", 20));
    ASSERT_TRUE(FramesUntil([&] { return a.Count(PEER_REFUSE) == 1; }));
    EXPECT_EQ(Name(1), "Alf");
    // Bob's copy travels on a connection of its own and may come later than the refusal to the
    // sender.
    ASSERT_TRUE(FramesUntil([&] { return b.Count(PEER_PLAYER) == 1; }));
    EXPECT_EQ(b.At(PEER_PLAYER, 0), Entry(1, 1, "Alf", 20)) << "relayed as it came";
    EXPECT_EQ(a.Count(PEER_PLAYER), 1u);
    EXPECT_EQ(b.Count(PEER_REFUSE), 0u);
}

// One watcher stays for the whole test while a new guest in slot 2 is cut off in each scene. In
// the select and the setup its racer goes absent; in the result and the race it stays human. In
// the race its input also counts as arrived, so that the others do not wait for it.
TEST_F(SessionTest, AGuestLostInEachSceneOfTheMatchIsTakenOutAsThatSceneNeeds)
{
    const std::uint16_t port = StartHost();
    RawPeer& watcher = Player(2, port, "Wat");
    watcher.raceReadySlot = 1;
    struct Case {
        int scene;
        bool becomesAbsent; // else its racer stays as it was
        bool countsAsArrived;
    };
    const Case cases[] = {
        {SCENE_CHAR_SELECT_ONLINE, true, false},
        {SCENE_VERSUS_SETUP, true, false},
        {SCENE_RESULT, false, false},
        {SCENE_ONLINE_RACE, false, true},
    };
    int machine = 3;
    for (const Case& c : cases) {
        // Only the room admits players, so each case starts there and moves to its scene after the
        // guest has joined.
        Director()->ChangeScene(SCENE_ROOM);
        Frame();
        RawPeer lost(machine++);
        lost.raceReadySlot = 2;
        ASSERT_TRUE(lost.Join(port));
        ASSERT_TRUE(FramesUntil([&] { return lost.Count(PEER_MEMBERS) > 0; })) << c.scene;
        ASSERT_EQ(SlotOf(lost), 2) << c.scene;
        Director()->ChangeScene(c.scene);
        Frame();
        ASSERT_EQ(Scene(), c.scene);
        {
            const qplat::CriticalSectionLock lock(g_NetLock);
            // Known starting values: input missing and racer human. What is found after the loss
            // can then only come from the loss.
            g_NetInputArrived[2] = 0;
        }
        Racer(2).SetControlState(RACER_HUMAN);
        const std::size_t leavesBefore = watcher.Count(PEER_LEAVE);

        // The watcher sends no input of its own: in a race that the frames
        // reach (a slow machine notices the loss later) its input counts as
        // come, so only the lost guest is late.
        const auto watcherOnTime = [] {
            const qplat::CriticalSectionLock lock(g_NetLock);
            g_NetInputArrived[1] = 1;
        };
        lost.Die();
        ASSERT_TRUE(FramesUntil([&] {
            watcherOnTime();
            return watcher.Count(PEER_LEAVE) == leavesBefore + 1;
        })) << c.scene;
        // The leave can reach the watcher before the game's own frame has dealt with the racer, so
        // a few more frames run before the state is checked.
        for (int i = 0; i < 3; ++i) {
            watcherOnTime();
            Frame();
        }
        EXPECT_EQ(watcher.Bodies(PEER_LEAVE).back(), Value(2)) << c.scene;
        EXPECT_EQ(InUse(2), 0) << c.scene;
        EXPECT_EQ(PeerCount(), 2) << c.scene;
        EXPECT_EQ(Racer(2).GetControlState(), c.becomesAbsent ? RACER_ABSENT : RACER_HUMAN) << c.scene;
        EXPECT_EQ(Locked<int>([] { return g_NetInputArrived[2]; }), c.countsAsArrived ? 1 : 0) << c.scene;
    }
}

TEST_F(SessionTest, ChoicesOfTheSelectAndTheSetupAreTakenInTheirSceneAndRelayedWhenTaken)
{
    const std::uint16_t port = StartHost();
    RawPeer& a = Player(2, port, "Alice");
    RawPeer& b = Player(3, port, "Bob");
    Director()->ChangeScene(SCENE_CHAR_SELECT_ONLINE);
    Frame();
    // Kept for comparison, because a refused choice below tries to change Bob's racer.
    const int bobsCharacter = Racer(2).GetCharacter();

    // Slot, character, colour, control, ready: each a little-endian u16.
    const Bytes choice = {0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00};
    a.Send(PEER_CHARACTER, choice);
    ASSERT_TRUE(FramesUntil([&] { return b.Count(PEER_CHARACTER) == 1; }));
    EXPECT_EQ(b.At(PEER_CHARACTER, 0), choice);
    EXPECT_EQ(Racer(1).GetCharacter(), 2);
    EXPECT_EQ(Racer(1).GetReady(), 1);
    EXPECT_TRUE(FramesUntil([&] { return a.Count(PEER_CHARACTER) == 1; })) << "back to its sender as well";

    // Three refused choices and then a good one, all from Alice. The host must end with character
    // 4 for slot 1, and Bob must have heard two choices in all: the first one and this last one.
    a.Send(PEER_CHARACTER, Fields({2, 3, 0, 0, 0}));   // Bob's slot
    a.Send(PEER_CHARACTER, Fields({1, 7, 0, 0, 0}));   // no such character
    a.Send(PEER_CHARACTER, Fields({1, 4, 0, 0, 0, 0})); // 12 bytes
    a.Send(PEER_CHARACTER, Fields({1, 4, 0, 0, 0}));
    // The refused ones came first on the same connection, so once the good
    // one is relayed they were all handled.
    ASSERT_TRUE(FramesUntil([&] { return Racer(1).GetCharacter() == 4 && b.Count(PEER_CHARACTER) >= 2; }));
    Frames(3);
    EXPECT_EQ(Racer(2).GetCharacter(), bobsCharacter);
    EXPECT_EQ(b.Count(PEER_CHARACTER), 2u) << "only what was taken goes on";

    Director()->ChangeScene(SCENE_VERSUS_SETUP);
    Frame();
    CVersusSetupScene* setup = Director()->GetSceneSet()->GetVersusSetupScene();
    a.Send(PEER_CHARACTER, Fields({1, 1, 0, 0, 0})); // not in the setup
    a.Send(PEER_SETUP_ROW, Fields({2, 5, 0, 0}));    // Bob's row
    a.Send(PEER_SETUP_ROW, Fields({1, 5, 0, RACER_ABSENT})); // its own racer taken out
    // The stage is the host's choice alone: a guest's, even a good one,
    // changes nothing and goes nowhere.
    testing::internal::CaptureStderr();
    a.Send(PEER_STAGE, {3});
    a.Send(PEER_STAGE, {9});
    // Slot, speed level, computer level, control.
    const Bytes row = {0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
    a.Send(PEER_SETUP_ROW, row);
    ASSERT_TRUE(FramesUntil([&] { return b.Count(PEER_SETUP_ROW) == 1; }));
    Frames(3);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("stage"), std::string::npos) << log;
    EXPECT_NE(log.find("slot 1"), std::string::npos) << log;
    EXPECT_EQ(setup->GetSpeedLevel(1), 4);
    // Bob's level stays 0, so the row with level 5 that Alice sent for his slot was not taken.
    EXPECT_EQ(setup->GetSpeedLevel(2), 0);
    EXPECT_EQ(setup->GetStage(), 0);
    EXPECT_EQ(Racer(1).GetControlState(), RACER_HUMAN);
    EXPECT_EQ(Racer(1).GetCharacter(), 4);
    EXPECT_EQ(b.Count(PEER_SETUP_ROW), 1u);
    EXPECT_EQ(b.At(PEER_SETUP_ROW, 0), row);
    EXPECT_EQ(b.Count(PEER_STAGE), 0u);
    EXPECT_EQ(a.Count(PEER_STAGE), 0u);
    EXPECT_EQ(b.Count(PEER_CHARACTER), 2u);
}

// Follows a guest through a whole match: it takes its slot and the racers from the reply, the
// names and the block length from the table, then goes where the host sends it until the host's
// leave brings it back to the room.
TEST_F(SessionTest, AGuestJoinsTakesTheHostsTableAndFollowsItUntilTheHostLeaves)
{
    host = std::make_unique<RawPeer>(2);
    const std::uint16_t port = host->Host();
    ASSERT_NE(port, 0);
    AdmitWith(Reply(GuestReply()), Members({1, 0, 1, 0}, {"Boss", "", "", ""}, 4));
    StartGuest(port);
    ASSERT_TRUE(FramesUntil([&] { return host->Count(PEER_PLAYER) == 1; }));
    EXPECT_EQ(host->Bodies(PEER_PLAYER)[0], Entry(2, 1, "Guesty"));
    EXPECT_EQ(Locked<int>([] { return g_LocalPlayerIndex; }), 2);
    EXPECT_EQ(PeerCount(), 2);
    EXPECT_EQ(Name(0), "Boss");
    // The table had no name for slot 2. The guest puts its own there and tells the host the same
    // in its entry.
    EXPECT_EQ(Name(2), "Guesty");
    EXPECT_EQ(Locked<int>([] { return g_KeyResponse; }), 4);
    EXPECT_EQ(Racer(0).GetCharacter(), 3);
    EXPECT_EQ(Racer(0).GetControlState(), RACER_HUMAN);
    EXPECT_EQ(Racer(1).GetCharacter(), 1);
    EXPECT_EQ(Racer(1).GetControlState(), RACER_COMPUTER);
    EXPECT_EQ(Racer(1).GetReady(), 1);
    // Row 2 of the reply said absent, yet the racer of the slot given to this game is human.
    EXPECT_EQ(Racer(2).GetControlState(), RACER_HUMAN) << "the own racer";
    EXPECT_EQ(Racer(3).GetControlState(), RACER_ABSENT);
    const IpEntry& last = Director()->GetSaveData()->GetConfig()->history[0];
    EXPECT_STREQ(last.octet[0], "127");
    EXPECT_STREQ(last.octet[3], "2");

    host->Send(PEER_SCENE, Value(SCENE_CHAR_SELECT_ONLINE));
    ASSERT_TRUE(FramesUntil([&] { return Scene() == SCENE_CHAR_SELECT_ONLINE; }));
    host->Send(PEER_CHARACTER, Fields({0, 5, 0, 0, 1}));
    ASSERT_TRUE(FramesUntil([&] { return Racer(0).GetCharacter() == 5; }));

    // Scene 0 would boot the game again; 16 and on do not exist.
    for (std::uint32_t scene : {0u, 16u, 99u, 0xFFFFFFFFu})
        host->Send(PEER_SCENE, Value(scene));
    // Four input bytes, then 16, then the block length 4. A record counts as the host's input for
    // the frame, so it must set g_NetInputArrived[0].
    const Bytes record = {0x11, 0x22, 0x33, 0x44, 16, 4};
    host->Send(PEER_FRAME, record);
    host->Send(PEER_RACE_READY, Value(0));
    // The main thread handles what came in order: once this choice is
    // taken, the scene changes before it were handled too.
    host->Send(PEER_CHARACTER, Fields({0, 2, 0, 0, 1}));
    ASSERT_TRUE(FramesUntil([&] { return Racer(0).GetCharacter() == 2; }));
    EXPECT_EQ(Scene(), SCENE_CHAR_SELECT_ONLINE);
    EXPECT_EQ(Locked<int>([] { return g_RaceStartReady[0]; }), 1);
    EXPECT_EQ(Locked<int>([] { return g_NetInputArrived[0]; }), 1);
    // The records are a pair, and the arriving one goes into the half g_NetRecordIndex does not
    // point at. With an index of 0 it is found in record 1.
    const NetInputFrame stored = Locked<NetInputFrame>([] { return g_NetFrameRecords[1 - g_NetRecordIndex]; });
    EXPECT_EQ(stored.input[3], 0x44);
    EXPECT_EQ(stored.blockLength, 4);

    host->Send(PEER_LEAVE, Value(0));
    ASSERT_TRUE(FramesUntil([&] { return Scene() == SCENE_ROOM; }));
    EXPECT_EQ(PeerCount(), 0);
    EXPECT_EQ(InUse(0) + InUse(2), 0);
}

// Here the host vanishes without a leave message, so the guest has only the lost connection to go
// by. It must end up in the room just as after a proper leave.
TEST_F(SessionTest, AGuestThatLosesItsHostGoesBackToTheRoom)
{
    host = std::make_unique<RawPeer>(2);
    const std::uint16_t port = host->Host();
    AdmitWith(Reply(GuestReply()), Members({1, 0, 1, 0}, {"Boss", "", "", ""}, 4));
    StartGuest(port);
    ASSERT_TRUE(FramesUntil([&] { return host->Count(PEER_PLAYER) == 1; }));
    host->Send(PEER_SCENE, Value(SCENE_CHAR_SELECT_ONLINE));
    ASSERT_TRUE(FramesUntil([&] { return Scene() == SCENE_CHAR_SELECT_ONLINE; }));
    host->Die();
    ASSERT_TRUE(FramesUntil([&] { return Scene() == SCENE_ROOM; }));
    EXPECT_EQ(PeerCount(), 0);
    EXPECT_EQ(InUse(0), 0);
    EXPECT_EQ(Locked<int>([] { return g_NetInputArrived[0]; }), 1) << "a lock-step wait would end";
}

// Each case lets the raw host answer the knock in a way the guest cannot accept, and the session
// must end with the game in the room. Except in the last case the reply itself is bad, and then no
// part of it may be kept, not even its valid fields.
TEST_F(SessionTest, AGuestEndsTheSessionOnARefusalOrAReplyItCannotUse)
{
    host = std::make_unique<RawPeer>(2);
    const std::uint16_t port = host->Host();
    ASSERT_NE(port, 0);
    const Bytes members = Members({1, 0, 1, 0}, {"Boss", "", "", ""}, 4);
    // Changes one field of the good reply, so each case can fail for that one reason alone.
    const auto replyWith = [](const std::function<void(JoinReply&)>& change) {
        JoinReply r = GuestReply();
        change(r);
        return Reply(r);
    };
    struct Case {
        const char* what;
        std::uint16_t command;
        Bytes body;
        Bytes members;
        bool slotTaken; // the reply itself was good
    };
    // The last case differs: its reply is good and the slot is taken, and it is the member table
    // after it, with its block length of 9, that ends the session.
    const Case cases[] = {
        {"a refusal", PEER_REFUSE, {}, {}, false},
        {"the version 4096", PEER_JOIN_ACCEPT, replyWith([](JoinReply& r) { r.version = 4096; }), members, false},
        {"a one-byte reply", PEER_JOIN_ACCEPT, {2}, members, false},
        {"the lobby's reply", PEER_JOIN_ACCEPT, replyWith([](JoinReply& r) { r.lobbyFlag = 1; }), members, false},
        {"the host's own slot", PEER_JOIN_ACCEPT, replyWith([](JoinReply& r) { r.slot = 0; }), members, false},
        {"a colour the character lacks", PEER_JOIN_ACCEPT,
         replyWith([](JoinReply& r) { r.rows[1].colour = 4000; }), members, false},
        {"a block length of 9", PEER_JOIN_ACCEPT, Reply(GuestReply()), Members({1, 0, 1, 0}, {"B", "", "", ""}, 9),
         true},
    };
    for (const Case& c : cases) {
        {
            const qplat::CriticalSectionLock lock(g_NetLock);
            // Back to 0 before each case. A reply wrongly taken over would leave its slot here,
            // which is 2 in most of the cases.
            g_LocalPlayerIndex = 0;
        }
        // Replaces the admission of the case before. The case is captured by reference, which
        // holds because the table outlives the loop.
        host->SetOnJoin([this, &c](CNetPeer* peer) {
            peer->Send(c.command, kPeerMessageType, c.body.data(), c.body.size());
            if (!c.members.empty())
                host->Transport().SendToAll(PEER_MEMBERS, kPeerMessageType, c.members.data(), c.members.size());
            return 1;
        });
        StartGuest(port);
        EXPECT_TRUE(FramesUntil([&] { return !InSession(); })) << c.what;
        EXPECT_EQ(Scene(), SCENE_ROOM) << c.what;
        if (!c.slotTaken) {
            EXPECT_EQ(Locked<int>([] { return g_LocalPlayerIndex; }), 0) << c.what << ": nothing was taken from the reply";
            // Row 1 of the good reply has ready set to 1, so a ready racer 1 would show that rows
            // were copied before the reply was checked to its end.
            EXPECT_NE(Racer(1).GetReady(), 1) << c.what << ": no row was copied into the racers";
        }
    }
    // Nobody listens on the port: back to the room at once.
    host.reset();
    StartGuest(port);
    // The session is gone within the frame that tried to start it, while the scene may need
    // further frames to be the room again.
    EXPECT_FALSE(InSession());
    EXPECT_TRUE(FramesUntil([&] { return Scene() == SCENE_ROOM; }));
}

TEST_F(SessionTest, OnlyTheRoomTakesNewPlayersAndAPortInUseEndsTheHosting)
{
    const std::uint16_t port = StartHost();
    RawPeer& a = Player(2, port, "Alice");
    Director()->ChangeScene(SCENE_CHAR_SELECT_ONLINE);
    Frame();
    RawPeer& late = Guest(3, port);
    EXPECT_EQ(late.Count(PEER_REFUSE), 1u) << "a player who came in now would hold up the race";
    EXPECT_EQ(PeerCount(), 2);
    // Alice has heard just the table of her own admission; a second one would mean that somebody
    // else had been let in.
    EXPECT_EQ(a.Count(PEER_MEMBERS), 1u);

    // Another host holds the port: nobody could join this one.
    RawPeer other(1);
    ASSERT_TRUE(other.Transport().ConfigureListener(0, PeerSessionAccepted, &other, PeerSessionMessage, &other,
                                                    PeerSessionClosed, &other));
    ASSERT_TRUE(other.Transport().Listen());
    const std::uint16_t taken = other.Transport().GetListenPort();
    // The running session is ended first, so the start that follows is a new attempt with the
    // taken port and not a second start on top of a live session.
    g_EventQueue->Post(EVENT_END_SESSION);
    Frame();
    Director()->GetSaveData()->GetConfig()->ownPort = taken;
    g_EventQueue->Post(EVENT_START_SESSION, 0);
    Frame();
    EXPECT_FALSE(InSession());
    EXPECT_TRUE(FramesUntil([&] { return Scene() == SCENE_ROOM; }));
}

TEST_F(SessionTest, TheScenesLinkSendsToEveryPeerAndEndsTheConnectionOfASlot)
{
    const std::uint16_t port = StartHost();
    RawPeer& a = Player(2, port, "Alice");
    RawPeer& b = Player(3, port, "Bob");
    GetPeerLink()->SendToAll(PEER_SCENE, SCENE_CHAR_SELECT_ONLINE);
    // No frames are run here: what the scenes send through the link leaves at once and does not
    // wait for the game's next frame.
    ASSERT_TRUE(qentest::WaitUntil([&] { return a.Count(PEER_SCENE) == 1 && b.Count(PEER_SCENE) == 1; }));
    EXPECT_EQ(b.At(PEER_SCENE, 0), Value(SCENE_CHAR_SELECT_ONLINE));

    // A peer out of step: its connection ends as if lost.
    GetPeerLink()->DropSlot(2);
    ASSERT_TRUE(FramesUntil([&] { return b.Lost() == 1 && a.Count(PEER_LEAVE) == 1; }));
    EXPECT_EQ(a.At(PEER_LEAVE, 0), Value(2));
    EXPECT_EQ(InUse(2), 0);
    EXPECT_EQ(a.Lost(), 0);
    EXPECT_FALSE(GetPeerLink()->HasLobbyClient());

    // The session's end takes the link away with the transport.
    const IPeerLink* link = GetPeerLink();
    g_EventQueue->Post(EVENT_END_SESSION);
    Frame();
    EXPECT_FALSE(InSession());
    EXPECT_EQ(Scene(), SCENE_ROOM);
    EXPECT_NE(GetPeerLink(), link);
    EXPECT_TRUE(FramesUntil([&] { return a.Lost() == 1; }));
}

// The end of a match normally leads back to the room. Here the player has already gone to the
// title, so the extra frames check that nothing pulls the game back out of it.
TEST_F(SessionTest, TheTitleEndsTheMatchAndStaysTheTitle)
{
    const std::uint16_t port = StartHost();
    RawPeer& a = Player(2, port, "Alice");
    Director()->ChangeScene(SCENE_TITLE);
    ASSERT_TRUE(FramesUntil([&] { return !InSession(); }));
    Frames(3);
    EXPECT_EQ(Scene(), SCENE_TITLE);
    EXPECT_TRUE(FramesUntil([&] { return a.Lost() == 1; }));
}

// The port mapping against the test router on loopback.
TEST(SessionPortMapping, MapsTheOwnPortOnceAndGoesOnWithoutARouter)
{
    gametest::GameStateGuard state;
    qentest::CTestGateway gateway(qentest::GatewayOptions{});
    ASSERT_TRUE(gateway.Start());
    UPnPEndpoints endpoints = qentest::GatewayEndpoints(gateway);
    SetUPnPEndpointsForTesting(&endpoints);
    {
        // The director lives in a block of its own because its end has to take the mapping away,
        // and that is checked right after the block.
        CSceneDirector director;
        director.GetSaveData()->GetConfig()->ownPort = 16123;
        EXPECT_TRUE(director.MapUPnPPort());
        ASSERT_EQ(gateway.Mappings().size(), 1u);
        EXPECT_EQ(gateway.Mappings()[0].port, 16123);
        EXPECT_EQ(gateway.Mappings()[0].protocol, "TCP");
        EXPECT_EQ(gateway.Mappings()[0].client, "127.0.0.1");
        // The mapping's description contains the port and the protocol, 16123 and TCP. It is
        // looked for in the raw requests, since the router's list is checked only for port,
        // protocol and client.
        bool described = false;
        for (const std::string& request : gateway.RawRequests())
            described = described || request.find("ZRKBeta16123TCP") != std::string::npos;
        EXPECT_TRUE(described);
        // Already mapped: asked, not added again.
        EXPECT_TRUE(director.MapUPnPPort());
        // The second call succeeds as well, so its result cannot tell whether a mapping was added
        // twice; the requests in the router's log can.
        int adds = 0;
        for (const std::string& line : gateway.Log())
            adds += line.find("AddPortMapping") != std::string::npos ? 1 : 0;
        EXPECT_EQ(adds, 1);
    }
    EXPECT_TRUE(gateway.Mappings().empty()) << "the mapping goes with the director";

    qentest::GatewayOptions silent;
    silent.ssdp = qentest::SsdpMode::Silent;
    qentest::CTestGateway quiet(silent);
    ASSERT_TRUE(quiet.Start());
    // The endpoints were handed over by address, so changing them here is enough to send the next
    // search to the silent router.
    endpoints.searchTarget = quiet.SsdpAddress();
    // The whole wait is spent when nobody answers, so it is kept short for the test.
    endpoints.searchWaitMs = 300;
    {
        CSceneDirector director;
        director.GetSaveData()->GetConfig()->ownPort = 16123;
        EXPECT_TRUE(director.MapUPnPPort()) << "play goes on without a router";
        EXPECT_TRUE(quiet.Mappings().empty());
    }
    // The endpoints are a local of this test; the pointer to them must be gone before they are.
    SetUPnPEndpointsForTesting(nullptr);
}



// The room scene driven as a player would, frame by frame of the booted
// game, with its own input beside the game's.
class RoomInput : public CInputManager {
public:
    void Press(int button)
    {
        // Everything else is let go first, so the room sees exactly one button.
        Clear();
        GetPadState(0)->pressed[button] = 1;
    }
    void Key(int key)
    {
        Clear();
        // The high bit marks a key as down. The keyboard of the frame before stays all zero, so
        // the key counts as newly pressed, even when the same one was sent just before.
        m_currentKeyboard[key] = 0x80;
    }
    void Clear()
    {
        std::memset(GetPadState(0)->pressed, 0, sizeof GetPadState(0)->pressed);
        std::memset(m_currentKeyboard, 0, sizeof m_currentKeyboard);
        std::memset(m_previousKeyboard, 0, sizeof m_previousKeyboard);
    }
};

// Unlike the encoded messages, a chat line travels as the bytes of its structure, so the body has
// exactly the size of a ChatLine. ChatOf is the way back.
Bytes ChatBody(const char* name, const char* text)
{
    const ChatLine line = MakeChatLine(name, text);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&line);
    return Bytes(bytes, bytes + sizeof line);
}

class RoomSessionTest : public SessionTest {
protected:
    CRoomScene* Room() { return Director()->GetSceneSet()->GetRoomScene(); }
    // One press or key into the room, then a frame of the game.
    void Press(int button)
    {
        input.Press(button);
        // The press goes to the room directly and not through the game's own input. It is cleared
        // before the frame runs, so it acts once and the frame only carries on what it started.
        Room()->Update(&input);
        input.Clear();
        Frame();
    }
    void Key(int key)
    {
        input.Key(key);
        Room()->Update(&input);
        input.Clear();
        Frame();
    }
    bool Settled()
    {
        // The room changes its page by fading. Until the fade is over the page is not certain to
        // be the new one, so the tests call this before they look at it.
        return FramesUntil([this] { return !Room()->IsFading(); }, 30.0);
    }
    // The room entered and its menu's direct match chosen.
    void ToSetup()
    {
        SetSessionLocalAddressForTesting(qentest::LoopbackMachine(1));
        Director()->ChangeScene(SCENE_ROOM);
        Frame();
        ASSERT_EQ(Room()->GetPage(), ROOM_PAGE_MENU);
        Press(kButtonConfirm);
        ASSERT_TRUE(Settled());
        ASSERT_EQ(Room()->GetPage(), ROOM_PAGE_SETUP);
    }
    // Hosting from the setup page: host, down to the start, decide.
    std::uint16_t HostFromRoom()
    {
        Director()->GetSaveData()->GetConfig()->ownPort = 0;
        ToSetup();
        // Left chooses hosting and right joining. From there two steps down reach the start when
        // hosting.
        Press(kButtonLeft);
        Press(kButtonDown);
        Press(kButtonDown);
        EXPECT_EQ(Room()->GetItem(), ROOM_SETUP_START);
        Press(kButtonConfirm);
        EXPECT_TRUE(Settled());
        EXPECT_EQ(Room()->GetPage(), ROOM_PAGE_ROOM);
        return Locked<std::uint16_t>([] { return g_Session != nullptr ? g_Session->GetListenPort() : 0; });
    }
    int LogCount()
    {
        return Locked<int>([this] { return Room()->GetChatLog().count; });
    }
    std::string LogLine(int i, bool name)
    {
        return Locked<std::string>([this, i, name] {
            const ChatLine& line = Room()->GetChatLog().lines[i];
            return std::string(name ? line.name : line.text);
        });
    }
    static ChatLine ChatOf(const Bytes& body)
    {
        ChatLine line{};
        // Copies no more than the body holds. A shorter body leaves the rest of the zeroed line
        // empty, and an empty body gives an empty line that fails the comparison.
        std::memcpy(&line, body.data(), std::min(body.size(), sizeof line));
        return line;
    }

    RoomInput input;
};

TEST_F(RoomSessionTest, TheRoomHostsChatsBothWaysAndStartsTheSelectWithItsGuestTold)
{
    const std::uint16_t port = HostFromRoom();
    ASSERT_NE(port, 0) << "event 3 made this game a listening host";
    EXPECT_EQ(g_IsHost, 1);
    EXPECT_EQ(Room()->GetTextInput()->IsEnabled(), 1) << "the chat field";
    RawPeer& alice = Player(2, port, "Alice");

    // The guest's line goes into the host's log and back to every guest,
    // under the name the guest joined with.
    alice.Send(PEER_ROOM_CHAT, ChatBody("Mallory", "hi host"));
    // Alice's message claims the name Mallory. The host puts the name stored for her slot over it
    // before the line is logged and relayed.
    ASSERT_TRUE(FramesUntil([&] { return LogCount() == 1 && alice.Count(PEER_ROOM_CHAT) == 1; }));
    EXPECT_EQ(LogLine(0, true), "Alice");
    EXPECT_EQ(LogLine(0, false), "hi host");
    EXPECT_STREQ(ChatOf(alice.At(PEER_ROOM_CHAT, 0)).name, "Alice");

    // A line that is not whole is dropped.
    Bytes cut = ChatBody("Alice", "cut");
    // One byte short of a whole line, the smallest cut there is. The counts after the host's next
    // line show that it was neither logged nor relayed.
    cut.pop_back();
    alice.Send(PEER_ROOM_CHAT, cut);

    // The host's own line: typed, Enter, out to the guest and into its log.
    Room()->GetTextInput()->SetText("hello guest");
    Key(0x1C);
    ASSERT_TRUE(FramesUntil([&] { return alice.Count(PEER_ROOM_CHAT) == 2; }));
    const ChatLine own = ChatOf(alice.At(PEER_ROOM_CHAT, 1));
    EXPECT_STREQ(own.name, "Hoster");
    EXPECT_STREQ(own.text, "hello guest");
    EXPECT_EQ(LogCount(), 2) << "the cut line never came in";
    EXPECT_EQ(LogLine(1, false), "hello guest");

    // Start: the guest is told, and this game goes to the select.
    Press(kButtonRight);
    Press(kButtonRight);
    ASSERT_EQ(Room()->GetItem(), ROOM_ITEM_START_OR_LEAVE);
    Press(kButtonConfirm);
    ASSERT_TRUE(FramesUntil([&] { return Scene() == SCENE_CHAR_SELECT_ONLINE && alice.Count(PEER_SCENE) == 1; }));
    EXPECT_EQ(alice.At(PEER_SCENE, 0), Value(SCENE_CHAR_SELECT_ONLINE));
    // The listener is closed but the session lives on, which is why g_Session can still be asked
    // for its port and gives 0.
    EXPECT_EQ(Locked<std::uint16_t>([] { return g_Session->GetListenPort(); }), 0) << "no new players in the match";
}

// A machine that knocks the moment the room's start has gone out to the
// players: were the host still listening, it would be admitted into a room
// that has already left for the select, and never told.
PeerSceneSender s_realSceneSender = nullptr;
std::atomic<std::uint16_t> s_lateKnockPort{0};
std::atomic<int> s_lateKnockAnswer{-1}; // 0 not admitted, 1 admitted
std::atomic<int> s_lateKnockHeardScene{0};

// Stands in for the scene sender during one test. It runs in the middle of the host's start, after
// the message has really gone out, which is the very moment the test wants to knock.
bool SendThenKnock(CPeerTransport* transport, std::uint32_t value)
{
    const bool sent = s_realSceneSender(transport, value);
    // Other scene changes pass through untouched, and so does any call after the first knock. An
    // answer of -1 means that nobody has knocked yet.
    if (value != SCENE_CHAR_SELECT_ONLINE || s_lateKnockAnswer.load() >= 0)
        return sent;
    RawPeer late(4);
    int answer = 0;
    if (late.Join(s_lateKnockPort.load())) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // This runs inside the game's own update, so no frames can be run here; the answer has to
        // come from the transport's side alone. A refusal, a closed connection or two seconds
        // without any reply all count as not admitted.
        while (late.Count(PEER_JOIN_ACCEPT) == 0 && late.Count(PEER_REFUSE) == 0 && late.Lost() == 0 &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        answer = late.Count(PEER_JOIN_ACCEPT) > 0 ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        s_lateKnockHeardScene = static_cast<int>(late.Count(PEER_SCENE));
    }
    // Stored last, so an answer of 0 or more also means that the number of scenes heard has been
    // filled in.
    s_lateKnockAnswer = answer;
    return sent;
}

TEST_F(RoomSessionTest, NoPlayerIsAdmittedOnceTheStartHasGoneOut)
{
    const std::uint16_t port = HostFromRoom();
    ASSERT_NE(port, 0);
    RawPeer& alice = Player(2, port, "Alice");
    s_realSceneSender = GetPeerSceneSender();
    ASSERT_NE(s_realSceneSender, nullptr);
    s_lateKnockPort = port;
    s_lateKnockAnswer = -1;
    s_lateKnockHeardScene = 0;
    SetPeerSceneSender(SendThenKnock);
    Press(kButtonRight);
    Press(kButtonRight);
    ASSERT_EQ(Room()->GetItem(), ROOM_ITEM_START_OR_LEAVE);
    Press(kButtonConfirm);
    SetPeerSceneSender(s_realSceneSender);
    ASSERT_TRUE(FramesUntil([&] { return Scene() == SCENE_CHAR_SELECT_ONLINE && alice.Count(PEER_SCENE) == 1; }));
    ASSERT_GE(s_lateKnockAnswer.load(), 0) << "the start went out through the scene sender";
    EXPECT_EQ(s_lateKnockAnswer.load(), 0) << "admitted after the start, and told nothing ("
                                            << s_lateKnockHeardScene.load() << " scene changes heard)";
    EXPECT_EQ(PeerCount(), 2) << "the host and Alice";
}

TEST_F(RoomSessionTest, TheHostClosesTheRoomAndEveryGuestHearsTheMatchEnd)
{
    const std::uint16_t port = HostFromRoom();
    ASSERT_NE(port, 0);
    RawPeer& alice = Player(2, port, "Alice");
    Press(kButtonLeft);
    ASSERT_EQ(Room()->GetItem(), ROOM_ITEM_CLOSE);
    Press(kButtonConfirm);
    // The session is gone with the press itself. The fade back to the setup page is only what
    // follows on the screen.
    EXPECT_FALSE(InSession());
    ASSERT_TRUE(FramesUntil([&] { return alice.Count(PEER_LEAVE) == 1; }));
    EXPECT_EQ(alice.At(PEER_LEAVE, 0), Value(0));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Room()->GetPage(), ROOM_PAGE_SETUP);
    EXPECT_EQ(Scene(), SCENE_ROOM);
}

TEST_F(RoomSessionTest, AGuestTypesTheHostsAddressJoinsChatsAndLeaves)
{
    host = std::make_unique<RawPeer>(2);
    const std::uint16_t hostPort = host->Host();
    ASSERT_NE(hostPort, 0);
    AdmitWith(Reply(GuestReply()), Members({1, 0, 1, 0}, {"Boss", "", "", ""}, 4));
    // The guest finds the host's port in its own configuration, as in StartGuest; the room asks
    // only for the address.
    Director()->GetSaveData()->GetConfig()->ownPort = hostPort;
    std::snprintf(Director()->GetSaveData()->GetConfig()->playerId, kIdTextSize, "%s", "Guesty");
    ToSetup();
    Press(kButtonRight); // join
    Press(kButtonDown);
    ASSERT_EQ(Room()->GetItem(), ROOM_SETUP_ADDRESS);
    // 127.000.000.002, main row and numeric pad mixed.
    for (int key : {0x02, 0x03, 0x08, 0x52, 0x0B, 0x52, 0x0B, 0x52, 0x0B, 0x52, 0x0B, 0x50})
        Key(key);
    char typed[17];
    // The address is shown without the leading zeros that were typed to fill each part.
    EXPECT_STREQ(Room()->FormatAddress(typed, sizeof typed), "127.0.0.2");
    Press(kButtonDown);
    Press(kButtonDown);
    Press(kButtonDown);
    ASSERT_EQ(Room()->GetItem(), ROOM_SETUP_START);
    Press(kButtonConfirm);
    ASSERT_TRUE(FramesUntil([&] { return host->Count(PEER_PLAYER) == 1; }));
    EXPECT_EQ(host->Bodies(PEER_PLAYER)[0], Entry(2, 1, "Guesty"));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Room()->GetPage(), ROOM_PAGE_ROOM);
    EXPECT_STREQ(Director()->GetSaveData()->GetConfig()->history[0].octet[0], "127");

    // The host's lines land in the log as they come.
    host->Send(PEER_ROOM_CHAT, ChatBody("Boss", "welcome"));
    ASSERT_TRUE(FramesUntil([&] { return LogCount() == 1; }));
    EXPECT_EQ(LogLine(0, true), "Boss");
    // The guest's own line goes to the host only; it comes back relayed.
    Room()->GetTextInput()->SetText("thanks");
    Key(0x1C);
    ASSERT_TRUE(FramesUntil([&] { return host->Count(PEER_ROOM_CHAT) == 1; }));
    EXPECT_STREQ(ChatOf(host->At(PEER_ROOM_CHAT, 0)).name, "Guesty");
    // Still only the host's welcome. The raw host relays nothing, so the guest's own line must not
    // appear in its log by itself.
    EXPECT_EQ(LogCount(), 1);

    Press(kButtonRight);
    Press(kButtonRight);
    ASSERT_EQ(Room()->GetItem(), ROOM_ITEM_START_OR_LEAVE);
    Press(kButtonConfirm);
    EXPECT_FALSE(InSession());
    ASSERT_TRUE(FramesUntil([&] { return host->Count(PEER_LEAVE) == 1; }));
    EXPECT_EQ(host->At(PEER_LEAVE, 0), Value(2)) << "the guest's own slot";
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Room()->GetPage(), ROOM_PAGE_SETUP);
}

// Refusals every other message of their kind already logs: each one leaves
// a line naming its command, and changes nothing.
TEST_F(RoomSessionTest, EachRefusedGuestMessageIsLoggedAndChangesNothing)
{
    const std::uint16_t port = HostFromRoom();
    ASSERT_NE(port, 0);
    RawPeer& alice = Player(2, port, "Alice");
    RawPeer& bob = Player(3, port, "Bob");
    const int chatLines = LogCount();
    const std::size_t aliceChats = alice.Count(PEER_ROOM_CHAT);
    {
        const qplat::CriticalSectionLock lock(g_NetLock);
        // Known zeros, so that any input wrongly taken for slot 0 would show in the sum checked
        // after the cases.
        g_NetInputArrived[0] = 0;
        g_NetInputFrame.input[0] = 0;
    }

    struct Case {
        const char* what;
        std::uint16_t command;
        Bytes body;
        const char* logged; // the line's start
    };
    const Case cases[] = {
        {"a lobby state in a direct match", PEER_LOBBY_STATE, Value(54), "peer message 1022 "},
        {"input for slot 0", PEER_INPUT, {0, 0, 0xFF}, "peer message 8 "},
        {"input for slot 7", PEER_INPUT, {7, 0, 0xFF}, "peer message 8 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        alice.Send(c.command, c.body);
        // Handled in order: once the race start took effect, the case was.
        alice.Send(PEER_RACE_READY, Value(1));
        ASSERT_TRUE(FramesUntil([this] { return Locked<int>([] { return g_RaceStartReady[1]; }) == 1; }));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_NE(log.find("from slot 1 refused"), std::string::npos) << log;
        const qplat::CriticalSectionLock lock(g_NetLock);
        // Taken back after each case. The wait of the next one would otherwise be over before its
        // message had been handled.
        g_RaceStartReady[1] = 0;
    }
    EXPECT_EQ(Locked<int>([] { return g_NetInputArrived[0] + g_NetInputFrame.input[0]; }), 0);

    // Bob leaves and talks on in the same write: the line comes in after the
    // leave was taken, from nobody's slot.
    std::vector<std::uint8_t> both = BuildPeerMessage(PEER_LEAVE, kPeerMessageType, Value(2).data(), kPeerValueSize);
    const Bytes chat = ChatBody("Bob", "still here");
    const std::vector<std::uint8_t> line = BuildPeerMessage(PEER_ROOM_CHAT, kPeerMessageType, chat.data(), chat.size());
    // Both messages in one buffer and one write, so the chat line is already on its way when the
    // host takes the leave and closes the connection.
    both.insert(both.end(), line.begin(), line.end());
    testing::internal::CaptureStderr();
    {
        // The peer list is reached past the transport's own methods here, so the transport's lock
        // is held until the raw write is done.
        const qplat::CriticalSectionLock lock(bob.Transport().TransportLock());
        ASSERT_EQ(bob.Transport().GetPeerList()->GetCount(), 1u);
        static_cast<CNetPeer*>(bob.Transport().GetPeerList()->GetAt(0))->SendRaw(both.data(), both.size());
    }
    ASSERT_TRUE(FramesUntil([&] { return alice.Count(PEER_LEAVE) == 1; }));
    EXPECT_TRUE(FramesUntil([&] { return bob.Lost() == 1; })) << "the departed guest's connection is closed";
    Frames(3);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("peer message 1021 "), std::string::npos) << log;
    EXPECT_EQ(LogCount(), chatLines) << "the line is in nobody's log";
    EXPECT_EQ(alice.Count(PEER_ROOM_CHAT), aliceChats) << "nor relayed";
    EXPECT_EQ(InUse(2), 0);
    EXPECT_EQ(InUse(1), 1);
    EXPECT_EQ(PeerCount(), 2);
    // Connections, not players: the host counts in the 2 above but has no connection of its own.
    EXPECT_EQ(Locked<std::size_t>([] { return g_Session->PeerCount(); }), 1u) << "only Alice's connection is left";
}

} // namespace
