// Writes stage map files (MapData.map) in the layout the game reads.
#pragma once

#include "game/race/MapDataFile.h"

#include <string>

namespace qmap {

// The file of a map that passes ValidateMapData; false with a reason
// otherwise (nothing is written to out then).
bool EncodeMapData(const MapDataFile& map, std::string& out, std::string* error);

// The same, whole into a file (engine path; written beside it, then renamed).
bool WriteMapDataFile(const MapDataFile& map, const char* path, std::string* error);

} // namespace qmap
