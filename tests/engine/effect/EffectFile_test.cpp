// The .efc format: the writer's bytes against the layout, the round trip,
// every kind of damage failing cleanly, and binding by kind and type.
#include "EffectBuilder.h"
#include "EffectFixture.h"
#include "support/TempDir.h"

#include "engine/effect/EffectContainer.h"
#include "engine/effect/EffectObject.h"
#include "engine/graphics/Shader.h"
#include "engine/model/Mesh.h"
#include "platform/win32/File.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace efftest;

// Checks effect files by building containers in memory, turning them into bytes with Bytes or
// Save, and feeding those bytes, whole or altered, back to the loader. The small byte helpers
// spell out an expected file by hand, while Find walks a finished one to tell the damage tests
// where to patch. A load is judged both by its return value and by what the container holds
// afterwards, since a refused load must change nothing. The last test leaves the format and checks
// how stored names and kinds become resource pointers. Containers are given Release(0) before they
// are destroyed.
struct ContainerDeleter {
    void operator()(CEffectContainer* c) const
    {
        c->Release(0);
        delete c;
    }
};
using Container = std::unique_ptr<CEffectContainer, ContainerDeleter>;

Container Make(CEffectContainer* c) { return Container(c); }

// Loads bytes through a memory stream.
int LoadBytes(CEffectContainer& c, const std::string& bytes)
{
    // A zero-sized buffer may be refused by fmemopen, so empty input goes in as a null stream.
    // Should that load report anything but 0, the result becomes -1, which no test expects.
    if (bytes.empty())
        return c.LoadFromStream(nullptr) == 0 ? 0 : -1;
    // The const_cast only satisfies the signature: in mode "rb" nothing is written through the
    // pointer.
    std::FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    if (f == nullptr)
        return -1;
    const int r = c.LoadFromStream(f);
    std::fclose(f);
    return r;
}

