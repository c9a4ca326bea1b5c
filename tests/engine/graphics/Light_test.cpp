// Light records written and read byte for byte, bad records refused with
// nothing changed, what Apply hands the device, and lit pixels against
// Direct3D's lighting formula.
#include "SceneFixture.h"

#include "engine/graphics/Light.h"
#include "support/TempDir.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace gfxtest;

using Bytes = std::vector<std::uint8_t>;

// Lowest byte first: 6 becomes 06 00 00 00.
void Put32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Writes the float's bit pattern, not its rounded value: 1.0f is 0x3F800000, stored as 00 00 80
// 3F.
void PutF(Bytes& b, float f)
{
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(b, v);
}

std::string AsString(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

// Everything a load may change.
struct Snapshot {
    std::string name;
    // Tells a null name from an empty one, since both leave name empty.
    bool hasName;
    std::int32_t bufferSize;
    float f[13];
    std::uint32_t colours[3];
    std::uint8_t type;

    explicit Snapshot(const CLight& l)
        : name(l.GetName() != nullptr ? l.GetName() : ""), hasName(l.GetName() != nullptr),
          bufferSize(l.GetBufferSize()),
          f{l.m_position.x, l.m_position.y, l.m_position.z, l.m_direction.x, l.m_direction.y, l.m_direction.z,
            l.m_range, l.m_attenuation0, l.m_attenuation1, l.m_attenuation2, l.m_falloff, l.m_theta, l.m_phi},
          colours{l.m_diffuse, l.m_ambient, l.m_specular}, type(l.m_type)
    {
    }
    // The floats are compared as bits, so a round trip has to be exact; even 0.0f turning into
    // -0.0f would count as a change.
    bool operator==(const Snapshot& o) const
    {
        // The root keeps a stale size when its name is cleared.
        return name == o.name && hasName == o.hasName && (!hasName || bufferSize == o.bufferSize) &&
               std::memcmp(f, o.f, sizeof f) == 0 && std::memcmp(colours, o.colours, sizeof colours) == 0 &&
               type == o.type;
    }
};

// A spot light with every field distinct.
void MakeSpot(CLight& l)
{
    // Ten characters and the closing zero make the stored length 11, the figure the size checks
    // below use.
    l.SetName("Spot light");
    l.m_position = Vec3(1.5f, -2.25f, 3.0f);
    l.m_direction = Vec3(0.0f, -0.6f, 0.8f);
    l.m_range = 42.0f;
    l.m_diffuse = 0x80FF4020;
    l.m_ambient = 0xFF102030;
    l.m_specular = 0x01020304;
    l.m_type = LIGHTTYPE_SPOT;
    l.m_attenuation0 = 0.5f;
    l.m_attenuation1 = 0.25f;
    l.m_attenuation2 = 0.125f;
    l.m_falloff = 2.0f;
    l.m_theta = 0.5f;
    l.m_phi = 1.0f;
}

// Takes the current position as the length, so call it right after writing, with the stream at its
// end. The rewind also lets the stream switch from writing to reading. The position is left at the
// end again.
Bytes FileBytes(std::FILE* f)
{
    std::fflush(f);
    const long end = std::ftell(f);
    std::rewind(f);
    Bytes b(static_cast<std::size_t>(end));
    EXPECT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
    return b;
}

TEST(LightRecord, ANewLightNamedLightSavesAsThe75ByteRecord)
{
    qtest::TempDir dir;
    CLight light;
    EXPECT_STREQ(light.GetClassName(), "CLight");
    ASSERT_EQ(light.Save(dir.file("light.bin").c_str(), nullptr), 1);
    Bytes want;
    // The stored length counts the closing zero: five letters and one zero.
    Put32(want, 6);
    for (char c : std::string("Light"))
        want.push_back(static_cast<std::uint8_t>(c));
    want.push_back(0);
    for (int i = 0; i < 7; ++i) // position, direction, range
        PutF(want, 0.0f);
    Put32(want, 0xFFFFFFFF); // diffuse
    Put32(want, 0xFF888888); // ambient
    Put32(want, 0xFFBBBBBB); // specular
    want.push_back(0);       // no type yet
    PutF(want, 1.0f);        // attenuation 0
    // Attenuation 1 and 2, falloff, theta and phi, in that order.
    for (int i = 0; i < 5; ++i)
        PutF(want, 0.0f);
    // 4 for the length, 6 for the name, 28 for seven floats, 12 for the colours, 1 for the type
    // and 24 for the last six floats.
    ASSERT_EQ(want.size(), 75u);
    EXPECT_EQ(dir.read("light.bin"), AsString(want));
}

TEST(LightRecord, RecordsFollowEachOtherThroughOneStream)
{
    CLight spot, sun, nameless;
    MakeSpot(spot);
    const Vec3 down(0, -1, 1);
    sun.SetDirectional(&down, 0xFFFFFFFF, 0xFF888888, 0xFFBBBBBB);
    // A null name is stored as length 0 with no name bytes at all, and has to come back as null,
    // not as an empty string.
    nameless.SetName(nullptr);
    nameless.m_range = 7.0f;
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // Names of three different lengths, written twice over, show that each load stops exactly
    // where the next record begins; one byte too many or too few would spoil the records after it.
    for (int round = 0; round < 2; ++round) {
        // An open stream wins over the path, so no file of this name is wanted.
        ASSERT_EQ(spot.Save("ignored", f), 1);
        ASSERT_EQ(sun.Save(nullptr, f), 1);
        ASSERT_EQ(nameless.Save(nullptr, f), 1);
    }
    const Bytes all = FileBytes(f);
    // The records take 80, 75 and 69 bytes, so two rounds make 448.
    EXPECT_EQ(all.size(), 2 * (LightRecord::SizeFor(11) + LightRecord::SizeFor(6) + LightRecord::SizeFor(0)));
    std::rewind(f);
    for (int round = 0; round < 2; ++round) {
        for (const CLight* original : {&spot, &sun, &nameless}) {
            CLight loaded;
            ASSERT_EQ(loaded.Load(nullptr, f), 1);
            EXPECT_TRUE(Snapshot(loaded) == Snapshot(*original)) << "round " << round;
        }
    }
    CLight past;
    EXPECT_EQ(past.Load(nullptr, f), 0); // at the end of the stream
    std::fclose(f);
}

TEST(LightRecord, PathsAreOpenedAndClosedHere)
{
    qtest::TempDir dir;
    CLight spot, loaded;
    MakeSpot(spot);
    const std::string path = dir.file("spot.lit");
    ASSERT_EQ(spot.Save(path.c_str(), nullptr), 1);
    ASSERT_EQ(loaded.Load(path.c_str(), nullptr), 1);
    EXPECT_TRUE(Snapshot(loaded) == Snapshot(spot));
    EXPECT_EQ(loaded.GetBufferSize(), 11);
    // Missing files and folders fail; a failed save leaves nothing behind.
    const std::string missing = dir.file("no/such/folder/light.bin");
    EXPECT_EQ(spot.Save(missing.c_str(), nullptr), 0);
    EXPECT_EQ(loaded.Load(missing.c_str(), nullptr), 0);
    // With neither a path nor a stream there is nothing to work on, and both calls report failure.
    EXPECT_EQ(loaded.Load(nullptr, nullptr), 0);
    EXPECT_EQ(spot.Save(nullptr, nullptr), 0);
}

TEST(LightRecord, AFailedWriteIsReported)
{
    // Writes to this Linux device fail for lack of space, but stdio may hold a short record in its
    // buffer without an error. Save therefore has to flush before it can report success.
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    CLight light;
    EXPECT_EQ(light.Save(nullptr, full), 0);
    std::fclose(full);
}

// A record Load would refuse is not written either.
TEST(LightRecord, NamesPastTheLimitAreRefusedBothWays)
{
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    CLight longest, tooLong;
    // The limit includes the closing zero, so the longest name has one character fewer than
    // kMaxNameLength.
    longest.SetName(std::string(LightRecord::kMaxNameLength - 1, 'a').c_str());
    tooLong.SetName(std::string(LightRecord::kMaxNameLength, 'a').c_str());
    EXPECT_EQ(tooLong.Save(nullptr, f), 0);
    // The refusal comes before the first byte, so the next record still starts at offset 0.
    EXPECT_EQ(std::ftell(f), 0);
    ASSERT_EQ(longest.Save(nullptr, f), 1);
    std::rewind(f);
    CLight loaded;
    ASSERT_EQ(loaded.Load(nullptr, f), 1);
    EXPECT_EQ(std::string(loaded.GetName()), std::string(LightRecord::kMaxNameLength - 1, 'a'));
    std::fclose(f);
}

// Every damaged record fails, through a path and through an open file, and
// the light keeps all it had.
TEST(LightRecord, DamagedRecordsFailAndChangeNothing)
{
    CLight source;
    MakeSpot(source);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(source.Save(nullptr, f), 1);
    const Bytes good = FileBytes(f);
    std::fclose(f);
    ASSERT_EQ(good.size(), LightRecord::SizeFor(11));

    // The text names the damage in the failure output; the bytes are the whole file to load.
    struct Case {
        std::string what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    // Every shorter prefix of the 80-byte record, from an empty file to one lacking just its last
    // byte, so the cuts fall inside the length, the name and the fixed fields.
    for (std::size_t n = 0; n < good.size(); ++n)
        cases.push_back({"cut to " + std::to_string(n) + " bytes", Bytes(good.begin(), good.begin() + n)});
    // The claimed length and the number of name bytes are separate, so a record can promise more
    // than it holds. The fixed fields come from the good record, leaving the name part as the sole
    // fault.
    auto withLength = [&](std::uint32_t n, std::size_t nameBytes, std::uint8_t fill) {
        Bytes b;
        Put32(b, n);
        b.insert(b.end(), nameBytes, fill);
        b.insert(b.end(), good.end() - LightRecord::kFixedSize, good.end());
        return b;
    };
    // As signed 32-bit numbers this length and the next are -1 and the lowest negative value,
    // which a signed comparison with the limit would let through.
    cases.push_back({"length 0xFFFFFFFF", withLength(0xFFFFFFFFu, 100, 0)});
    cases.push_back({"length 0x80000000", withLength(0x80000000u, 100, 0)});
    // One over the limit, with all the promised bytes present and zero, so neither a short read
    // nor a missing terminator can explain the refusal.
    const std::uint32_t past = LightRecord::kMaxNameLength + 1;
    cases.push_back({"length past the limit", withLength(past, past, 0)});
    // The length matches the bytes here, so the missing zero at the end is what must be caught.
    cases.push_back({"name without its zero", withLength(5, 5, 'L')});
    cases.push_back({"long name without its zero", withLength(300, 300, 'x')});

    qtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLight light;
        // Range and type differ both from a new light's values and from the record's 42 and spot,
        // so a partial load or a reset would show in the snapshot.
        light.m_range = 3.0f;
        light.m_type = LIGHTTYPE_POINT;
        const Snapshot before(light);
        dir.write("bad.bin", AsString(c.bytes));
        EXPECT_EQ(light.Load(dir.file("bad.bin").c_str(), nullptr), 0);
        EXPECT_TRUE(Snapshot(light) == before);
        // The same bytes again through a stream the caller owns; it is still open after the failed
        // load and is closed here.
        std::FILE* s = std::fopen(dir.file("bad.bin").c_str(), "rb");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(light.Load(nullptr, s), 0);
        std::fclose(s);
        EXPECT_TRUE(Snapshot(light) == before);
    }
    // The longest name that is allowed still loads.
    dir.write("longest.bin", AsString(withLength(LightRecord::kMaxNameLength, LightRecord::kMaxNameLength, 0)));
    CLight light;
    EXPECT_EQ(light.Load(dir.file("longest.bin").c_str(), nullptr), 1);
    // The name bytes are all zero, so the text is empty, yet the size is the stored length and not
    // the text length plus one.
    EXPECT_EQ(light.GetBufferSize(), static_cast<std::int32_t>(LightRecord::kMaxNameLength));
}

TEST(LightRecord, SetDirectionalNormalisesAndTakesDiffuseAmbientSpecularInThatOrder)
{
    CLight light;
    const Vec3 d(0, -1, 1);
    // The call returns the light itself. The three colours differ in every channel, so swapped
    // arguments would show.
    EXPECT_EQ(light.SetDirectional(&d, 0xFF010203, 0xFF040506, 0xFF070809), &light);
    // (0, -1, 1) has length sqrt 2, so each nonzero part becomes 1 / 1.41421 = 0.70711 in size.
    EXPECT_TRUE(VecNear(light.m_direction, Vec3(0, -0.70710678f, 0.70710678f)));
    EXPECT_EQ(light.m_diffuse, 0xFF010203u);
    EXPECT_EQ(light.m_ambient, 0xFF040506u);
    EXPECT_EQ(light.m_specular, 0xFF070809u);
    EXPECT_EQ(light.m_type, LIGHTTYPE_DIRECTIONAL);
    // A null direction leaves the earlier one in place.
    light.SetDirectional(nullptr, 0, 0, 0);
    EXPECT_TRUE(VecNear(light.m_direction, Vec3(0, -0.70710678f, 0.70710678f)));
}

class LightApply : public SceneTest {};

// Each type sends only its own members: no attenuation for a directional
// light, no cone for a point light; colours as bytes / 255.
TEST_F(LightApply, EachTypeSendsItsOwnMembers)
{
    // Says which groups of members the device should receive for the type; the others must read
    // back as zero although MakeSpot filled them.
    struct Case {
        std::uint8_t type;
        bool attenuation;
        bool cone;
    };
    for (const Case& c : {Case{LIGHTTYPE_DIRECTIONAL, false, false}, Case{LIGHTTYPE_POINT, true, false},
                          Case{LIGHTTYPE_SPOT, true, true}}) {
        SCOPED_TRACE(static_cast<int>(c.type));
        CLight light;
        MakeSpot(light);
        light.m_type = c.type;
        // Clears the trace as well, so each type's count starts from zero.
        Trace(true);
        // Lighting starts off, so the checks at the end of the loop prove that Apply turned it on,
        // both in the device and in the cache.
        device.SetLighting(FALSE);
        ASSERT_EQ(light.Apply(3), 1);
        EXPECT_EQ(Calls("LightEnable", 3), 1);
        D3DLIGHT9 got{};
        ASSERT_EQ(D3D()->GetLight(3, &got), D3D_OK);
        EXPECT_EQ(got.Type, static_cast<D3DLIGHTTYPE>(c.type));
        EXPECT_EQ(got.Diffuse.r, 1.0f);
        // The diffuse colour 0x80FF4020 splits into alpha 80, red FF, green 40 and blue 20. The
        // quotient is taken in double and then narrowed, as the exact comparison depends on the
        // last bit.
        EXPECT_EQ(got.Diffuse.g, static_cast<float>(0x40 / 255.0));
        EXPECT_EQ(got.Diffuse.b, static_cast<float>(0x20 / 255.0));
        EXPECT_EQ(got.Diffuse.a, static_cast<float>(0x80 / 255.0));
        EXPECT_EQ(got.Ambient.b, static_cast<float>(0x30 / 255.0));
        EXPECT_EQ(got.Specular.r, static_cast<float>(0x02 / 255.0));
        EXPECT_EQ(got.Specular.a, static_cast<float>(0x01 / 255.0));
        EXPECT_EQ(got.Position.y, -2.25f);
        EXPECT_EQ(got.Direction.z, 0.8f);
        EXPECT_EQ(got.Range, 42.0f);
        EXPECT_EQ(got.Attenuation0, c.attenuation ? 0.5f : 0.0f);
        EXPECT_EQ(got.Attenuation1, c.attenuation ? 0.25f : 0.0f);
        EXPECT_EQ(got.Attenuation2, c.attenuation ? 0.125f : 0.0f);
        EXPECT_EQ(got.Falloff, c.cone ? 2.0f : 0.0f);
        EXPECT_EQ(got.Theta, c.cone ? 0.5f : 0.0f);
        EXPECT_EQ(got.Phi, c.cone ? 1.0f : 0.0f);
        // Lighting on through the cache.
        DWORD lighting = 0;
        D3D()->GetRenderState(D3DRS_LIGHTING, &lighting);
        EXPECT_EQ(lighting, static_cast<DWORD>(TRUE));
        EXPECT_EQ(device.GetStateCache().lighting, static_cast<DWORD>(TRUE));
    }
}

// A light without a type is refused by the device: nothing is enabled.
TEST_F(LightApply, ALightWithoutATypeIsNotEnabled)
{
    // A new light has type 0, while Direct3D's light types start at 1.
    CLight light;
    Trace(true);
    EXPECT_EQ(light.Apply(0), 0);
    EXPECT_EQ(Calls("LightEnable"), 0);
}

TEST(LightWithoutDevice, ApplyFails)
{
    // A plain TEST with no fixture, so no device is set up; this also requires earlier fixtures to
    // have left the pointer null. The light gets a valid type below, so the missing device is the
    // one reason left to fail.
    ASSERT_EQ(CLight::s_Device, nullptr);
    CLight light;
    light.m_type = LIGHTTYPE_DIRECTIONAL;
    EXPECT_EQ(light.Apply(0), 0);
}

// Lit pixels: a 2 x 2 strip with normals toward the camera, lit through
// CLight::Apply, against Direct3D's per-vertex lighting sum
//   colour = Ce + Ca (Ga + sum Atten Spot La) + Cd sum Ld (N . L) Atten Spot.
class LightPixels : public SceneTest {
protected:
    // At 64 x 48 the middle of the view falls at pixel (32, 24), where Lit reads.
    LightPixels() : SceneTest(false, 64, 48) {}

    // Three different diffuse values, so mixed-up colour channels change the result.
    static constexpr float kMatDiffuse[3] = {0.8f, 0.6f, 0.4f};
    static constexpr float kMatAmbient[3] = {0.5f, 0.5f, 0.5f};
    static constexpr D3DCOLOR kGlobalAmbient = 0xFF404040;

    void SetUp() override
    {
        // A fatal failure in the base SetUp returns only from there, so it is checked before the
        // camera and strip use the device.
        SceneTest::SetUp();
        if (HasFatalFailure())
            return;
        Aim(camera, Vec3(0, 0, -5), Vec3(0, 0, 0));
        ASSERT_EQ(camera.Apply(), 1);
        // The 24 is the vertex size in bytes: three floats of position and three of normal.
        ASSERT_EQ(strip.Create(2, 2, 24, D3DFVF_XYZ | D3DFVF_NORMAL, 2), 1);
        // Corners (-1, +-1, 0) and (1, +-1, 0), the light's axis through the middle.
        const float xy[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        for (std::uint32_t i = 0; i < 4; ++i) {
            PrimitiveEntry* e = strip.GetEntries()->GetPtr(i);
            e->position = Vec3(xy[i][0], xy[i][1], 0);
            // The camera stands at z = -5, so this normal faces it.
            e->normal = Vec3(0, 0, -1);
        }
        strip.SetVertexCount(4);
        // No blending, so the pixel holds the lit colour without any of the background.
        strip.m_blendMode = BLENDMODE_OPAQUE;
    }
    void TearDown() override
    {
        // The strip is released while the device still exists; the base TearDown comes after.
        strip.Release();
        SceneTest::TearDown();
    }

    // The centre pixel of the strip lit by `light` as light 0.
    D3DCOLOR Lit(CLight& light)
    {
        EXPECT_EQ(device.BeginSceneAndClear(), 1);
        device.Set3DStates();
        device.SetAmbient(kGlobalAmbient);
        // Specular and emissive stay zero, which leaves just the ambient and diffuse terms that
        // Expect adds up.
        D3DMATERIAL9 m{};
        m.Diffuse = {kMatDiffuse[0], kMatDiffuse[1], kMatDiffuse[2], 1.0f};
        m.Ambient = {kMatAmbient[0], kMatAmbient[1], kMatAmbient[2], 1.0f};
        D3D()->SetMaterial(&m);
        EXPECT_EQ(light.Apply(0), 1);
        EXPECT_EQ(strip.Draw(nullptr), 1);
        D3D()->EndScene();
        // Lighting is worked out at the corners and interpolated. In these tests all four corners
        // get the same colour, so the centre shows that colour whichever way the strip is split
        // into triangles.
        return Pixel(32, 24);
    }

    // The sum above for one light of these colours at every vertex.
    static void Expect(const CLight& light, float ndl, float attenuation, float spot, float out[3])
    {
        // Red stands for all three channels, which holds only while kGlobalAmbient is a grey; here
        // it gives 64 / 255 = 0.251.
        const float ga = ((kGlobalAmbient >> 16) & 0xFF) / 255.0f;
        for (int i = 0; i < 3; ++i) {
            // Shifts of 16, 8 and 0 pick red, green and blue.
            const int shift = 16 - 8 * i;
            const float la = ((light.m_ambient >> shift) & 0xFF) / 255.0f;
            const float ld = ((light.m_diffuse >> shift) & 0xFF) / 255.0f;
            out[i] = kMatAmbient[i] * (ga + attenuation * spot * la) + kMatDiffuse[i] * ld * ndl * attenuation * spot;
        }
    }

    CCamera camera;
    CPrimitiveList strip;
};

TEST_F(LightPixels, ADirectionalLightFollowsTheAngleToTheNormal)
{
    CLight light;
    const Vec3 direction(0, -1, 1); // 45 degrees off the normal
    light.SetDirectional(&direction, 0xFFC08040, 0xFF404040, 0xFF000000);
    float want[3];
    // N . L is cos 45 = 0.7071. Red comes to 0.5 * (0.251 + 0.251) + 0.8 * 0.753 * 0.7071 = 0.677,
    // or 173 as a byte.
    Expect(light, std::sqrt(0.5f), 1.0f, 1.0f, want);
    EXPECT_TRUE(Near(Lit(light), want));
}

// The light 2 units in front of the strip's middle: every corner is sqrt 6
// away and sees it at N . L = 2 / sqrt 6.
TEST_F(LightPixels, APointLightIsAttenuatedByDistance)
{
    CLight light;
    light.m_type = LIGHTTYPE_POINT;
    light.m_position = Vec3(0, 0, -2);
    light.m_range = 10.0f;
    light.m_diffuse = 0xFFFFFFFF;
    light.m_ambient = 0xFF202020;
    light.m_attenuation0 = 0.5f;
    light.m_attenuation1 = 0.1f;
    light.m_attenuation2 = 0.05f;
    const float d = std::sqrt(6.0f);
    float want[3];
    // With d = 2.449 the attenuation is 1 / (0.5 + 0.245 + 0.3) = 0.957. The corner distance
    // counts even at the centre pixel, which itself lies just 2 units from the light.
    Expect(light, 2.0f / d, 1.0f / (0.5f + 0.1f * d + 0.05f * d * d), 1.0f, want);
    EXPECT_TRUE(Near(Lit(light), want));
}

TEST_F(LightPixels, APointLightBeyondItsRangeLeavesTheAmbient)
{
    CLight light;
    light.m_type = LIGHTTYPE_POINT;
    light.m_position = Vec3(0, 0, -2);
    light.m_range = 2.0f; // the corners are sqrt 6 away
    light.m_diffuse = 0xFFFFFFFF;
    // White, so the light's own ambient would be plain to see if it were still added out of range.
    light.m_ambient = 0xFFFFFFFF;
    float want[3];
    // With all factors zero, 0.5 * 0.251 = 0.125 of global ambient remains, or 32 as a byte.
    Expect(light, 0.0f, 0.0f, 0.0f, want);
    EXPECT_TRUE(Near(Lit(light), want));
}

// The corners lie 35.3 degrees off the spot's axis: between the inner cone
// (theta 40 degrees, half 20) and the outer (phi 90 degrees, half 45), so the
// spot factor is ((rho - cos(phi/2)) / (cos(theta/2) - cos(phi/2)))^falloff.
TEST_F(LightPixels, ASpotLightFadesBetweenItsCones)
{
    CLight light;
    light.m_type = LIGHTTYPE_SPOT;
    light.m_position = Vec3(0, 0, -2);
    light.m_direction = Vec3(0, 0, 1);
    light.m_range = 10.0f;
    light.m_diffuse = 0xFFFFFFFF;
    light.m_ambient = 0xFF606060;
    light.m_attenuation0 = 1.0f;
    // The cone angles are full angles in radians, so the formula halves them.
    light.m_theta = 40.0f * kDegToRad;
    light.m_phi = 90.0f * kDegToRad;
    light.m_falloff = 1.0f;
    // The cosine of the angle between the spot's axis and a corner, 0.816. The axis runs along the
    // strip's normal, so the same number serves as N . L in Expect.
    const float rho = 2.0f / std::sqrt(6.0f);
    // (0.816 - 0.707) / (0.940 - 0.707) = 0.47; a falloff of 1 leaves it unchanged.
    const float spot = (rho - std::cos(light.m_phi / 2)) / (std::cos(light.m_theta / 2) - std::cos(light.m_phi / 2));
    // These bounds keep the corners well between the cones, where neither full light nor darkness
    // could pass for the right answer.
    ASSERT_GT(spot, 0.3f);
    ASSERT_LT(spot, 0.7f);
    float want[3];
    Expect(light, rho, 1.0f, spot, want);
    EXPECT_TRUE(Near(Lit(light), want));
}

} // namespace
