/*
 * Turns a stage map held in memory into one flat run of bytes and puts it on disk. The parameters
 * come first, then five lists in fixed order: backdrops, sprites, models, effects and enemies.
 * Each list is led by its count and carries no tags or offsets, so a reader has to walk it in the
 * same order. Bytes gather in a local string through Writer, and the caller's string is replaced
 * only once the checks on content and size have passed.
 */
#include "tools/mapdata/MapDataWriter.h"

#include "common/ByteOrder.h"
#include "platform/win32/File.h"

#include <cstdint>
#include <cstring>

namespace qmap {

namespace {

// Appends to a string it only refers to, so that string must outlive it. Call order is the file
// layout: moving or dropping one call shifts every field after it.
class Writer {
public:
    explicit Writer(std::string& out) : m_out(out) {}
    void U32(std::uint32_t v) { AppendLe32(m_out, v); }
    void I32(std::int32_t v)
    {
        // The bits are copied rather than converted, so a negative value keeps its pattern: -1
        // goes out as four FF bytes.
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        U32(u);
    }
    void F32(float f) { AppendLeF32(m_out, f); }
    void Vec(const MapVec3& v)
    {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    void Rect(const MapRect& r)
    {
        F32(r.left);
        F32(r.top);
        F32(r.right);
        F32(r.bottom);
    }
    void Name(const std::string& n)
    {
        std::string field = n;
        // Makes every name the same width: a short one is filled with zero bytes, a long one is
        // cut. A name of exactly kMapNameSize characters has no zero after it.
        field.resize(kMapNameSize, '\0');
        m_out += field;
    }
    void Count(std::size_t n) { U32(static_cast<std::uint32_t>(n)); }
    void Spheres(const std::vector<StageSphere>& spheres)
    {
        Count(spheres.size());
        for (const StageSphere& s : spheres) {
            Vec(s.offset);
            F32(s.radius);
            F32(s.push);
        }
    }

private:
    std::string& m_out;
};

} // namespace

bool EncodeMapData(const MapDataFile& map, std::string& out, std::string* error)
{
    // Comes before any byte is built, so a map that is refused leaves out as it was.
    if (!ValidateMapData(map, error))
        return false;
    std::string bytes;
    Writer w(bytes);
    const StageMapParams& p = map.params;
    w.F32(p.courseLength);
    w.F32(p.segmentLength);
    w.F32(p.zoom);
    w.Vec(p.flow);
    w.I32(p.wind);
    w.I32(p.circles);
    for (float f : p.reserved0)
        w.F32(f);
    // Goes around Writer but into the same string, so it still lands between reserved0 and
    // reserved2. The bytes are copied as they lie in memory, with no byte order applied.
    bytes.append(reinterpret_cast<const char*>(p.reserved1), sizeof p.reserved1);
    w.I32(p.reserved2);

    w.Count(map.backdrops.size());
    for (const MapBackdropGroup& g : map.backdrops) {
        w.Name(g.picture);
        w.Count(g.instances.size());
        for (const MapBackdropInstance& b : g.instances) {
            w.U32(b.form);
            w.Rect(b.source);
            // The form, already written, tells a reader which record follows. A pan record takes
            // 64 bytes with its form and source, any other 52, so the two cannot be skipped by one
            // stride.
            if (b.form == kMapFormPan) {
                w.Rect(b.panEnd);
                w.F32(b.panLength);
                w.U32(b.fill);
                w.Vec(b.base);
                w.U32(b.firstSegment);
                w.U32(b.endSegment);
            } else {
                w.U32(b.fill);
                w.Vec(b.base);
                w.F32(b.speedFactor);
                w.U32(b.firstSegment);
                w.U32(b.endSegment);
                w.U32(b.wrapCount);
            }
        }
    }
    w.Count(map.sprites.size());
    for (const MapSpriteGroup& g : map.sprites) {
        w.Name(g.picture);
        w.Count(g.subgroups.size());
        // Sprites nest one level deeper than the other lists: the source rectangle is written once
        // per subgroup and shared by its instances.
        for (const MapSpriteSubgroup& sub : g.subgroups) {
            w.Rect(sub.source);
            w.Count(sub.instances.size());
            for (const MapSpriteInstance& s : sub.instances) {
                w.Vec(s.base);
                w.Vec(s.scatter);
                w.F32(s.speedFactor);
                w.U32(s.firstSegment);
                w.U32(s.endSegment);
                w.U32(s.edgeMode);
                w.U32(s.flags);
                w.U32(s.repeat);
                w.Vec(s.step);
            }
        }
    }
    w.Count(map.models.size());
    for (const MapModelGroup& g : map.models) {
        w.Name(g.model);
        // The spheres sit between the name and the instance count, at 20 bytes each after their
        // own count, so where the instances begin depends on them.
        w.Spheres(g.spheres);
        w.Count(g.instances.size());
        for (const MapModelInstance& m : g.instances) {
            w.Vec(m.base);
            w.Vec(m.wrapOffset);
            w.F32(m.speedFactor);
            w.U32(m.firstSegment);
            w.U32(m.endSegment);
            w.U32(m.edgeMode);
            w.F32(m.turnFactor);
            w.Vec(m.scale);
            w.U32(m.flags);
            w.U32(m.repeat);
            w.Vec(m.step);
        }
    }
    w.Count(map.effects.size());
    for (const MapEffectGroup& g : map.effects) {
        w.Name(g.effect);
        w.Spheres(g.spheres);
        w.Count(g.instances.size());
        for (const MapEffectInstance& e : g.instances) {
            w.Vec(e.base);
            w.F32(e.speedFactor);
            w.U32(e.firstSegment);
            w.U32(e.endSegment);
            w.U32(e.edgeMode);
            w.F32(e.turnFactor);
            w.Vec(e.scale);
            w.U32(e.flags);
        }
    }
    w.Count(map.enemies.size());
    for (const MapEnemyGroup& g : map.enemies) {
        w.Name(g.model);
        // A plain number from the group, not the length of a list: no instance records follow it.
        w.U32(g.count);
    }
    // Measured on the finished bytes, since nested lists make the size awkward to foretell. A map
    // of exactly kMapFileMax bytes still passes.
    if (bytes.size() > kMapFileMax) {
        if (error != nullptr)
            *error = "the map is too large for its file";
        return false;
    }
    out = std::move(bytes);
    return true;
}

bool WriteMapDataFile(const MapDataFile& map, const char* path, std::string* error)
{
    std::string bytes;
    // The map is encoded in full before the file is touched, so a map that fails validation never
    // reaches the disk.
    if (path == nullptr || !EncodeMapData(map, bytes, error))
        return false;
    if (!qplat::WriteFileAtomically(path, bytes.data(), bytes.size())) {
        if (error != nullptr)
            *error = std::string("cannot write ") + path;
        return false;
    }
    return true;
}

} // namespace qmap
