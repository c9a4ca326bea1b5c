// What the game and network pages show of a settings block, and how the
// controls' states go back into it. A state goes back only when it differs
// from what the block shows, so an untouched control never rewrites a field
// (a stored "windowed" of 5 stays 5, not 1).
#pragma once

#include "game/save/SaveData.h"

#include <cstdint>
#include <string>

// Screen-size combo: the selection of the block's index, -1 when out of range.
int ScreenSizeSelection(const ConfigBlock& block);
// -1 (no selection) changes nothing.
void ApplyScreenSizeSelection(ConfigBlock& block, int selection);

// The check boxes show the positive sense.
bool FullScreenChecked(const ConfigBlock& block);
bool MovieChecked(const ConfigBlock& block);
bool VoiceChecked(const ConfigBlock& block);
bool UpnpChecked(const ConfigBlock& block);
void ApplyFullScreen(ConfigBlock& block, bool checked);
void ApplyMovie(ConfigBlock& block, bool checked);
void ApplyVoice(ConfigBlock& block, bool checked);
void ApplyUpnp(ConfigBlock& block, bool checked);

// A trackbar position, held to -3000..0.
void ApplyVolume(std::int32_t& volume, int position);

// Key-response combo: items "1".."4" stand for 3..6; -1 when out of range.
int KeyResponseSelection(const ConfigBlock& block);
// -1 (no selection) changes nothing.
void ApplyKeyResponseSelection(ConfigBlock& block, int selection);

// The port edit's text as the block stores it: a decimal number, truncated
// toward zero to 32 bits, of which the low 16 are kept (16000.9 -> 16000,
// -1 -> 65535, 70000 -> 4464, no digits -> 0). Numbers beyond 32 bits and
// non-numbers truncate as x86 does (to INT32_MIN), so they store 0.
std::uint16_t PortFromText(const char* text);
std::string PortText(const ConfigBlock& block);

// A login or player ID read back from its edit (Shift-JIS): at most 32
// bytes, never half a character, the rest of the field zeroed.
void ApplyIdText(char (&field)[kIdTextSize], const char* text);
