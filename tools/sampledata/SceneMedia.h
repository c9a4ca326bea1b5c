// The scene set's sounds and the opening film in the sample data: the music
// pack Sound\Bgm (keyed "Bgm"), the effects Sound\SE ("SE"), the title voices
// with their "Y" names Sound\Voice\Title ("Voice"), and Movie\OP.mpg.
#pragma once

#include "KeyedPack.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sample {

inline constexpr int kSceneSoundRate = 22050;
// Mono samples of music track `track` (0-14): a short tune of its own that
// runs one whole phrase (5.8 to 8.4 s) past `loopStart` seconds and loops
// back there without a seam.
std::vector<std::int16_t> BgmSamples(int track, double loopStart, int rate);

// Mono samples of the sound effect with this file name ("Se_select.ogg"):
// chimes for the menus, arpeggios for fanfares and items, noise for hits
// and wind, glides for spells; each peaks at -12 dB of full scale.
std::vector<std::int16_t> EffectSamples(const char* file, int rate);

// The three sound packs; false with the reason otherwise.
bool WriteSceneSounds(const std::filesystem::path& data, const std::filesystem::path& stage, KeyedPackWriter pack,
                      std::string* error);

// Movie\OP.mpg: the opening film of OpeningFilm.h, four seconds at 640x480.
bool WriteOpeningFilm(const std::filesystem::path& data, std::string* error);

} // namespace sample
