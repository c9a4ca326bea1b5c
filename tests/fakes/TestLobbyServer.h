// A lobby server for the tests, on loopback only, speaking the whole lobby
// protocol: it greets, logs players in against its own accounts, keeps the
// player and room lists, relays the lobby chat, makes rooms (never one
// without a name), changes a host's room settings, checks room keys (a
// keyed room is entered only after its key, and its key goes to nobody but
// its host), lets players enter, leave and be kicked, marks a room as in a
// match and takes results only from a match, pairs random-match players
// (the first one asked hosts), and answers a line-test request with the
// address of the room's host. It can be told to misbehave (refuse, greet
// with another version, stay silent, send garbage, stop inside a message,
// never answer a login or stop inside its reply) and to send any message
// or a flood of chat lines. Each client has its own thread; at most
// kMaxClients at once, any number over its life. It ends by itself after
// its lifetime; Stop (or the destructor) ends it sooner and joins every
// thread.
#pragma once

#include "fakes/TestServerIo.h"
#include "game/online/LobbyFormat.h"
#include "game/online/LobbyProtocol.h"
#include "platform/winsock/WinSock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qentest {

enum class LobbyServerMode {
    Normal,
    Refuse,       // greets with a refusal (type 2)
    WrongVersion, // greets with a body that does not start with 'l'
    Silent,       // takes the connection and never says a word
    Garbage,      // greets, then sends a header no message can have
    StopMidMessage, // greets, sends half a player list, then closes
    SilentLogin,    // greets, never answers a login, holds the connection
    HalfLoginReply, // greets, sends half of a login's reply, holds the connection
};

struct LobbyAccount {
    std::string loginId;
    std::string password;
    std::string name; // UTF-8, as the real server sends names
    std::int32_t rank = 0;
    std::string profile;
};

struct LobbyServerOptions {
    LobbyServerMode mode = LobbyServerMode::Normal;
    std::uint8_t initialKey = kLobbyBuiltInConnectionKey;
    std::uint8_t sessionKey = 0x5D; // sent in the greeting
    int lifetimeMs = 60000;
    sockaddr_in at = qplat::MakeIpv4Address(htonl(INADDR_LOOPBACK), 0);
    std::vector<LobbyAccount> accounts;
    bool refuseRooms = false; // 1002 answered with a refusal
    // A random-match player left without a partner this long is told the
    // match failed.
    int randomMatchWaitMs = 5000;
};

// One packet a client sent, its body descrambled.
struct LobbyReceived {
    int client = 0; // connection number, from 0 in accept order
    std::uint16_t command = 0;
    std::uint16_t type = 0;
    std::vector<std::uint8_t> body;
};

class CTestLobbyServer {
public:
    static constexpr int kMaxClients = 8;

    explicit CTestLobbyServer(const LobbyServerOptions& options);
    ~CTestLobbyServer();
    CTestLobbyServer(const CTestLobbyServer&) = delete;
    CTestLobbyServer& operator=(const CTestLobbyServer&) = delete;

    bool Start();
    void Stop();
    std::uint16_t Port() const { return m_port; }

    // Messages to a client (by connection number), scrambled with its
    // key; false when it is not connected or the send failed.
    bool Send(int client, std::uint16_t command, std::uint16_t type, const void* body, std::size_t length);
    bool SendRaw(int client, const void* bytes, std::size_t length);
    // `count` lobby chat lines to the client, as one stream of messages:
    // the text followed by the line's number, from `first` on.
    bool SendChatLines(int client, int count, const char* name, const char* text, int first = 0);
    // Closes a client's connection from the server's side.
    void Drop(int client);
    // A host whose connection ends leaves its room standing, unannounced, as
    // a server may keep a room that is in a match.
    void KeepRoomsOfLostHosts(bool keep) { m_keepRoomsOfLostHosts = keep; }
    // The image a player's details carry (by login ID).
    void SetImage(const std::string& loginId, std::vector<std::uint8_t> image);

    std::vector<LobbyReceived> Received() const;
    // Packets with this command received so far.
    int CountReceived(std::uint16_t command) const;
    int ClientsAccepted() const { return m_accepted.load(); }
    int PlayersLoggedIn() const;
    // Results taken from the players logged in with this login ID.
    int ResultsOf(const std::string& loginId) const;
    int RoomCount() const;
    // The connection closed by the client or by a broken packet.
    bool ClientGone(int client) const;
    bool Ended() const { return m_ended.load(); }

private:
    struct Client;
    struct Room;
    void AcceptLoop();
    void Serve(Client* c);
    void Greet(Client* c);
    void Handle(Client* c, const LobbyMessage& m);
    bool SendLocked(Client* c, std::uint16_t command, std::uint16_t type, const void* body, std::size_t length);
    void SendToLoggedIn(std::uint16_t command, const void* body, std::size_t length, const Client* except);
    void SendMemberBlock(const Room& room, std::uint16_t command, const Client* except);
    void LeaveRoomLocked(Client* c);
    void Logout(Client* c);
    Client* ClientOfPlayer(std::uint32_t id);
    Room* FindRoom(std::uint32_t id);
    void WriteEntry(const Client& c, std::uint8_t* out) const;
    void WriteRecord(const Client& c, std::uint8_t* out) const;
    // The room record as `c` may see it: the key only for the host.
    std::vector<std::uint8_t> RecordFor(const Client& c, const Room& room) const;
    // A room of the host's body (1002 or 1017): its name, settings, the
    // host as its first member; MakeRoom lists it.
    void FillRoom(Room& room, const Client& host, const std::uint8_t* body);
    Room* MakeRoom(const Client& host, const std::uint8_t* body);
    void HandleRoomCommand(Client* c, const LobbyMessage& m);
    void HandleRandomMatch(Client* c, const LobbyMessage& m);
    // The random-match waits that ran out, each told so (under the lock).
    void ExpireRandomMatches();
    // Threads of connections that ended, joined (under the lock).
    void ReapEnded();

    LobbyServerOptions m_options;
    SOCKET m_listener = INVALID_SOCKET;
    std::uint16_t m_port = 0;
    std::thread m_acceptThread;
    ServerLifetime m_life;
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_keepRoomsOfLostHosts{false};
    std::atomic<int> m_accepted{0};
    mutable std::recursive_mutex m_mutex; // everything below
    std::vector<std::unique_ptr<Client>> m_clients;
    std::vector<std::unique_ptr<Room>> m_rooms;
    std::vector<LobbyReceived> m_received;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> m_images;
    std::uint32_t m_nextPlayerId = 101;
    std::uint32_t m_nextRoomId = 501;
};

} // namespace qentest
