// The stage map (MapData.map) reader on arbitrary bytes. Whatever the bytes,
// a map that reads is one the writer accepts, and it writes back to a file of
// the same size that reads to the same map.
#include "game/race/MapDataFile.h"
#include "tools/mapdata/MapDataWriter.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto Check = [](bool ok) {
        if (!ok)
            __builtin_trap();
    };
    MapDataFile map;
    std::string why;
    if (!ParseMapDataFile(data, size, map, &why)) {
        Check(!why.empty());
        return 0;
    }
    for (const MapEnemyGroup& g : map.enemies)
        Check(MapEnemyKind(g.model) >= 0);
    for (const MapBackdropGroup& g : map.backdrops)
        for (const MapBackdropInstance& b : g.instances)
            Check(b.form == kMapFormScroll || (b.form == kMapFormPan && b.panLength > 0.0f));
    Check(map.params.zoom > 0.0f && map.params.segmentLength > 0.0f);
    std::string bytes;
    Check(qmap::EncodeMapData(map, bytes, nullptr));
    // Names may carry other bytes after their NUL; the writer pads with zeros.
    Check(bytes.size() == size);
    MapDataFile back;
    Check(ParseMapDataFile(bytes.data(), bytes.size(), back, nullptr));
    std::string again;
    Check(qmap::EncodeMapData(back, again, nullptr) && again == bytes);
    return 0;
}