// Copies the value's bytes as they lie in memory, so on a little-endian machine U32(1) gives 01 00
// 00 00.
std::string U32(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string F32(float v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
// The stored length counts the NUL: "c" becomes length 2, then 'c' and the NUL, 6 bytes in all. A
// null pointer becomes a bare length of 0, which differs from an empty string with its length of
// 1.
std::string Str(const char* s) { return s == nullptr ? U32(0) : U32(std::strlen(s) + 1) + std::string(s, std::strlen(s) + 1); }
// An empty key-track record: name, no keys, flags, default.
std::string Track(const char* name, std::int32_t interpolate, const std::string& value)
{
    // No size is stored for the default, so value must have exactly the byte size of the track's
    // type, such as 24 for Position. Otherwise everything after it shifts.
    return Str(name) + U32(0) + U32(static_cast<std::uint32_t>(interpolate)) + U32(0) + value;
}
// Overwrites four bytes in place without growing the string; at + 4 must not exceed its size.
void Put(std::string& bytes, std::size_t at, std::uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }

template <typename T>
bool SameKeys(CKeyFrameList<T>& a, CKeyFrameList<T>& b)
{
    // Equal counts are established first because the key comparison at the end uses a's count to
    // read both arrays.
    if (a.GetCount() != b.GetCount() || a.GetInterpolate() != b.GetInterpolate() || a.GetLoop() != b.GetLoop())
        return false;
    if (std::strcmp(a.GetName(), b.GetName()) != 0)
        return false;
    // Bits are compared rather than values, so 0.0f and -0.0f count as different. That suits a
    // format that should return exactly what was stored.
    if (std::memcmp(&a.GetDefault(), &b.GetDefault(), sizeof(T)) != 0)
        return false;
    // An empty list stops at the count, so GetPtr(0) is not asked for a key that does not exist.
    return a.GetCount() == 0 || std::memcmp(a.GetPtr(0), b.GetPtr(0), a.GetCount() * sizeof(KeyFrame<T>)) == 0;
}

bool SameString(const char* a, const char* b)
{
    // Null matches only null. An object without a resource name must not come back with an empty
    // one.
    return (a == nullptr && b == nullptr) || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0);
}

TEST(EffectFile, TheWriterLaysOutTheFileAsTheReaderReadsIt)
{
    EffectBuilder b("c");
    CEffectObject& o = b.Add("o", nullptr, EFFECT_KIND_TEXTURE);
    TracePoint t;
    t.edgeA = Vec3(1, 2, 3);
    t.edgeB = Vec3(4, 5, 6);
    t.alphaFade = 0.25f;
    t.shrink = 0.5f;
    t.length = 5;
    t.textureName = const_cast<char*>("t.png");
    ASSERT_EQ(o.AddTracePoint(t), 1);
    ASSERT_EQ(o.SetAuxName("x"), 1);

    // Container name, an object count of 1, the object's name, then a zero length for the resource
    // name that was passed as null.
    std::string want = Str("c") + U32(1) + Str("o") + U32(0);
    const Vec3 zero3, one3(1, 1, 1);
    const Vec4 one4(1, 1, 1, 1);
    const Segment zero6;
    const FRect zeroRect;
    const std::int32_t oneParticle = 1;
    const float play = 1.0f;
    const auto bytes = [](const auto& v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
    // The nine tracks carry no index or tag of their own in front, so their order here is part of
    // the format. Find steps through the same order by value size.
    want += Track("Position", 1, bytes(zero6)) + Track("Rotation", 1, bytes(zero3)) +
            Track("Scaling", 1, bytes(one3)) + Track("Color", 1, bytes(one4)) + Track("UV", 1, bytes(zero3)) +
            Track("Rect", 0, bytes(zeroRect)) + Track("Animation", 0, U32(0)) +
            Track("Particle", 0, bytes(oneParticle)) + Track("Play", 1, bytes(play));
    // The effect block: defaults but wrap mode 1 and rotation order 1.
    std::string effectBlock(60, '\0');
    // Offsets count from the start of the block, after its length field; 56 is the last four of
    // the 60 bytes.
    Put(effectBlock, 44, 1);
    Put(effectBlock, 56, 1);
    std::string particleBlock(156, '\0');
    // 152 is the last field of the 156-byte block, directly in front of the trace entries it
    // counts.
    Put(particleBlock, 152, 1); // the trace count, from the list
    want += U32(60) + effectBlock + U32(156) + particleBlock;
    // The trace entry in the reader's 44-byte form: a u32 0 in front.
    want += U32(0) + F32(1) + F32(2) + F32(3) + F32(4) + F32(5) + F32(6) + F32(0.25f) + F32(0.5f) + U32(5) +
            Str("t.png");
    want += Str("x");
    EXPECT_EQ(Bytes(b.Get()), want);

    // And it reads back as the same entry.
    CEffectContainer c;
    ASSERT_EQ(LoadBytes(c, want), 1);
    ASSERT_EQ(c.GetObjectCount(), 1u);
    const TracePoint& r = *c.GetObject(0)->m_traceList.GetItem(0);
    EXPECT_EQ(r.edgeB.y, 5.0f);
    EXPECT_EQ(r.alphaFade, 0.25f);
    EXPECT_EQ(r.length, 5u);
    EXPECT_STREQ(r.textureName, "t.png");
    // Only the texture's name is in the file. The pointer stays null until BindResources looks the
    // name up.
    EXPECT_EQ(r.texture, nullptr);
    c.Release(0);
}

TEST(EffectFile, ARoundTripKeepsEveryFieldAndSavesTheSameBytes)
{
    qtest::TempDir dir;
    Container full = Make(FullContainer());
    const std::string once = Bytes(*full);
    ASSERT_EQ(full->Save(dir.file("full.efc").c_str()), 1);
    // Ties the two ways of writing together, so that tests working on Bytes also speak for what
    // Save puts on disk.
    EXPECT_EQ(dir.read("full.efc"), once);

    CEffectContainer loaded;
    ASSERT_EQ(loaded.Load(dir.file("full.efc").c_str()), 1);
    EXPECT_STREQ(loaded.GetName(), "full");
    ASSERT_EQ(loaded.GetObjectCount(), full->GetObjectCount());
    for (std::uint32_t i = 0; i < full->GetObjectCount(); ++i) {
        SCOPED_TRACE(i);
        CEffectObject& a = *full->GetObject(i);
        CEffectObject& b = *loaded.GetObject(i);
        EXPECT_STREQ(a.GetName(), b.GetName());
        EXPECT_TRUE(SameString(a.GetResourceName(), b.GetResourceName()));
        EXPECT_TRUE(SameString(a.GetAuxName(), b.GetAuxName()));
        // Comparing the whole structure also covers the unused bytes, which no getter would show.
        EXPECT_EQ(std::memcmp(&a.Params(), &b.Params(), sizeof(EffectParams)), 0);
        EXPECT_EQ(std::memcmp(&a.Particles(), &b.Particles(), sizeof(ParticleParams)), 0);
        EXPECT_TRUE(SameKeys(a.m_positionTrack, b.m_positionTrack));
        EXPECT_TRUE(SameKeys(a.m_rotationTrack, b.m_rotationTrack));
        EXPECT_TRUE(SameKeys(a.m_scalingTrack, b.m_scalingTrack));
        EXPECT_TRUE(SameKeys(a.m_colourTrack, b.m_colourTrack));
        EXPECT_TRUE(SameKeys(a.m_uvTrack, b.m_uvTrack));
        EXPECT_TRUE(SameKeys(a.m_rectTrack, b.m_rectTrack));
        EXPECT_TRUE(SameKeys(a.m_animationTrack, b.m_animationTrack));
        EXPECT_TRUE(SameKeys(a.m_particleTrack, b.m_particleTrack));
        EXPECT_TRUE(SameKeys(a.m_playTrack, b.m_playTrack));
        // SameKeys does not look at the blend callback. It is a function address and not part of
        // the record, so loading has to leave the right one in place.
        EXPECT_EQ(b.m_positionTrack.GetBlendCallback(), &PositionCurveBlend);
        ASSERT_EQ(a.m_traceList.GetCount(), b.m_traceList.GetCount());
        for (std::uint32_t k = 0; k < a.m_traceList.GetCount(); ++k) {
            const TracePoint& x = *a.m_traceList.GetItem(k);
            const TracePoint& y = *b.m_traceList.GetItem(k);
            // Stops at textureName because it is a pointer: two equal names may sit at different
            // addresses. The text is compared on its own below.
            EXPECT_EQ(std::memcmp(&x, &y, offsetof(TracePoint, textureName)), 0);
            EXPECT_TRUE(SameString(x.textureName, y.textureName));
        }
    }
    // The comparison in the loop would also pass if both sides had lost these bytes, so fixed
    // values are checked as well.
    EXPECT_EQ(loaded.GetObject(0)->Params().unused[2], 0xCD) << "unused bytes are kept";
    EXPECT_EQ(loaded.GetObject(0)->Particles().unused, 0x12345678u);
    EXPECT_EQ(Bytes(loaded), once) << "a second save gives the same bytes";
    loaded.Release(0);
}

TEST(EffectFile, ANameOfLengthZeroLoadsWithoutAName)
{
    EffectBuilder b(nullptr);
    b.Add("o", nullptr, EFFECT_KIND_TEXTURE);
    const std::string bytes = Bytes(b.Get());
    EXPECT_EQ(bytes.substr(0, 4), U32(0));
    CEffectContainer c;
    // A name is set first so that the null expected below shows the load replaced it, not that
    // there never was one.
    c.SetName("before");
    ASSERT_EQ(LoadBytes(c, bytes), 1);
    EXPECT_EQ(c.GetName(), nullptr);
    CResourceList list;
    list.Add(&c);
    EXPECT_EQ(list.IndexOfName("before"), -1);
    EXPECT_EQ(list.FindByName(""), nullptr);
    // Emptied before c is released, so the list keeps no pointer to a released container.
    list.Resize(0);
    c.Release(0);
}

// Field offsets of FullContainer's bytes that damage is aimed at.
struct Layout {
    // Each offset points at a four-byte length or count; the data it governs starts 4 bytes
    // further on.
    std::size_t containerName = 0;  // its length field
    std::size_t objectCount = 0;
    std::size_t firstObjectName = 0;
    std::size_t firstResourceName = 0;
    std::size_t effectBlockLength = 0;   // of the first object
    std::size_t particleBlockLength = 0; // of the first object
};

// Finds the fields by walking the bytes as the reader does.
Layout Find(const std::string& bytes)
{
    // Expects well-formed bytes with at least one object, as nothing is checked against the end.
    // For a container "c" with an object "o" and no resource name, the object count is at 6, the
    // object name at 10, the resource name at 16 and the first track at 20.
    Layout l;
    std::size_t at = 0;
    const auto u32 = [&](std::size_t p) {
        std::uint32_t v;
        // The fields follow strings of any length and so may be unaligned; memcpy reads them
        // regardless.
        std::memcpy(&v, bytes.data() + p, 4);
        return v;
    };
    l.containerName = at;
    at += 4 + u32(at);
    l.objectCount = at;
    at += 4;
    l.firstObjectName = at;
    at += 4 + u32(at);
    l.firstResourceName = at;
    at += 4 + u32(at);
    // Value sizes of the nine tracks in file order, from Position with six floats to Play with
    // one. A new track or a changed value type must be entered here too, or both block offsets
    // come out wrong.
    for (std::uint32_t value : {24u, 12u, 12u, 16u, 12u, 16u, 4u, 4u, 4u}) {
        at += 4 + u32(at);
        const std::uint32_t keys = u32(at);
        // Skips the key count, the keys with 8 bytes each besides their value, the two flags and
        // the default. A Position track with two keys takes 4 + 2 * 32 + 8 + 24 = 100 bytes after
        // its name.
        at += 4 + keys * (8 + value) + 8 + value;
    }
    l.effectBlockLength = at;
    // Takes the effect block to be 60 bytes instead of reading its length, so Find suits only
    // files with full-sized blocks.
    l.particleBlockLength = at + 4 + 60;
    return l;
}

TEST(EffectFile, DamagedFilesFailWholeAndLeaveTheContainerAsItWas)
{
    Container full = Make(FullContainer());
    const std::string good = Bytes(*full);
    const Layout l = Find(good);
    std::uint32_t v = 0;
    std::memcpy(&v, good.data() + l.effectBlockLength, 4);
    // If the walk were wrong, the patches would hit other bytes and the loads might fail for the
    // wrong reason.
    ASSERT_EQ(v, 60u) << "the layout walk is off";

    // Each helper starts from a fresh copy of the good bytes, so a case carries exactly one kind
    // of damage.
    const auto cut = [&](std::size_t n) { return good.substr(0, n); };
    const auto patch = [&](std::size_t at, std::uint32_t value) {
        std::string s = good;
        Put(s, at, value);
        return s;
    };
    const auto setByte = [&](std::size_t at, char c) {
        std::string s = good;
        s[at] = c;
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The offsets pick exact spots: name + 6 keeps the length and two characters, count + 2 keeps
    // half the count, and name + 4 + 4 is the NUL after "full". The object case uses + 5, which
    // fits a name of five characters. Lengths near the top of the range also catch sums that wrap:
    // 0xFFFFFFFF + 4 is 3 in 32 bits.
    const std::vector<Case> cases = {
        {"empty file", ""},
        {"container name cut", cut(l.containerName + 6)},
        {"no object count", cut(l.objectCount + 2)},
        {"container name past the file", patch(l.containerName, 0xFFFFFFF0u)},
        {"object count past the file", patch(l.objectCount, 0x40000000u)},
        {"one object more than the file holds", patch(l.objectCount, full->GetObjectCount() + 1)},
        {"object name past the file", patch(l.firstObjectName, 0x7FFFFFFFu)},
        {"resource name past the file", patch(l.firstResourceName, 0xFFFFFFFFu)},
        {"effect block past the file", patch(l.effectBlockLength, 0xFFFFFF00u)},
        {"particle block past the file", patch(l.particleBlockLength, 0x80000000u)},
        {"container name without its NUL", setByte(l.containerName + 4 + 4, 'x')},
        {"object name without its NUL", setByte(l.firstObjectName + 4 + 5, 'x')},
        {"huge trace count", patch(l.particleBlockLength + 4 + 152, 0x40000000u)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CEffectContainer target;
        target.SetName("kept");
        auto* keptObject = new CEffectObject();
        keptObject->SetName("old");
        target.AddObject(keptObject);
        EXPECT_EQ(LoadBytes(target, c.bytes), 0);
        EXPECT_STREQ(target.GetName(), "kept");
        ASSERT_EQ(target.GetObjectCount(), 1u);
        // Compares the pointer, so an equal object put in place of the old one would not pass.
        EXPECT_EQ(target.GetObject(0), keptObject);
        target.Release(0);
    }
    // Every cut short of the whole file fails.
    for (std::size_t n = 0; n < good.size(); ++n) {
        CEffectContainer target;
        ASSERT_EQ(LoadBytes(target, cut(n)), 0) << n << " of " << good.size();
        ASSERT_EQ(target.GetObjectCount(), 0u);
        target.Release(0);
    }
    CEffectContainer whole;
    // The uncut bytes must load, which shows that the failures above came from the cuts.
    EXPECT_EQ(LoadBytes(whole, good), 1);
    whole.Release(0);
}

TEST(EffectFile, TraceEntriesOutsideTheirLimitsFailTheLoad)
{
    const auto withTrace = [](std::uint32_t length, std::uint32_t entries, const char* name) {
        EffectBuilder b("t");
        CEffectObject& o = b.Add("o", nullptr, EFFECT_KIND_TEXTURE);
        // The writer refuses more than kMaxTraceEntries, so it produces at most that many and the
        // rest are spliced into the bytes.
        const std::uint32_t written = entries < kMaxTraceEntries ? entries : kMaxTraceEntries;
        for (std::uint32_t i = 0; i < written; ++i) {
            TracePoint t;
            // A length the writer accepts; the one under test is patched in afterwards.
            t.length = 4;
            t.textureName = const_cast<char*>(name);
            o.AddTracePoint(t);
        }
        std::string bytes = Bytes(b.Get());
        // Past the writer's limit: one more copy of an entry, before the
        // auxiliary name's length (the last 4 bytes), and the count raised.
        const std::size_t block = Find(bytes).particleBlockLength + 4;
        // The name's text and NUL come on top of the fixed part, which already includes the name's
        // length field.
        const std::size_t entryBytes = kTraceEntryBytes + std::strlen(name) + 1;
        for (std::uint32_t i = written; i < entries; ++i) {
            // The last 4 bytes are the auxiliary name's length only because this file has one
            // object and no such name. For kMaxTraceEntries + 1 the loop runs once and raises the
            // count by one.
            bytes.insert(bytes.size() - 4, bytes.substr(block + 156, entryBytes));
            Put(bytes, block + 152, i + 1);
        }
        if (entries != 0) {
            // The first entry's length, written past the writer's checks.
            const std::size_t entry = Find(bytes).particleBlockLength + 4 + 156;
            // The length follows the leading zero, six edge floats and two more floats: 4 + 24 + 8
            // = 36.
            Put(bytes, entry + 36, length);
        }
        return bytes;
    };
    struct Case {
        std::uint32_t length;
        std::uint32_t entries;
        int loads;
    };
    // Both limits are tested on either side: 32768 loads and 32769 does not, likewise the entry
    // count at its maximum and one above. 0xFFFFFFFF would be -1 in a signed comparison and slip
    // under the limit; a length of 0 is allowed.
    for (const Case& c : {Case{32768, 1, 1}, Case{32769, 1, 0}, Case{0xFFFFFFFFu, 1, 0}, Case{0, 1, 1},
                          Case{4, kMaxTraceEntries, 1}, Case{4, kMaxTraceEntries + 1, 0}}) {
        SCOPED_TRACE(testing::Message() << c.length << " x " << c.entries);
        CEffectContainer target;
        EXPECT_EQ(LoadBytes(target, withTrace(c.length, c.entries, "a.png")), c.loads);
        target.Release(0);
    }
    // A texture name without its NUL.
    std::string bytes = withTrace(4, 1, "a.png");
    // Past the block's 156 bytes, the entry's 44 and the five letters of "a.png" lies the NUL.
    const std::size_t nameEnd = Find(bytes).particleBlockLength + 4 + 156 + 44 + 5;
    bytes[nameEnd] = 'x';
    CEffectContainer target;
    EXPECT_EQ(LoadBytes(target, bytes), 0);
    target.Release(0);
}

TEST(EffectFile, BlockLengthsOtherThanTheBlockSizeReadWhatTheyHold)
{
    EffectBuilder b("blocks");
    CEffectObject& o = b.Add("o", nullptr, EFFECT_KIND_TEXTURE);
    o.Params().lifetime = 2.0f;
    o.Params().radius = 3.0f;
    o.Params().blendMode = 5;
    o.Particles().speed = 9.0f;
    const std::string good = Bytes(b.Get());
    const Layout l = Find(good);

    // A short effect block: 8 bytes (lifetime and kind), the rest defaults.
    std::string shortBlock = good;
    Put(shortBlock, l.effectBlockLength, 8);
    // Removes the 60 - 8 = 52 bytes that the new length no longer covers, so the particle block
    // follows directly.
    shortBlock.erase(l.effectBlockLength + 4 + 8, 52);
    CEffectContainer a;
    ASSERT_EQ(LoadBytes(a, shortBlock), 1);
    EXPECT_EQ(a.GetObject(0)->Params().lifetime, 2.0f);
    EXPECT_EQ(a.GetObject(0)->Params().radius, 0.0f);
    EXPECT_EQ(a.GetObject(0)->Params().wrapMode, 1) << "defaults behind a short block";
    EXPECT_EQ(a.GetObject(0)->Particles().speed, 9.0f);

    // A long particle block: the block, then 12 bytes that are skipped.
    std::string longBlock = good;
    // 168 is the block's 156 bytes plus 12 extra. If those were not skipped, the next field, the
    // auxiliary name's length, would be read as 0x7F7F7F7F and the load would fail.
    Put(longBlock, l.particleBlockLength, 168);
    longBlock.insert(l.particleBlockLength + 4 + 156, std::string(12, '\x7F'));
    CEffectContainer c;
    ASSERT_EQ(LoadBytes(c, longBlock), 1);
    EXPECT_EQ(c.GetObject(0)->Particles().speed, 9.0f);
    EXPECT_EQ(c.GetObject(0)->Params().blendMode, 5);
    EXPECT_EQ(Bytes(c), good) << "written back with the block sizes";
    a.Release(0);
    c.Release(0);
}

TEST(EffectFile, SavingRefusesWhatLoadingWouldRefuseAndKeepsTheOldFile)
{
    qtest::TempDir dir;
    EffectBuilder b("t");
    CEffectObject& o = b.Add("o", nullptr, EFFECT_KIND_TEXTURE);
    const std::string path = dir.file("t.efc");
    ASSERT_EQ(b.Get().Save(path.c_str()), 1);
    const std::string before = dir.read("t.efc");
    TracePoint t;
    // One above the limit, so the refusal has to come from Save.
    t.length = kMaxTraceLength + 1;
    o.AddTracePoint(t);
    EXPECT_EQ(b.Get().Save(path.c_str()), 0);
    // The refused save must not have truncated or partly replaced the file already at that path.
    EXPECT_EQ(dir.read("t.efc"), before);
    EXPECT_EQ(o.Save(path.c_str(), nullptr), 0);
    EXPECT_EQ(dir.read("t.efc"), before);
}

TEST(EffectFile, ANullPathUsesTheNameAndStaysBelowTheCurrentFolder)
{
    qtest::TempDir dir;
    char saved[4096];
    // The current folder belongs to the whole process, so it is remembered here and restored at
    // the end for the tests that follow.
    ASSERT_GT(GetCurrentDirectoryA(sizeof saved, saved), 0u);
    std::filesystem::create_directories(dir.file("work/sub"));
    ASSERT_TRUE(SetCurrentDirectoryA(dir.file("work").c_str()));
    struct Case {
        const char* name;
        int saved;
        const char* file; // relative to dir, when saved
    };
    // With dir/work as the current folder, both escaping names would land in dir/escape.efc: the
    // second goes from work/sub up to work and then up to dir. The rooted and drive names carry no
    // file to check, since they would point outside dir.
    for (const Case& c : {Case{"fx", 1, "work/fx.efc"}, Case{"sub\\fx", 1, "work/sub/fx.efc"},
                          Case{"..\\escape", 0, "escape.efc"}, Case{"sub\\..\\..\\escape", 0, "escape.efc"},
                          Case{"\\abs", 0, nullptr}, Case{"C:evil", 0, nullptr}, Case{nullptr, 0, nullptr}}) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(none)");
        EffectBuilder b(c.name);
        b.Add("o", nullptr, EFFECT_KIND_TEXTURE);
        EXPECT_EQ(b.Get().Save(nullptr), c.saved);
        if (c.file != nullptr) {
            EXPECT_EQ(std::filesystem::exists(dir.file(c.file)), c.saved == 1);
        }
        if (c.saved == 1) {
            CEffectContainer back;
            // Load with a null path also builds the path from the name, so the name must be set
            // beforehand.
            back.SetName(c.name);
            EXPECT_EQ(back.Load(nullptr), 1);
            EXPECT_EQ(back.GetObjectCount(), 1u);
            back.Release(0);
        }
    }
    ASSERT_TRUE(SetCurrentDirectoryA(saved));
}

TEST(EffectFile, AMissingFileLoadsNothing)
{
    qtest::TempDir dir;
    CEffectContainer c;
    c.SetName("kept");
    EXPECT_EQ(c.Load(dir.file("none.efc").c_str()), 0);
    EXPECT_STREQ(c.GetName(), "kept");
    CEffectObject o;
    EXPECT_EQ(o.Load(dir.file("none.efc").c_str(), nullptr), 0);
    c.Release(0);
    o.Release(0);
}

TEST(EffectFile, AnObjectLoadsAloneAndIsUnchangedByADamagedRecord)
{
    qtest::TempDir dir;
    Container full = Make(FullContainer());
    CEffectObject& first = *full->GetObject(0);
    ASSERT_EQ(first.Save(dir.file("o.rec").c_str(), nullptr), 1);
    const std::string record = dir.read("o.rec");

    CEffectObject o;
    o.SetName("old");
    o.Params().blendMode = 6;
    // The record ends with the auxiliary name, so dropping 3 bytes breaks it at the very end. By
    // then all other fields have been read, and none of them may have reached the object.
    dir.write("cut.rec", record.substr(0, record.size() - 3));
    EXPECT_EQ(o.Load(dir.file("cut.rec").c_str(), nullptr), 0);
    EXPECT_STREQ(o.GetName(), "old");
    EXPECT_EQ(o.Params().blendMode, 6);
    EXPECT_EQ(o.m_positionTrack.GetCount(), 0u);

    // Uses the same object again, so a failed load must also leave it fit for a good one.
    ASSERT_EQ(o.Load(dir.file("o.rec").c_str(), nullptr), 1);
    EXPECT_STREQ(o.GetName(), first.GetName());
    EXPECT_EQ(o.m_positionTrack.GetCount(), 2u);
    // The record stores no name for the trace list, so loading must keep the one it has.
    EXPECT_STREQ(o.m_traceList.GetName(), "Trace");
    EXPECT_STREQ(o.GetAuxName(), "aux text");
    std::string again;
    ASSERT_TRUE(o.AppendRecord(again));
    EXPECT_EQ(again, record);
    o.Release(0);
}

// Binding needs textures with sizes: a headless device.
class EffectBindTest : public EffectTest {};

TEST_F(EffectBindTest, TheStoredKindChoosesTheListAndTheTypeDecidesTheKind)
{
    CTexture* spark = MakeTexture("Data\\Texture\\spark.png", 32, 16);
    CTexture* upper = MakeTexture("Data\\Texture\\UPPER.png", 8, 8);
    CMesh mesh;
    mesh.SetName("Model\\ring.dds.mdl");
    meshes.Add(&mesh);
    CShader shader;
    shader.SetName("Data\\Texture\\shader.png");
    // A shader is put among the textures under a matching name, so that a search by name alone
    // would find it.
    textures.Add(&shader);

    EffectBuilder b("bind");
    // The folders differ from the texture's own and the match still succeeds: only the file name
    // part decides.
    CEffectObject& byFolder = b.Add("folder", "Other\\Folder\\spark.png", EFFECT_KIND_TEXTURE);
    CEffectObject& byCase = b.Add("case", "upper.png", EFFECT_KIND_TEXTURE);
    CEffectObject& wrongList = b.Add("wrong", "spark.png", EFFECT_KIND_MESH);
    CEffectObject& meshNamedLikeTexture = b.Add("mesh", "ring.dds.mdl", EFFECT_KIND_MESH);
    CEffectObject& notDrawable = b.Add("shader", "shader.png", EFFECT_KIND_TEXTURE);
    // Names the container itself. This resolves because KeepBound adds the container to the
    // effects list before binding.
    CEffectObject& nested = b.Add("nested", "bind", EFFECT_KIND_EFFECT);
    CEffectObject& unknownKind = b.Add("kind9", "spark.png", static_cast<EffectKind>(9));
    TracePoint t;
    t.length = 2;
    t.textureName = const_cast<char*>("spark.png");
    byFolder.AddTracePoint(t);
    t.textureName = const_cast<char*>("shader.png");
    byFolder.AddTracePoint(t);
    // The same point is reused for three entries: a texture, a name that finds a shader, and no
    // name at all.
    t.textureName = nullptr;
    byFolder.AddTracePoint(t);
    CEffectContainer* c = KeepBound(b);

    EXPECT_EQ(byFolder.GetResource(), spark);
    EXPECT_EQ(byFolder.Params().kind, EFFECT_KIND_TEXTURE);
    // Binding a texture sets the default rectangle to its full size, here 32 by 16, in place of
    // the zero rectangle a new object starts with.
    const FRect& whole = byFolder.m_rectTrack.GetDefault();
    EXPECT_EQ(whole.left, 0.0f);
    EXPECT_EQ(whole.top, 0.0f);
    EXPECT_EQ(whole.right, 32.0f);
    EXPECT_EQ(whole.bottom, 16.0f);
    EXPECT_EQ(byCase.GetResource(), nullptr) << "file names compare with case";
    EXPECT_EQ(wrongList.GetResource(), nullptr) << "kind 1 looks among the meshes";
    EXPECT_EQ(wrongList.Params().kind, EFFECT_KIND_MESH);
    EXPECT_EQ(meshNamedLikeTexture.GetResource(), &mesh);
    EXPECT_EQ(meshNamedLikeTexture.Params().kind, EFFECT_KIND_MESH) << "a name is not a type";
    EXPECT_EQ(notDrawable.GetResource(), nullptr) << "a shader is nothing a particle shows";
    EXPECT_EQ(notDrawable.Params().kind, EFFECT_KIND_TEXTURE);
    EXPECT_EQ(nested.GetResource(), c);
    EXPECT_EQ(nested.Params().kind, EFFECT_KIND_EFFECT);
    EXPECT_EQ(unknownKind.GetResource(), nullptr);
    EXPECT_EQ(byFolder.m_traceList.GetItem(0)->texture, spark);
    EXPECT_EQ(byFolder.m_traceList.GetItem(1)->texture, nullptr);
    EXPECT_EQ(byFolder.m_traceList.GetItem(2)->texture, nullptr);
    EXPECT_NE(upper, nullptr);

    // Binding by hand: the type sets the kind; null unbinds and keeps it.
    CEffectObject& any = byFolder;
    any.BindResource(&mesh);
    EXPECT_EQ(any.Params().kind, EFFECT_KIND_MESH);
    any.BindResource(nullptr);
    EXPECT_EQ(any.GetResource(), nullptr);
    EXPECT_EQ(any.Params().kind, EFFECT_KIND_MESH);

    // Without lists nothing is bound and nothing fails.
    c->BindResources(nullptr, nullptr, nullptr, nullptr);
    // The entry pointed at spark before, so binding without lists clears old pointers instead of
    // leaving them.
    EXPECT_EQ(byFolder.m_traceList.GetItem(0)->texture, nullptr);
    // mesh and shader are locals while the lists belong to the fixture, so the lists are emptied
    // before the two go out of scope.
    meshes.Resize(0);
    textures.Resize(0);
    mesh.Release(0);
    shader.Release(0);
}

} // namespace
