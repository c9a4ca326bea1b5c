// One peer of a direct online match run through the whole game, for the
// online determinism harness: the game booted as the scene rig boots it,
// on its own 127.0.0.x, the host opening the room and waiting for its
// players, the guests joining it, then the game's own way to the race (the
// character select, the versus setup with its stage, the start) driven on
// pad 0, and the online race run frame by frame on this peer's own script.
#pragma once

#include "SceneRig.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace racerig {

struct NetOptions {
    bool host = false;
    int players = 2;           // the host waits for this many, itself included
    std::string address;       // this peer's own 127.0.0.x
    std::string hostAddress;   // a guest's: where the host (or a relay) listens
    std::uint16_t port = 0;    // the host's listening port, a guest's to connect to
    int keyResponse = 4;       // the host's block length, 3-6
    std::string playerId;
    double timeoutSeconds = 120.0; // every wait of the rig
    bool realTime = false;     // frames paced as the game's loop paces them

    // Through the lobby instead of a direct match: the game played from its
    // keyboard from the title, logging in with typed text on the lobby at
    // 127.0.0.1:lobbyPort, chatting, the host making the room `roomName` and
    // the guest entering it. `chat` is this player's lobby line, `otherChat`
    // the other player's (the room lines are made from them).
    bool lobby = false;
    std::uint16_t lobbyPort = 0;
    std::string loginId;
    std::string password;
    std::string roomName;
    std::string chat;
    std::string otherChat;
    // Told what happened on the road (chat lines seen, the room made or
    // entered, the match started, back in the room).
    std::function<void(const std::string&)> report;
};

// What one simulated race frame looked like, for the caller's lines.
struct NetFrame {
    int frame = 0;           // counted from the race's first simulated frame
    bool blockStart = false; // the frame that sampled this peer's input
    bool blockEnd = false;   // the last frame of its block
    std::uint8_t sampled = 0; // this peer's byte sampled at a block start
    std::uint8_t applied = 0; // this peer's byte in the record the frame ran on
    double startMs = 0.0;    // real time the frame's loop pass began
};

class CNetSceneRig {
public:
    // False with a reason when the game does not boot, the host cannot open
    // its room or its players do not all come, a guest cannot join, or the
    // race does not start, each within the time-out.
    bool Open(const RigOptions& options, const NetOptions& net, std::string* error);

    // Races `frames` frames on the pads `script` fills for this peer's
    // racer (written over pad 0); `frame` sees each simulated frame once,
    // after it ran, and may change this peer's state (never its input).
    // A race that reaches its goal first ends there, the other peers a few
    // frames apart (each when the host's result scene reaches it). False
    // with a reason when the race ends otherwise or stalls.
    bool Race(int frames, const std::function<void(PadState&)>& script,
              const std::function<void(const NetFrame&)>& frame, std::string* error);

    // Leaves the match without parting the others: the guests run a few
    // blocks on so that nobody still racing the printed frames hears of the
    // leave, the host runs on until every guest has gone. Then the game ends.
    void Leave();

    // Stops as a peer whose game hangs: with `reading` its network lock is
    // held, so its connections stop reading too; else only its frames stop
    // (no input goes out) while the connections still read. Until the host
    // lets go of this peer or `seconds` pass; the game then ends.
    void Stall(bool reading, double seconds);

    // After a lobby match's race: the host takes everyone from the result
    // back to the room, where both players chat once more. False with a
    // reason when they do not get there.
    bool BackToRoom(std::string* error);

    int LocalSlot() const;
    CSceneRig& Scene() { return m_scene; }

private:
    bool Frame(const PadState* pad, FrameMode mode);
    // Frames until `done`, driving the menus on the way; false at the
    // deadline or when `failed` says the match is over.
    bool FramesUntil(const std::function<bool()>& done, const std::function<bool()>& failed, const char* what,
                     std::string* error);
    void MenuPad(PadState* pad);

    // " (lobby state N after M)" under the lobby, else nothing.
    static std::string LobbyStateText();
    // From the room to the first frame of the race on the host's stage.
    bool RaceStarts(const RigOptions& options, std::string* error);
    // The lobby road (LobbyPlay.cpp), played on the keyboard.
    bool MeetThroughLobby(std::string* error);
    bool KeyFrame();
    bool PressKey(std::uint8_t key, std::string* error);
    bool TypeText(const std::string& utf8, std::string* error);
    bool SendTypedLine(std::string* error);
    bool KeysUntil(const std::function<bool()>& done, const char* what, std::string* error);
    void Report(const std::string& what);
    void ReportChat();
    std::set<std::string> m_chatSeen;

    CSceneRig m_scene;
    NetOptions m_net;
    int m_stage = 0;
    int m_menuFrame = 0;
    int m_raceFrame = 0;
};

} // namespace racerig
