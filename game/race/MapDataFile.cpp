/*
 * Turns the bytes of a stage map into a MapDataFile in two passes: a bounds-checked read in file
 * order, then a check that the values can be placed. ParseMapDataFile drives both on a local map
 * and hands it over only when both succeed. The read walks one cursor forward, so the order of the
 * reads is the file format, and a count is weighed against the bytes left before a vector is sized
 * by it. ValidateMapData reads no bytes, so it can also check a map built in memory. The first
 * failure stops the work and gives the reason.
 */
#include "game/race/MapDataFile.h"

#include "common/ByteOrder.h"
#include "game/race/RaceTypes.h"

#include <cmath>
#include <cstring>

namespace {

// The result is false in every case, so a caller can report and leave in one statement. With a
// null error the reason is dropped.
bool Fail(std::string* error, const std::string& why)
{
    if (error != nullptr)
        *error = why;
    return false;
}

// Fixed sizes of the records, which bound every count by the bytes left.
constexpr std::size_t kRectSize = 16;
constexpr std::size_t kVecSize = 12;
constexpr std::size_t kSphereSize = 20;
// Both backdrop sizes include the leading 4-byte form: 52 bytes for a scroll, 64 for a pan. A
// field added to a read in ParseAll must be added to its size here too.
constexpr std::size_t kScrollSize = 4 + kRectSize + 4 + kVecSize + 4 + 4 + 4 + 4;
constexpr std::size_t kPanSize = 4 + kRectSize + kRectSize + 4 + 4 + kVecSize + 4 + 4;
// The form is known only once an instance is being read, so the count is bounded by the smaller
// layout, 52 bytes. Pans that run past the end are caught by their own reads.
constexpr std::size_t kBackdropInstanceMin = kScrollSize < kPanSize ? kScrollSize : kPanSize;
constexpr std::size_t kSpriteInstanceSize = kVecSize * 3 + 4 * 6;
constexpr std::size_t kModelInstanceSize = kVecSize * 4 + 4 * 7;
constexpr std::size_t kEffectInstanceSize = kVecSize * 2 + 4 * 6;
constexpr std::size_t kGroupHeadSize = kMapNameSize + 4;

// A forward cursor over borrowed bytes, which must outlive it. Each read checks the bytes left
// before it moves, so m_p stays at or before m_end and Left() cannot wrap.
class Reader {
public:
    Reader(const unsigned char* p, std::size_t size) : m_p(p), m_end(p + size) {}

    std::size_t Left() const { return static_cast<std::size_t>(m_end - m_p); }
    bool U32(std::uint32_t& v)
    {
        if (Left() < 4)
            return false;
        v = LoadLe32(m_p);
        m_p += 4;
        return true;
    }
    bool I32(std::int32_t& v)
    {
        std::uint32_t u;
        if (!U32(u))
            return false;
        // Copies the bit pattern, so 0xFFFFFFFF becomes -1. F32 does the same, which lets NaN and
        // infinity through to ValidateMapData.
        std::memcpy(&v, &u, 4);
        return true;
    }
    bool F32(float& v)
    {
        std::uint32_t u;
        if (!U32(u))
            return false;
        std::memcpy(&v, &u, 4);
        return true;
    }
    // The && runs left to right, which fixes the order x, y, z. A failure midway leaves the cursor
    // after the components already read, so the caller has to give up.
    bool Vec(MapVec3& v) { return F32(v.x) && F32(v.y) && F32(v.z); }
    bool Rect(MapRect& r) { return F32(r.left) && F32(r.top) && F32(r.right) && F32(r.bottom); }
    bool Bytes(void* out, std::size_t n)
    {
        if (Left() < n)
            return false;
        std::memcpy(out, m_p, n);
        m_p += n;
        return true;
    }
    // A name must end within its field; what follows its NUL is padding.
    bool Name(std::string& out, bool& unterminated)
    {
        unterminated = false;
        if (Left() < kMapNameSize)
            return false;
        const void* nul = std::memchr(m_p, '\0', kMapNameSize);
        if (nul == nullptr) {
            unterminated = true;
            return false;
        }
        // The characters before the first NUL are copied, at most 127; a NUL at offset 5 gives a
        // 5-character name. The cursor still moves the full 128 bytes, to the field that follows.
        out.assign(reinterpret_cast<const char*>(m_p), static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - m_p));
        m_p += kMapNameSize;
        return true;
    }
    // A count whose records (each at least recordSize bytes) fit in what is left.
    bool Count(std::uint32_t& n, std::size_t recordSize)
    {
        // The 64-bit product cannot wrap, even where size_t has 32 bits. Three spheres of 20 bytes
        // need 60 bytes left after the count itself; a count of 0 passes.
        return U32(n) && static_cast<std::uint64_t>(n) * recordSize <= Left();
    }

private:
    const unsigned char* m_p;
    const unsigned char* m_end;
};

