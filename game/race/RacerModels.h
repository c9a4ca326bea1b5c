// The racer templates every racer slot is copied from: entries 0..5 one per
// playable character, 6 the race model of character 1; loaded into
// g_RacerModels with their shared model data in g_ModelResources.
#pragma once

#include "platform/win32/Types.h"

class CGameCamera;
class CRacer;

// Current folder Data; the folder is back as it was on every way out. False
// at the first template that does not load (the ones loaded stay listed for
// FreeRacerModels).
bool LoadRacerModels(CGameCamera* camera, bool alternativeAssets);
// Deletes every template and frees the shared model data.
void FreeRacerModels();
// What a racer copied from a template holds of it and of the effect
// manager (spell card, effects, status, body, voices), let go before they
// are freed.
void ReleaseRacerParts(CRacer& racer);
// Every voice of every template at `volume` (the copies share the
// templates' sounds): what the sound rules call when the window leaves or
// regains the foreground, installed by the game's start-up.
void SetRacerModelVoiceVolume(LONG volume);
