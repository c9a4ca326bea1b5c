// What the session control and the room scene share of an online match's
// life: taking the host's slot, ending the room's session, the lobby client
// taken on and ended, and the slot helpers. It stands below the scenes so
// that the room scene calls it directly, never up through the director.
#pragma once

#include "game/online/PeerProtocol.h"

class CApplication;
class CLobbyClient;
class CLobbySessionHook;
class CPeerTransport;
class CRacer;
class CSaveData;

// Under g_NetLock: no slot taken, nobody counted.
void ClearSlots();
// The own name as the other players see it: the lobby's under the lobby,
// else the settings' player ID.
void OwnName(const CSaveData& save, char out[kPeerNameMax + 1]);
// The transport of a match that is over, out of g_Session: its threads are
// joined here, after which none of them can reach the game.
void TearDownTransport(CPeerTransport* transport);

// A created lobby client becomes g_LobbyClient, with its side of the
// session installed as the lobby session hook (owned here until
// EndLobbyClient).
void AdoptLobbyClient(CLobbyClient* client);
// The hook AdoptLobbyClient installed; null without an adopted client.
CLobbySessionHook* GetAdoptedLobbyHook();
// The lobby client's end (CSceneDirector::EndLobbyClient); the application's
// text field is let go when it is the client's.
void EndLobbyClient(CApplication* app);

// This machine becomes the host of slot 0, alone in its room: the other
// slots and racers free, the key response and the own name from the
// settings (the lobby's name under the lobby). Either pointer may be null.
void TakeHostSlot(CRacer* racers, const CSaveData* save);
// The match left or ended from the room: with `leavingSlot` 0..3 first the
// leaving message with that slot to every peer; then the session's
// teardown (the lobby client's, when there is one).
void EndRoomSession(int leavingSlot);