bool Finite(float f) { return std::isfinite(f); }
bool Positive(float f) { return std::isfinite(f) && f > 0.0f; }
// Checking the differences covers right and bottom as well: an infinite or NaN edge makes the
// difference fail Positive. Left 10 with right 10 gives 0 and is refused, as is a flipped
// rectangle.
bool HasArea(const MapRect& r)
{
    return Finite(r.left) && Finite(r.top) && Positive(r.right - r.left) && Positive(r.bottom - r.top);
}
// Names from Reader::Name can fail only by being empty; the length and NUL tests matter for maps
// filled in by other means.
bool GoodName(const std::string& n) { return !n.empty() && n.size() <= kMapNameMax && n.find('\0') == std::string::npos; }

bool ReadSpheres(Reader& in, std::vector<StageSphere>& out)
{
    std::uint32_t n;
    if (!in.Count(n, kSphereSize))
        return false;
    out.resize(n);
    for (StageSphere& s : out)
        if (!in.Vec(s.offset) || !in.F32(s.radius) || !in.F32(s.push))
            return false;
    return true;
}

// Reads the sections in their fixed order and judges only structure, not values. On failure the
// map is left partly filled and why holds the reason.
bool ParseAll(Reader& in, MapDataFile& map, std::string& why)
{
    bool unterminated = false;
    // Reader::Name resets the flag on each call, so it is true here only when the name just tried
    // had no NUL. Other failures get the short-file wording.
    const auto Short = [&](const char* what) {
        why = unterminated ? std::string(what) + ": a name does not end within its 128 bytes"
                           : std::string(what) + ": the file ends early or a count is past its end";
        return false;
    };
    StageMapParams& p = map.params;
    if (!in.F32(p.courseLength) || !in.F32(p.segmentLength) || !in.F32(p.zoom) || !in.Vec(p.flow) ||
        !in.I32(p.wind) || !in.I32(p.circles) || !in.F32(p.reserved0[0]) || !in.F32(p.reserved0[1]) ||
        !in.F32(p.reserved0[2]) || !in.Bytes(p.reserved1, sizeof p.reserved1) || !in.I32(p.reserved2))
        return Short("parameters");

    std::uint32_t groups, count;
    if (!in.Count(groups, kGroupHeadSize))
        return Short("backdrops");
    map.backdrops.resize(groups);
    for (MapBackdropGroup& g : map.backdrops) {
        if (!in.Name(g.picture, unterminated) || !in.Count(count, kBackdropInstanceMin))
            return Short("backdrops");
        g.instances.resize(count);
        for (MapBackdropInstance& b : g.instances) {
            if (!in.U32(b.form))
                return Short("backdrops");
            bool ok;
            // The two forms differ in length and field order, so the choice decides where the next
            // record starts. An unknown form is read as a scroll and refused later by
            // ValidateMapData.
            if (b.form == kMapFormPan)
                ok = in.Rect(b.source) && in.Rect(b.panEnd) && in.F32(b.panLength) && in.U32(b.fill) &&
                     in.Vec(b.base) && in.U32(b.firstSegment) && in.U32(b.endSegment);
            else
                ok = in.Rect(b.source) && in.U32(b.fill) && in.Vec(b.base) && in.F32(b.speedFactor) &&
                     in.U32(b.firstSegment) && in.U32(b.endSegment) && in.U32(b.wrapCount);
            if (!ok)
                return Short("backdrops");
        }
    }

    if (!in.Count(groups, kGroupHeadSize))
        return Short("sprites");
    map.sprites.resize(groups);
    for (MapSpriteGroup& g : map.sprites) {
        // A subgroup takes at least 20 bytes, its rectangle and its instance count. The inner loop
        // reuses count, which is harmless because the outer one runs over the vector already
        // resized.
        if (!in.Name(g.picture, unterminated) || !in.Count(count, kRectSize + 4))
            return Short("sprites");
        g.subgroups.resize(count);
        for (MapSpriteSubgroup& sub : g.subgroups) {
            if (!in.Rect(sub.source) || !in.Count(count, kSpriteInstanceSize))
                return Short("sprites");
            sub.instances.resize(count);
            for (MapSpriteInstance& s : sub.instances)
                if (!in.Vec(s.base) || !in.Vec(s.scatter) || !in.F32(s.speedFactor) || !in.U32(s.firstSegment) ||
                    !in.U32(s.endSegment) || !in.U32(s.edgeMode) || !in.U32(s.flags) || !in.U32(s.repeat) ||
                    !in.Vec(s.step))
                    return Short("sprites");
        }
    }

    // These groups hold two counts, spheres and instances, hence 4 bytes more than the plain head:
    // 136 in all.
    if (!in.Count(groups, kGroupHeadSize + 4))
        return Short("models");
    map.models.resize(groups);
    for (MapModelGroup& g : map.models) {
        if (!in.Name(g.model, unterminated) || !ReadSpheres(in, g.spheres) || !in.Count(count, kModelInstanceSize))
            return Short("models");
        g.instances.resize(count);
        for (MapModelInstance& m : g.instances)
            if (!in.Vec(m.base) || !in.Vec(m.wrapOffset) || !in.F32(m.speedFactor) || !in.U32(m.firstSegment) ||
                !in.U32(m.endSegment) || !in.U32(m.edgeMode) || !in.F32(m.turnFactor) || !in.Vec(m.scale) ||
                !in.U32(m.flags) || !in.U32(m.repeat) || !in.Vec(m.step))
                return Short("models");
    }

    if (!in.Count(groups, kGroupHeadSize + 4))
        return Short("effects");
    map.effects.resize(groups);
    for (MapEffectGroup& g : map.effects) {
        if (!in.Name(g.effect, unterminated) || !ReadSpheres(in, g.spheres) ||
            !in.Count(count, kEffectInstanceSize))
            return Short("effects");
        g.instances.resize(count);
        for (MapEffectInstance& e : g.instances)
            if (!in.Vec(e.base) || !in.F32(e.speedFactor) || !in.U32(e.firstSegment) || !in.U32(e.endSegment) ||
                !in.U32(e.edgeMode) || !in.F32(e.turnFactor) || !in.Vec(e.scale) || !in.U32(e.flags))
                return Short("effects");
    }

    if (!in.Count(groups, kGroupHeadSize))
        return Short("enemies");
    map.enemies.resize(groups);
    for (MapEnemyGroup& g : map.enemies)
        if (!in.Name(g.model, unterminated) || !in.U32(g.count))
            return Short("enemies");

    // With no trailer in the format, leftover bytes mean the sections were not laid out as read
    // here.
    if (in.Left() != 0) {
        why = "bytes after the enemy groups";
        return false;
    }
    return true;
}

} // namespace

int MapEnemyKind(const std::string& model)
{
    // An exact, case-sensitive match; the first equal entry gives the kind.
    for (int i = 0; i < ENEMY_KIND_COUNT; ++i)
        if (model == kEnemyModels[i])
            return i;
    return -1;
}

bool ValidateMapData(const MapDataFile& map, std::string* error)
{
    const StageMapParams& p = map.params;
    if (!Positive(p.zoom))
        return Fail(error, "the camera zoom is not above 0");
    if (!Positive(p.segmentLength))
        return Fail(error, "the segment length is not above 0");
    // Only NaN and infinity are refused; a length of 0 or below passes.
    if (!Finite(p.courseLength))
        return Fail(error, "the course length is not a number");
    // A flow of (3, 4, 0) has length 5 and passes. The length is tested too because components can
    // be finite while their squares overflow or vanish to 0.
    if (!Finite(p.flow.x) || !Finite(p.flow.y) || !Finite(p.flow.z) ||
        !Positive(std::sqrt(p.flow.x * p.flow.x + p.flow.y * p.flow.y + p.flow.z * p.flow.z)))
        return Fail(error, "the flow has no length");
    std::uint64_t objects = 0;
    // An instance counts once for itself and once per repeat, so a repeat of 1024 adds 1025
    // objects. The sum is 64-bit and is compared with its limit only after all groups are counted.
    const auto Repeats = [&](std::uint32_t r) {
        objects += 1 + static_cast<std::uint64_t>(r);
        return r <= kMapRepeatMax;
    };
    for (const MapBackdropGroup& g : map.backdrops) {
        if (!GoodName(g.picture))
            return Fail(error, "a backdrop picture name is empty or too long");
        for (const MapBackdropInstance& b : g.instances) {
            objects += 1;
            if (b.form != kMapFormScroll && b.form != kMapFormPan)
                return Fail(error, "a backdrop form is neither 0 (scroll) nor 1 (pan)");
            if (!HasArea(b.source) || (b.form == kMapFormPan && !HasArea(b.panEnd)))
                return Fail(error, "a backdrop rectangle has no width or height");
            if (b.form == kMapFormPan && !Positive(b.panLength))
                return Fail(error, "a backdrop pan length is not above 0");
        }
    }
    for (const MapSpriteGroup& g : map.sprites) {
        if (!GoodName(g.picture))
            return Fail(error, "a sprite picture name is empty or too long");
        for (const MapSpriteSubgroup& sub : g.subgroups) {
            if (!HasArea(sub.source))
                return Fail(error, "a sprite source rectangle has no width or height");
            for (const MapSpriteInstance& s : sub.instances)
                if (!Repeats(s.repeat))
                    return Fail(error, "a sprite repeat count is too large");
        }
    }
    for (const MapModelGroup& g : map.models) {
        if (!GoodName(g.model))
            return Fail(error, "a model name is empty or too long");
        for (const MapModelInstance& m : g.instances)
            if (!Repeats(m.repeat))
                return Fail(error, "a model repeat count is too large");
    }
    for (const MapEffectGroup& g : map.effects) {
        if (!GoodName(g.effect))
            return Fail(error, "an effect name is empty or too long");
        // Effects have no repeat field, so each instance is one object.
        objects += g.instances.size();
    }
    std::uint64_t enemies = 0;
    for (const MapEnemyGroup& g : map.enemies) {
        if (MapEnemyKind(g.model) < 0)
            return Fail(error, "an enemy model is not one of the enemy table");
        // Summed in 64 bits, so large counts cannot wrap back under the limit. Enemies have their
        // own bound and are not added to objects.
        enemies += g.count;
    }
    if (enemies > kMapEnemyMax)
        return Fail(error, "too many enemies");
    // Each repeat may be in range and the total still too high: 63 instances repeated 1024 times
    // make 64575 objects and pass, 64 make 65600 and exceed 65536.
    if (objects > kMapObjectMax)
        return Fail(error, "too many stage objects");
    return true;
}

bool ParseMapDataFile(const void* bytes, std::size_t size, MapDataFile& out, std::string* error)
{
    // Null with size 0 goes on and fails as a short file at the parameters.
    if (bytes == nullptr && size != 0)
        return Fail(error, "no data");
    if (size > kMapFileMax)
        return Fail(error, "the file is too large for a map");
    Reader in(static_cast<const unsigned char*>(bytes), size);
    // Filled apart from out, so a failure in either pass leaves the caller's map as it was.
    MapDataFile map;
    std::string why;
    if (!ParseAll(in, map, why))
        return Fail(error, why);
    if (!ValidateMapData(map, error))
        return false;
    out = std::move(map);
    return true;
}
