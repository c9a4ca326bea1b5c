#include "CharacterModel.h"

#include "ModelTextures.h"

#include "engine/core/KeyFrameList.h"
#include "engine/graphics/Texture.h"
#include "engine/model/MdlFormat.h"
#include "engine/model/Mesh.h"
#include "engine/model/ModelAnimation.h"
#include "engine/model/ModelBone.h"
#include "engine/model/ModelObject.h"
#include "game/race/RaceTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

namespace sample {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Racers and enemies are made in hundredths of a world unit.
constexpr double kModelUnitsPerWorld = 100.0;

struct P3 {
    double x = 0, y = 0, z = 0;
};
P3 operator+(P3 a, P3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
P3 operator-(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
P3 operator*(P3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
P3 Cross(P3 a, P3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
P3 Unit(P3 a)
{
    const double l = std::sqrt(Dot(a, a));
    return l > 0 ? a * (1.0 / l) : P3{0, 1, 0};
}
Vec3 ToVec(P3 a) { return Vec3(static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(a.z)); }

// A stable hash for the rocks' lumps.
double Noise(int a, int b, unsigned seed)
{
    unsigned h = static_cast<unsigned>(a) * 73856093u ^ static_cast<unsigned>(b) * 19349663u ^ seed * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<double>(h & 0xFFFF) / 65535.0;
}

char* CopyName(const char* s)
{
    const std::size_t n = std::strlen(s) + 1;
    auto* p = static_cast<char*>(AlignedAlloc(n, 16));
    std::memcpy(p, s, n);
    return p;
}

ModelMaterial TexturedMaterial(const char* name, const std::string& texture, float glow = 0.0f)
{
    ModelMaterial m{};
    m.name = CopyName(name);
    m.diffuse = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
    m.ambient = Vec4(0.5f, 0.5f, 0.5f, 1.0f);
    m.specular = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    // A fill of its own, so that the side turned from the light keeps its
    // colours instead of going black; the lantern glows warm on top of it.
    constexpr float kFill = 0.35f;
    m.emissive = Vec4(kFill + glow, kFill + glow * 0.8f, kFill + glow * 0.5f, 1.0f);
    m.textures = new CList<CTexture*>();
    m.ownsTextures = 1;
    auto* t = new CTexture();
    t->SetName(texture.c_str());
    m.textures->Add(t);
    return m;
}

// Appends solids to one model object; positions are given in world units
// and stored times `scale`.
class Shaper {
public:
    Shaper(CModelObject& o, double scale, double stretch = 1.0) : m_o(o), m_scale(scale), m_stretch(stretch) {}

    std::uint32_t VertexCount() const { return m_o.GetVertexList().vertices.GetCount(); }
    std::uint32_t IndexCount() const { return m_o.GetIndexBlock().indices.GetCount(); }

    // An ellipsoid along the axes ax, ay, az (unit) with radii r, its wrap
    // over `rect`: u once round (the -az side in the middle), v from +ay to -ay.
    void Ellipsoid(P3 c, P3 r, AtlasRect rect, int segs = 10, int rings = 7, P3 ax = {1, 0, 0}, P3 ay = {0, 1, 0},
                   P3 az = {0, 0, 1}, double lumps = 0.0, unsigned seed = 0)
    {
        const std::uint32_t first = VertexCount();
        for (int i = 0; i <= rings; ++i) {
            const double th = kPi * i / rings;
            for (int s = 0; s <= segs; ++s) {
                const double ph = 2.0 * kPi * s / segs;
                const P3 d{std::sin(th) * std::sin(ph), std::cos(th), std::sin(th) * std::cos(ph)};
                double k = 1.0;
                if (lumps > 0 && i > 0 && i < rings)
                    k += lumps * (Noise(i, s % segs, seed) - 0.5);
                const P3 local{d.x * r.x * k, d.y * r.y * k, d.z * r.z * k};
                const P3 n = Unit(P3{d.x / r.x, d.y / r.y, d.z / r.z});
                const P3 p = c + ax * local.x + ay * local.y + az * local.z;
                const P3 nn = ax * n.x + ay * n.y + az * n.z;
                Vertex(p, nn, rect, static_cast<double>(s) / segs, static_cast<double>(i) / rings);
            }
        }
        Grid(first, rings, segs);
    }

    // A lathed tube from a to b: `profile` gives (t along the axis, radius)
    // pairs; closed at the ends with caps.
    void Lathe(P3 a, P3 b, const std::vector<std::pair<double, double>>& profile, AtlasRect rect, int sides = 8,
               double lumps = 0.0, unsigned seed = 0, double phase = 0.0)
    {
        const P3 axis = b - a;
        const P3 w = Unit(axis);
        const P3 u = Unit(Cross(std::fabs(w.y) < 0.9 ? P3{0, 1, 0} : P3{1, 0, 0}, w));
        const P3 v = Cross(w, u);
        const std::uint32_t first = VertexCount();
        const int rows = static_cast<int>(profile.size());
        for (int i = 0; i < rows; ++i) {
            const auto [t, rad] = profile[static_cast<std::size_t>(i)];
            const double slope = i + 1 < rows ? profile[static_cast<std::size_t>(i) + 1].second - rad
                                              : rad - profile[static_cast<std::size_t>(i) - 1].second;
            for (int s = 0; s <= sides; ++s) {
                const double ph = 2.0 * kPi * s / sides + phase;
                double k = 1.0;
                if (lumps > 0)
                    k += lumps * (Noise(i, s % sides, seed) - 0.5);
                const P3 radial = u * std::cos(ph) + v * std::sin(ph);
                const P3 p = a + axis * t + radial * (rad * k);
                const P3 n = Unit(radial - w * (slope / std::max(1e-6, std::sqrt(Dot(axis, axis)))));
                Vertex(p, n, rect, static_cast<double>(s) / sides, static_cast<double>(i) / (rows - 1));
            }
        }
        Grid(first, rows - 1, sides);
        Cap(a + axis * profile.front().first, w * -1.0, first, sides, rect);
        Cap(a + axis * profile.back().first, w, first + static_cast<std::uint32_t>((rows - 1) * (sides + 1)), sides,
            rect);
    }

    // A cone or tapered tube from a (radius ra) to b (radius rb).
    void Tube(P3 a, P3 b, double ra, double rb, AtlasRect rect, int sides = 6)
    {
        Lathe(a, b, {{0.0, ra}, {1.0, rb}}, rect, sides);
    }

private:
    void Vertex(P3 p, P3 n, AtlasRect rect, double u, double v)
    {
        // A texel inside the region's edge, so filtering stays in it.
        const double inset = 1.5 / kModelTextureSize;
        ModelVertex vx{};
        vx.position = ToVec(P3{p.x, p.y * m_stretch, p.z} * m_scale);
        vx.normal = ToVec(n);
        vx.uv0 = TexCoord2{static_cast<float>(rect.u0 + inset + (rect.u1 - rect.u0 - 2 * inset) * u),
                           static_cast<float>(rect.v0 + inset + (rect.v1 - rect.v0 - 2 * inset) * v)};
        vx.colour = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
        m_o.GetVertexList().vertices.Add(vx);
    }

    P3 At(std::uint32_t i) const
    {
        const Vec3& p = m_o.GetVertexList().vertices.GetAt(i).position;
        return {p.x, p.y, p.z};
    }
    P3 NormalAt(std::uint32_t i) const
    {
        const Vec3& n = m_o.GetVertexList().vertices.GetAt(i).normal;
        return {n.x, n.y, n.z};
    }

    // Faces the outside: (b - a) x (c - a) along the corners' normals, the
    // order the boxes of the race always had. Slivers at the poles are left out.
    void Triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c)
    {
        const P3 cr = Cross(At(b) - At(a), At(c) - At(a));
        const double area = Dot(cr, cr);
        if (area < 1e-12)
            return;
        CList<std::int32_t>& idx = m_o.GetIndexBlock().indices;
        if (Dot(cr, NormalAt(a) + NormalAt(b) + NormalAt(c)) < 0)
            std::swap(b, c);
        for (std::uint32_t k : {a, b, c})
            idx.Add(static_cast<std::int32_t>(k));
    }

    void Grid(std::uint32_t first, int rows, int cols)
    {
        for (int i = 0; i < rows; ++i)
            for (int s = 0; s < cols; ++s) {
                const std::uint32_t p = first + static_cast<std::uint32_t>(i * (cols + 1) + s);
                const std::uint32_t q = p + static_cast<std::uint32_t>(cols + 1);
                Triangle(p, q, p + 1);
                Triangle(p + 1, q, q + 1);
            }
    }

    void Cap(P3 centre, P3 normal, std::uint32_t ring, int sides, AtlasRect rect)
    {
        const std::uint32_t mid = VertexCount();
        Vertex(centre, normal, rect, 0.5, 0.5);
        const std::uint32_t start = VertexCount();
        for (int s = 0; s <= sides; ++s) {
            P3 p = At(ring + static_cast<std::uint32_t>(s)) * (1.0 / m_scale);
            p.y /= m_stretch;
            Vertex(p, normal, rect, static_cast<double>(s) / sides, 0.0);
        }
        for (int s = 0; s < sides; ++s)
            Triangle(mid, start + static_cast<std::uint32_t>(s), start + static_cast<std::uint32_t>(s) + 1);
    }

    CModelObject& m_o;
    double m_scale;
    double m_stretch;
};

AtlasRect Region(AtlasPart p) { return AtlasRegion(p); }
constexpr AtlasRect kWhole{0.0f, 0.0f, 1.0f, 1.0f};

// ---- the skeleton and the motions --------------------------------------

struct Skeleton {
    CMesh& mesh;
    std::vector<P3> at; // each frame's model-space joint (model units), by index
    double stretch = 1.0; // the solids' own

    CModelBone* Add(const char* name, CModelBone* parent, P3 world)
    {
        const P3 p = P3{world.x, world.y * stretch, world.z} * kModelUnitsPerWorld;
        const P3 base = parent != nullptr && parent->m_index > 1 ? at[static_cast<std::size_t>(parent->m_index)]
                                                                 : P3{};
        auto* b = new CModelBone();
        b->SetName(name);
        if (parent != nullptr) {
            b->m_parent = parent;
            parent->m_children.Add(b);
        }
        b->m_local = Translation(p - base);
        b->m_offset = Translation(p).Inverse();
        b->m_restRotation = b->m_offset.GetRotation();
        b->m_index = static_cast<std::int32_t>(mesh.GetFrameList()->GetCount());
        mesh.GetFrameList()->Add(b);
        at.resize(static_cast<std::size_t>(b->m_index) + 1);
        at[static_cast<std::size_t>(b->m_index)] = p;
        return b;
    }

    static Matrix4 Translation(P3 p)
    {
        Matrix4 m;
        m.m[12] = static_cast<float>(p.x);
        m.m[13] = static_cast<float>(p.y);
        m.m[14] = static_cast<float>(p.z);
        return m;
    }
};

void Carry(CModelBone& bone, std::uint32_t from, std::uint32_t to)
{
    for (std::uint32_t v = from; v < to; ++v)
        bone.m_weights.Add(BoneWeight{0, static_cast<std::int32_t>(v), 1.0f});
}

struct Q {
    double x = 0, y = 0, z = 0, w = 1;
};
Q operator*(Q a, Q b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
Q About(P3 axis, double degrees)
{
    const double h = degrees * kPi / 360.0;
    const P3 a = Unit(axis);
    return {a.x * std::sin(h), a.y * std::sin(h), a.z * std::sin(h), std::cos(h)};
}
// Pitch about x (the head up), then yaw about y, then roll about z.
Q Euler(double pitch, double yaw, double roll)
{
    return About({0, 0, 1}, roll) * About({0, 1, 0}, yaw) * About({1, 0, 0}, pitch);
}

// What a motion does to each joint, degrees.
struct Pose {
    double bodyPitch = 0, bodyRoll = 0, bodyYaw = 0;
    double headPitch = 12, headYaw = 0;
    double armPitch = 0, armSpread = 0; // arms reach forward; pitch raises them, spread opens them
    double legPitch = 0;
    double wingBase = 10; // the wings' rise
};

// The spell's wind-up, "sp_01".
constexpr int kWindUpMs = 750;

struct Motion {
    Pose a, b;
    bool loop = true;      // a to b and back; else a to b and held
    double flap = 25;      // the wings' beat either side of the rise
    int beats = 2;         // per length
    double spin = 0;       // roll added over the length
    double shiver = 0;     // a fast tremble of the body
    double wave = 0;       // the arms waving, degrees
    double hair = 8;       // hair swing
    double lift = 0;       // the body raised, model units
    // Every motion lasts a second: the race waits for a motion's end to go
    // on (a hurt racer recovers), so the length is a rule of play. The
    // spell's wind-up is shorter: the race fires the spell only once more
    // than the motion's length has played, and ends it unfired a second
    // after the press.
    int ms = 1000;
};

Pose Level() { return Pose{}; }
Pose Goal()
{
    Pose p;
    p.bodyPitch = 70;
    p.headPitch = -10;
    p.armPitch = 70;
    p.armSpread = 35;
    p.legPitch = -20;
    p.wingBase = 35;
    return p;
}
Pose Hover()
{
    Pose p;
    p.bodyPitch = -65;
    p.headPitch = 55;
    p.armPitch = -40;
    p.armSpread = 30;
    p.legPitch = 10;
    p.wingBase = 30;
    return p;
}
Pose Hurt(double pitch)
{
    Pose p;
    p.bodyPitch = pitch;
    p.headPitch = pitch > 0 ? -35 : 35;
    p.armPitch = 80;
    p.armSpread = 55;
    p.legPitch = 30;
    p.wingBase = -30;
    return p;
}
Pose Frozen()
{
    Pose p;
    p.headPitch = 0;
    p.armPitch = -75;
    p.armSpread = -10;
    p.wingBase = -45;
    return p;
}
Pose Cast()
{
    Pose p;
    p.bodyPitch = 25;
    p.headPitch = 10;
    p.armPitch = 60;
    p.armSpread = 60;
    p.wingBase = 45;
    return p;
}
Pose Sad()
{
    Pose p;
    p.bodyPitch = -15;
    p.headPitch = -30;
    p.armPitch = -70;
    p.wingBase = -35;
    return p;
}

Motion RacerMotion(std::string_view n)
{
    Motion m;
    m.a = m.b = Level();
    const auto starts = [&](std::string_view s) { return n.substr(0, s.size()) == s; };
    if (n == "up") {
        m.a.bodyPitch = m.b.bodyPitch = 28;
        m.flap = 40;
        m.beats = 3;
    } else if (n == "attack" || n == "appeal") {
        m.loop = false;
        m.b = Cast();
        m.b.bodyPitch = -5;
        m.flap = 30;
        m.spin = n == "appeal" ? 360 : 0;
    } else if (n == "attack_success") {
        m.b = Cast();
        m.flap = 35;
        m.beats = 4;
        m.wave = 25;
    } else if (n == "attack_miss") {
        m.b = Sad();
        m.b.bodyPitch = 0;
        m.loop = false;
        m.flap = 10;
    } else if (n == "barrier_start") {
        m.loop = false;
        m.b = Cast();
        m.b.armPitch = 20;
        m.b.armSpread = 80;
    } else if (n == "damage_up" || n == "c_damage") {
        m.loop = false;
        m.b = Hurt(60);
        m.flap = 0;
        m.shiver = 6;
    } else if (n == "damage_down") {
        m.loop = false;
        m.b = Hurt(-60);
        m.flap = 0;
        m.shiver = 6;
    } else if (n == "damage_attack" || n == "c_damage_roop") {
        m.a = m.b = Hurt(20);
        m.spin = 360;
        m.flap = 0;
    } else if (n == "damage_recover") {
        m.loop = false;
        m.a = Hurt(60);
        m.b = Level();
    } else if (starts("ice_")) {
        m.a = m.b = Frozen();
        m.flap = 0;
        m.hair = 0;
        m.shiver = n == "ice_02" ? 3 : 0;
        if (n == "ice_03") { // breaking out
            m.loop = false;
            m.b = Level();
            m.shiver = 8;
        }
    } else if (n == "sp_01") {
        m.loop = false;
        m.b = Cast();
        m.spin = 360;
        m.ms = kWindUpMs;
    } else if (n == "sp_01_roop") {
        m.a = m.b = Cast();
        m.flap = 40;
        m.beats = 3;
        m.wave = 15;
    } else if (starts("sp_01_recover")) {
        m.loop = false;
        m.a = Cast();
    } else if (n == "select") {
        // The selects and the setup look at the racer from the front: a
        // hover, upright and facing the viewer, shows its whole height where
        // level flight would show its nose.
        m.a = m.b = Hover();
        m.a.headYaw = -12;
        m.b.headYaw = 12;
        m.wave = 20;
        m.beats = 3;
    } else if (n == "select_ok" || n == "win") {
        m.loop = false;
        m.b = Goal();
        m.flap = 35;
        m.beats = 2;
    } else if (n == "select_ok_roop" || n == "win_roop") {
        m.a = m.b = Goal();
        m.wave = 35;
        m.beats = 2;
    } else if (n == "lose") {
        m.loop = false;
        m.b = Sad();
        m.flap = 5;
    } else if (n == "lose_roop") {
        m.a = m.b = Sad();
        m.a.headYaw = -8;
        m.b.headYaw = 8;
        m.flap = 5;
    } else if (starts("draw")) {
        m.a = m.b = Level();
        m.b.armSpread = 45;
        m.b.armPitch = 20;
        m.a.headYaw = -20;
        m.b.headYaw = 20;
        m.loop = n != "draw";
    } else if (n == "pako_damage") {
        m.a = m.b = Hurt(10);
        m.a.headYaw = -35;
        m.b.headYaw = 35;
        m.shiver = 10;
        m.flap = 5;
    }
    // "move", "c_move" and anything else: level flight with a steady beat.
    // The selects and the setup place a racer low in its window, where an
    // upright figure would stand: their motions lift the feet onto that point.
    if (starts("select"))
        m.lift = 30;
    return m;
}

CKeyFrameList<Quaternion>* Track(const std::vector<Q>& keys, int ms)
{
    const int n = static_cast<int>(keys.size());
    auto* t = new CKeyFrameList<Quaternion>("Rotation", static_cast<std::uint32_t>(n));
    for (int k = 0; k < n; ++k) {
        const Q& q = keys[static_cast<std::size_t>(k)];
        const float time = static_cast<float>(4.8 * ms * k / (n - 1));
        *t->GetPtr(static_cast<std::uint32_t>(k)) =
            KeyFrame<Quaternion>{time, 0.0f, Quaternion(static_cast<float>(q.x), static_cast<float>(q.y),
                                                        static_cast<float>(q.z), static_cast<float>(q.w))};
    }
    return t;
}

struct Rig {
    CModelBone* body = nullptr;
    CModelBone* head = nullptr;
    CModelBone* armL = nullptr;
    CModelBone* armR = nullptr;
    CModelBone* legs = nullptr;
    CModelBone* wingL = nullptr;
    CModelBone* wingR = nullptr;
    std::vector<CModelBone*> hair;
};

constexpr int kKeys = 17;

void AddMotion(CMesh& mesh, const Rig& rig, const char* name, const Motion& m)
{
    auto* a = new CModelAnimation();
    a->SetName(name);
    a->m_length = static_cast<std::int32_t>(4.8 * m.ms);
    std::vector<Q> body, head, armL, armR, legs, wingL, wingR, hair;
    for (int k = 0; k < kKeys; ++k) {
        const double t = static_cast<double>(k) / (kKeys - 1);
        const double w = m.loop ? 0.5 - 0.5 * std::cos(2 * kPi * t) : t * t * (3 - 2 * t);
        const auto mix = [&](double Pose::*f) { return m.a.*f + (m.b.*f - m.a.*f) * w; };
        const double beat = std::sin(2 * kPi * m.beats * t);
        const double shake = m.shiver * std::sin(2 * kPi * 8 * t);
        body.push_back(Euler(mix(&Pose::bodyPitch), mix(&Pose::bodyYaw), mix(&Pose::bodyRoll) + m.spin * t + shake));
        head.push_back(Euler(mix(&Pose::headPitch), mix(&Pose::headYaw), 0));
        const double wave = m.wave * std::sin(2 * kPi * m.beats * t + 1.0);
        const double pitch = mix(&Pose::armPitch), spread = mix(&Pose::armSpread);
        armL.push_back(Euler(pitch + wave * 0.3, spread + wave, 0));
        armR.push_back(Euler(pitch - wave * 0.3, -spread - wave, 0));
        legs.push_back(Euler(mix(&Pose::legPitch) + 6 * beat, 0, 0));
        const double rise = mix(&Pose::wingBase) + m.flap * beat;
        wingL.push_back(About({0, 0, 1}, -rise));
        wingR.push_back(About({0, 0, 1}, rise));
        // Hair lags the beat and swings wider when the body moves fast.
        hair.push_back(Euler(m.hair * std::sin(2 * kPi * m.beats * t - 1.2) - 0.15 * m.spin * std::sin(kPi * t), 0,
                             0.5 * m.hair * std::sin(2 * kPi * t)));
    }
    const auto entry = [&](CModelBone* bone, const std::vector<Q>& keys) {
        if (bone == nullptr)
            return;
        AnimationEntry e{};
        e.bone = bone;
        e.name = bone->GetName();
        e.rotation = Track(keys, m.ms);
        a->m_entries.Add(e);
    };
    entry(rig.body, body);
    if (m.lift != 0) {
        AnimationEntry& e = *a->m_entries.GetPtr(a->m_entries.GetCount() - 1);
        auto* t = new CKeyFrameList<Vec3>("Position", 2);
        const Vec3 up(0.0f, static_cast<float>(m.lift), 0.0f);
        *t->GetPtr(0) = KeyFrame<Vec3>{0.0f, 0.0f, up};
        *t->GetPtr(1) = KeyFrame<Vec3>{static_cast<float>(4.8 * m.ms), 0.0f, up};
        e.position = t;
    }
    entry(rig.head, head);
    entry(rig.armL, armL);
    entry(rig.armR, armR);
    entry(rig.legs, legs);
    entry(rig.wingL, wingL);
    entry(rig.wingR, wingR);
    for (CModelBone* h : rig.hair)
        if (!h->IsSpring()) // spring bones never play keys
            entry(h, hair);
    mesh.GetAnimationList()->Add(a);
}

Motion EnemyMotion(std::string_view n)
{
    Motion m;
    m.a = m.b = Level();
    m.a.headPitch = m.b.headPitch = 0;
    m.flap = 35;
    m.beats = 3;
    if (n == "attack") {
        m.loop = false;
        m.b.bodyPitch = -25;
        m.b.headPitch = 20;
        m.b.armPitch = 50;
    } else if (n == "damage_01" || n == "damage_02") {
        m.a = m.b = Hurt(n == "damage_01" ? 50 : -50);
        m.spin = n == "damage_01" ? 360 : 0;
        m.shiver = 8;
        m.flap = 0;
    } else if (n == "jump") {
        m.loop = false;
        m.b.bodyPitch = 35;
        m.flap = 50;
        m.beats = 4;
    } else if (n == "wait") {
        m.flap = 15;
        m.a.headYaw = -15;
        m.b.headYaw = 15;
    } else if (n == "takeout") {
        m.loop = false;
        m.spin = 360;
    }
    return m;
}

// ---- fitting to the race's sphere ---------------------------------------

// The sphere the race's racers and enemies have always had: that of the
// first sample body (a 0.31 x 0.22 x 0.53 trunk, two 0.18 x 0.18 x 0.26
// wings above its sides and a 0.18 cube head at the front), in model units.
Sphere ContactSphere()
{
    struct Block {
        P3 c, h;
    };
    constexpr Block blocks[4] = {{{0.0, 0.12, -0.24}, {0.09, 0.09, 0.09}},
                                 {{0.0, 0.0, 0.0}, {0.155, 0.11, 0.265}},
                                 {{-0.23, 0.11, 0.035}, {0.09, 0.09, 0.13}},
                                 {{0.23, 0.11, 0.035}, {0.09, 0.09, 0.13}}};
    CModelObject o;
    Shaper s(o, kModelUnitsPerWorld);
    (void)s;
    // The same 24 corners a box of that body had, in the same order.
    constexpr int faces[6][3][3] = {{{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
                                    {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},   {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
                                    {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},   {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}};
    const float su[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
    const float sv[4] = {1.0f, 1.0f, -1.0f, -1.0f};
    for (const Block& b : blocks) {
        const Vec3 centre = ToVec(b.c).MulScalar(static_cast<float>(kModelUnitsPerWorld));
        const Vec3 half = ToVec(b.h).MulScalar(static_cast<float>(kModelUnitsPerWorld));
        for (const auto& f : faces) {
            const Vec3 n(static_cast<float>(f[0][0]), static_cast<float>(f[0][1]), static_cast<float>(f[0][2]));
            const Vec3 u(static_cast<float>(f[1][0]), static_cast<float>(f[1][1]), static_cast<float>(f[1][2]));
            const Vec3 v(static_cast<float>(f[2][0]), static_cast<float>(f[2][1]), static_cast<float>(f[2][2]));
            for (int i = 0; i < 4; ++i) {
                ModelVertex vx{};
                const Vec3 p = n.Add(u.MulScalar(su[i])).Add(v.MulScalar(sv[i]));
                vx.position = Vec3(centre.x + p.x * half.x, centre.y + p.y * half.y, centre.z + p.z * half.z);
                o.GetVertexList().vertices.Add(vx);
            }
        }
    }
    Sphere sphere;
    o.GetBoundingSphere(&sphere);
    return sphere;
}

bool Same(const Sphere& a, const Sphere& b)
{
    return a.radius == b.radius && a.centre.x == b.centre.x && a.centre.y == b.centre.y && a.centre.z == b.centre.z;
}

// Moves and scales the solids until their sphere is the race's, to the bit:
// first the whole, then the farthest corner a last step at a time, then a
// point inside (no triangle uses it; the body carries it) that takes the sum
// of the points to the one the centre needs.
void FitToSphere(CModelObject& o, CModelBone& carrier, const Sphere& target)
{
    ModelVertexList& list = o.GetVertexList();
    const std::uint32_t n = list.vertices.GetCount();
    for (int pass = 0; pass < 8; ++pass) {
        Sphere s;
        o.GetBoundingSphere(&s);
        const double k = static_cast<double>(target.radius) / s.radius;
        for (std::uint32_t i = 0; i < n; ++i) {
            Vec3& p = list.vertices.GetPtr(i)->position;
            p = Vec3(static_cast<float>(target.centre.x + (p.x - s.centre.x) * k),
                     static_cast<float>(target.centre.y + (p.y - s.centre.y) * k),
                     static_cast<float>(target.centre.z + (p.z - s.centre.z) * k));
        }
    }
    const auto farthest = [&] {
        std::uint32_t at = 0;
        float best = -1.0f;
        for (std::uint32_t i = 0; i < n; ++i) {
            const float d = list.vertices.GetAt(i).position.Sub(target.centre).Length();
            if (d > best) {
                best = d;
                at = i;
            }
        }
        return at;
    };
    for (int step = 0; step < 64; ++step) {
        Vec3& p = list.vertices.GetPtr(farthest())->position;
        const float d = p.Sub(target.centre).Length();
        if (d == target.radius)
            break;
        // Not every length is reachable from the largest coordinate alone:
        // a step or two of it with up to 64 of a smaller one.
        const Vec3 base = p;
        const Vec3 off = base.Sub(target.centre);
        const float mag[3] = {std::fabs(off.x), std::fabs(off.y), std::fabs(off.z)};
        const int major = mag[0] >= mag[1] && mag[0] >= mag[2] ? 0 : mag[1] >= mag[2] ? 1 : 2;
        const auto move = [](float v, int k) {
            for (; k > 0; --k)
                v = std::nextafter(v, 1e30f);
            for (; k < 0; ++k)
                v = std::nextafter(v, -1e30f);
            return v;
        };
        bool hit = false;
        for (int big = -2; big <= 2 && !hit; ++big)
            for (int minor = 0; minor < 3 && !hit; ++minor) {
                if (minor == major)
                    continue;
                for (int small = -64; small <= 64 && !hit; ++small) {
                    float c[3] = {base.x, base.y, base.z};
                    c[major] = move(c[major], big);
                    c[minor] = move(c[minor], small);
                    p = Vec3(c[0], c[1], c[2]);
                    hit = p.Sub(target.centre).Length() == target.radius;
                }
            }
        if (hit)
            continue;
        p = target.centre.Add(base.Sub(target.centre).MulScalar(d < target.radius ? 1.0000001f : 0.9999999f));
    }
    for (int extra = 0; extra < 8; ++extra) {
        Sphere s;
        o.GetBoundingSphere(&s);
        if (Same(s, target))
            return;
        Vec3 sum;
        for (std::uint32_t i = 0; i < list.vertices.GetCount(); ++i)
            sum.AddAssign(list.vertices.GetAt(i).position);
        const auto count = static_cast<float>(list.vertices.GetCount() + 1);
        const Vec3 want = target.centre.MulScalar(count);
        ModelVertex vx{};
        vx.position = want.Sub(sum);
        vx.normal = Vec3(0.0f, 1.0f, 0.0f);
        vx.colour = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
        const std::uint32_t at = list.vertices.GetCount();
        list.vertices.Add(vx);
        Carry(carrier, at, at + 1);
    }
}

// ---- the racers ------------------------------------------------------------

struct Build {
    CMesh* mesh;
    CModelObject* object;
    Skeleton skeleton;
    Rig rig;
};

Build Begin(const std::string& name, const char* objectName)
{
    auto* mesh = new CMesh();
    mesh->SetName(name.c_str());
    auto* o = new CModelObject();
    o->SetName(objectName);
    mesh->GetModelObjects()->Add(o);
    Build b{mesh, o, Skeleton{*mesh, {}}, Rig{}};
    auto* root = new CModelBone();
    root->SetName("root");
    mesh->GetFrameList()->Add(root);
    b.skeleton.at.resize(1);
    // The model file keeps no root of its own: the scale is a frame of its
    // own below it, one that no motion moves.
    CModelBone* units = b.skeleton.Add("Units", root, {});
    units->m_local.m[0] = units->m_local.m[5] = units->m_local.m[10] = static_cast<float>(1.0 / kModelUnitsPerWorld);
    b.rig.body = b.skeleton.Add("Body", units, {});
    return b;
}

// Hair, scarves and tails hang on spring bones: gravity, the push and the
// body's own moves swing them, the damping brings them back. The race
// steps springs at about 60 a second; the damping stays well under that.
constexpr float kSpringDamping = 9.0f;
constexpr float kRootDamping = 40.0f;
// The head's sphere (radius 0.115 world units) is what the springs keep out of.
constexpr float kHeadObstacle = 11.0f;

CModelBone* Spring(CModelBone* bone)
{
    bone->m_spring.kind = 1;
    bone->m_spring.damping = kSpringDamping;
    return bone;
}

// Gravity pulls only the first bone of a chain, and the file's offsets
// measure its lean from the model's origin, not from its joint: a part
// trailing back from the head would turn up, not down. So each chain hangs
// from a root of its own whose sphere is one unused point straight above the
// origin, where gravity barely leans it; the part below it swings by the
// body's moves alone.
CModelBone* SpringRoot(Skeleton& k, CModelObject& o, const char* name, CModelBone* parent, P3 joint)
{
    CModelBone* root = Spring(k.Add(name, parent, joint));
    root->m_spring.damping = kRootDamping;
    auto& list = o.GetVertexList().vertices;
    ModelVertex v{};
    v.position = Vec3(0.0f, 30.0f, 0.0f);
    v.normal = Vec3(0.0f, 1.0f, 0.0f);
    v.colour = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
    const std::uint32_t at = list.GetCount();
    list.Add(v);
    Carry(*root, at, at + 1);
    return root;
}

// Runs `add` and gives what it appended to `bone`.
template <typename F>
void Part(Shaper& s, CModelBone* bone, F&& add)
{
    const std::uint32_t from = s.VertexCount();
    add();
    Carry(*bone, from, s.VertexCount());
}

void Finish(Build& b, std::uint32_t headIndices, const std::string& headTexture, const std::string& bodyTexture)
{
    CModelObject& o = *b.object;
    FitToSphere(o, *b.rig.body, ContactSphere());
    o.GetVertexList().flags = MDL_VERTEX_POSITION | MDL_VERTEX_NORMAL | MDL_VERTEX_UV0 | MDL_VERTEX_COLOUR;
    const std::uint32_t total = o.GetIndexBlock().indices.GetCount();
    o.GetIndexBlock().subsets.Add(ModelSubset{0, static_cast<std::int32_t>(headIndices)});
    o.GetIndexBlock().subsets.Add(ModelSubset{static_cast<std::int32_t>(headIndices), static_cast<std::int32_t>(total - headIndices)});
    o.GetMaterials().Add(TexturedMaterial("Head", headTexture));
    o.GetMaterials().Add(TexturedMaterial("Body", bodyTexture));
}

// Each character's head-dress, on hair bones under the head.
void AddHair(Build& b, Shaper& s, int c, P3 head)
{
    const AtlasRect hair = Region(AtlasPart::Hair), trim = Region(AtlasPart::Trim), dark = Region(AtlasPart::Dark),
                    clothes = Region(AtlasPart::Clothes);
    Skeleton& k = b.skeleton;
    switch (c) {
    case 0: { // spikes swept back
        CModelBone* h = k.Add("Hair", b.rig.head, head + P3{0, 0.09, 0.02});
        b.rig.hair.push_back(h);
        Part(s, h, [&] {
            for (int i = 0; i < 5; ++i) {
                const double a = (i - 2) * 0.5;
                const P3 root = head + P3{0.06 * std::sin(a), 0.08, 0.02 + 0.02 * std::cos(a)};
                s.Tube(root, root + P3{0.09 * std::sin(a), 0.07, 0.13}, 0.045, 0.0, hair, 5);
            }
        });
        break;
    }
    case 1: { // short hair under a band with trailing ends
        CModelBone* h = k.Add("Hair", b.rig.head, head + P3{0, 0.02, 0.1});
        b.rig.hair.push_back(h);
        Part(s, h, [&] {
            s.Ellipsoid(head + P3{0, 0.035, 0.015}, {0.118, 0.095, 0.118}, hair, 10, 5);
            s.Tube(head + P3{0, 0.03, 0}, head + P3{0, 0.055, 0}, 0.122, 0.122, trim, 10);
        });
        // The band's ends trail from the knot at the back.
        CModelBone* knot = SpringRoot(k, *b.object, "BandKnot", b.rig.head, head + P3{0, 0.04, 0.11});
        CModelBone* ends = Spring(k.Add("Band", knot, head + P3{0, 0.04, 0.11}));
        b.rig.hair.push_back(ends);
        Part(s, ends, [&] { s.Tube(head + P3{0, 0.04, 0.11}, head + P3{0.02, 0.0, 0.3}, 0.025, 0.01, trim, 4); });
        break;
    }
    case 2: { // long straight hair, two bones down its length
        CModelBone* nape = SpringRoot(k, *b.object, "HairRoot", b.rig.head, head + P3{0, 0.03, 0.08});
        CModelBone* h1 = Spring(k.Add("Hair", nape, head + P3{0, 0.03, 0.08}));
        CModelBone* h2 = Spring(k.Add("Hair2", h1, head + P3{0, 0.0, 0.24}));
        b.rig.hair.push_back(h1);
        b.rig.hair.push_back(h2);
        // The cap keeps to the head; the length swings from it.
        Part(s, b.rig.head, [&] { s.Ellipsoid(head + P3{0, 0.03, 0.03}, {0.12, 0.1, 0.12}, hair, 10, 5); });
        Part(s, h1, [&] { s.Tube(head + P3{0, 0.03, 0.08}, head + P3{0, 0.0, 0.24}, 0.1, 0.085, hair, 8); });
        Part(s, h2, [&] { s.Tube(head + P3{0, 0.0, 0.24}, head + P3{0, -0.02, 0.36}, 0.085, 0.02, hair, 8); });
        break;
    }
    case 3: { // a witch's hat, its tip bent back
        CModelBone* h = k.Add("Hair", b.rig.head, head + P3{0, 0.1, 0.0});
        b.rig.hair.push_back(h);
        Part(s, h, [&] {
            s.Ellipsoid(head + P3{0, 0.025, 0.02}, {0.118, 0.1, 0.118}, hair, 10, 5);
            s.Tube(head + P3{0, 0.06, 0}, head + P3{0, 0.075, 0}, 0.2, 0.19, dark, 12);
            s.Tube(head + P3{0, 0.075, 0}, head + P3{0, 0.2, 0.05}, 0.1, 0.05, dark, 8);
            s.Tube(head + P3{0, 0.2, 0.05}, head + P3{0, 0.24, 0.15}, 0.05, 0.0, dark, 6);
            s.Tube(head + P3{0, 0.075, 0}, head + P3{0, 0.095, 0.004}, 0.102, 0.098, clothes, 8);
        });
        break;
    }
    case 4: { // twin tails, a bone each
        Part(s, b.rig.head, [&] { s.Ellipsoid(head + P3{0, 0.03, 0.02}, {0.118, 0.1, 0.118}, hair, 10, 5); });
        for (int side : {-1, 1}) {
            const P3 tie = head + P3{side * 0.1, 0.05, 0.04};
            CModelBone* root = SpringRoot(k, *b.object, side < 0 ? "TieL" : "TieR", b.rig.head, tie);
            CModelBone* h = Spring(k.Add(side < 0 ? "HairL" : "HairR", root, tie));
            b.rig.hair.push_back(h);
            Part(s, h, [&] {
                s.Ellipsoid(head + P3{side * 0.105, 0.05, 0.04}, {0.03, 0.03, 0.03}, trim, 6, 4);
                s.Ellipsoid(head + P3{side * 0.15, 0.03, 0.17}, {0.045, 0.05, 0.13}, hair, 8, 6);
            });
        }
        break;
    }
    default: { // a hood with ears
        CModelBone* h = k.Add("Hair", b.rig.head, head + P3{0, 0.1, 0});
        b.rig.hair.push_back(h);
        Part(s, h, [&] { s.Ellipsoid(head + P3{0, 0.02, 0.025}, {0.13, 0.125, 0.125}, clothes, 10, 6); });
        // The hood's ears flop.
        for (int side : {-1, 1}) {
            const P3 base = head + P3{side * 0.07, 0.09, 0.0};
            CModelBone* root = SpringRoot(k, *b.object, side < 0 ? "EarRootL" : "EarRootR", h, base);
            CModelBone* ear = Spring(k.Add(side < 0 ? "EarL" : "EarR", root, base));
            b.rig.hair.push_back(ear);
            Part(s, ear, [&] {
                s.Tube(head + P3{side * 0.07, 0.09, 0.0}, head + P3{side * 0.1, 0.2, 0.04}, 0.04, 0.0, clothes, 5);
            });
        }
        Part(s, h, [&] { s.Ellipsoid(head + P3{0.02, 0.13, -0.02}, {0.05, 0.012, 0.025}, trim, 6, 3); });
        break;
    }
    }
}

} // namespace

CMesh* BuildCharacterMesh(const std::string& name, int character, const std::string& headTexture,
                          const std::string& bodyTexture)
{
    const int c = ((character % 6) + 6) % 6;
    Build b = Begin(name, "Racer");
    // Drawn a little taller than built, so that the side the race shows has
    // some height to it.
    constexpr double kStretch = 1.35;
    b.skeleton.stretch = kStretch;
    Shaper s(*b.object, kModelUnitsPerWorld, kStretch);
    Skeleton& k = b.skeleton;
    Rig& r = b.rig;
    const AtlasRect clothes = Region(AtlasPart::Clothes), skin = Region(AtlasPart::Skin),
                    wing = Region(AtlasPart::Wing), dark = Region(AtlasPart::Dark), trim = Region(AtlasPart::Trim);

    // The head first: its indices are material 0's.
    const P3 head{0, 0.07, -0.25};
    r.head = k.Add("Head", r.body, head + P3{0, -0.06, 0.08});
    Part(s, r.head, [&] { s.Ellipsoid(head, {0.11, 0.115, 0.11}, kWhole, 12, 8); });
    const std::uint32_t headIndices = s.IndexCount();

    // A build of each: broad Torva, slight Fross and Miren, a caped Velsa.
    const double broad = c == 1 ? 1.15 : (c == 2 || c == 4) ? 0.9 : 1.0;
    r.head->m_spring.radiusFactor = kHeadObstacle;
    Part(s, r.body, [&] {
        s.Ellipsoid({0, 0, 0.0}, {0.12 * broad, 0.095, 0.17}, clothes, 10, 7);
        s.Tube({0, 0.02, -0.13}, {0, 0.04, -0.17}, 0.05, 0.045, skin, 6); // neck
    });
    if (c == 3) { // a cape over the back, from the shoulders
        CModelBone* clasp = SpringRoot(k, *b.object, "CapeRoot", r.body, {0, 0.09, -0.1});
        CModelBone* cape = Spring(k.Add("Cape", clasp, {0, 0.09, -0.1}));
        r.hair.push_back(cape);
        Part(s, cape, [&] { s.Ellipsoid({0, 0.09, 0.1}, {0.14, 0.015, 0.2}, trim, 8, 4); });
    }
    if (c == 0) { // a scarf streaming back from the neck
        CModelBone* knot = SpringRoot(k, *b.object, "ScarfKnot", r.body, {0, 0.05, -0.13});
        CModelBone* scarf = Spring(k.Add("Scarf", knot, {0, 0.05, -0.13}));
        r.hair.push_back(scarf);
        Part(s, scarf, [&] { s.Tube({0, 0.05, -0.13}, {0.02, 0.1, 0.12}, 0.04, 0.015, trim, 5); });
    }
    AddHair(b, s, c, head);

    for (int side : {-1, 1}) {
        const P3 shoulder{side * 0.11 * broad, 0.02, -0.1};
        CModelBone* arm = k.Add(side < 0 ? "ArmL" : "ArmR", r.body, shoulder);
        (side < 0 ? r.armL : r.armR) = arm;
        Part(s, arm, [&] {
            s.Tube(shoulder, shoulder + P3{side * 0.03, -0.03, -0.17}, 0.04, 0.032, clothes, 6);
            s.Ellipsoid(shoulder + P3{side * 0.035, -0.035, -0.2}, {0.035, 0.035, 0.035}, skin, 6, 4);
        });
    }
    r.legs = k.Add("Legs", r.body, {0, -0.01, 0.12});
    Part(s, r.legs, [&] {
        for (int side : {-1, 1}) {
            s.Tube({side * 0.055, -0.01, 0.12}, {side * 0.06, -0.02, 0.3}, 0.05, 0.04, clothes, 6);
            s.Ellipsoid({side * 0.06, -0.03, 0.33}, {0.045, 0.04, 0.06}, dark, 6, 4);
        }
    });
    // Wings on the back, spread out and up so that they show from the side,
    // each of its own shape: swept, broad, crystal, narrow, round, leaf.
    constexpr double kSpan[6] = {0.2, 0.24, 0.18, 0.17, 0.16, 0.2};
    constexpr double kChord[6] = {0.12, 0.15, 0.08, 0.09, 0.14, 0.12};
    constexpr double kSweep[6] = {0.6, 0.3, 0.8, 0.9, 0.2, 0.4};
    for (int side : {-1, 1}) {
        const P3 joint{side * 0.05, 0.08, 0.0};
        CModelBone* w = k.Add(side < 0 ? "WingL" : "WingR", r.body, joint);
        (side < 0 ? r.wingL : r.wingR) = w;
        const P3 along = Unit(P3{side * 0.8, 1.0, kSweep[c]});
        // The wing's face half to the side and half to the front, so that
        // it shows in the race and in the select's windows alike.
        const P3 spread = Unit(P3{0, 0, 1} + Unit(Cross(P3{0, 0, 1}, along)) * (side * 1.0));
        const P3 flat = Unit(Cross(along, spread));
        const P3 chord = Cross(flat, along);
        Part(s, w, [&] {
            s.Ellipsoid(joint + along * kSpan[c], {kSpan[c], kChord[c], 0.012}, wing, 16, 10, along, chord, flat);
            if (c == 1 || c == 5) // a second, smaller pair
                s.Ellipsoid(joint + along * (kSpan[c] * 0.6) + P3{0, -0.04, 0.06}, {kSpan[c] * 0.6, kChord[c] * 0.7, 0.01},
                            wing, 8, 5, along, chord, flat);
        });
    }

    for (int m = 0; m < RACER_MOTION_COUNT; ++m)
        AddMotion(*b.mesh, r, kRacerMotionNames[m], RacerMotion(kRacerMotionNames[m]));
    Finish(b, headIndices, headTexture, bodyTexture);
    return b.mesh;
}

CMesh* BuildEnemyMesh(const std::string& name, int kind, const std::string& headTexture,
                      const std::string& bodyTexture, const char* const* motions, int motionCount)
{
    Build b = Begin(name, "Enemy");
    Shaper s(*b.object, kModelUnitsPerWorld);
    Skeleton& k = b.skeleton;
    Rig& r = b.rig;
    // The enemy's head wrap sits in the clothes region of its one picture.
    const AtlasRect face = Region(AtlasPart::Clothes), body = Region(AtlasPart::Trim),
                    wing = Region(AtlasPart::Wing), dark = Region(AtlasPart::Dark), spot = Region(AtlasPart::Hair),
                    pale = Region(AtlasPart::Skin);
    P3 head{0, 0.05, -0.12};
    if (kind == 3)
        head = {0, 0.1, -0.02};
    r.head = k.Add("Head", r.body, head);
    Part(s, r.head, [&] {
        switch (kind) {
        case 0: s.Ellipsoid(head, {0.17, 0.16, 0.16}, face, 12, 8); break;              // the bat: a round head-body
        case 1: s.Ellipsoid(head + P3{0, 0, -0.05}, {0.1, 0.1, 0.1}, face, 10, 7); break; // the bee's head
        case 2: s.Ellipsoid(head, {0.16, 0.17, 0.16}, face, 12, 8); break;              // the ghost's hood
        default: s.Ellipsoid(head + P3{0, 0.06, 0}, {0.24, 0.12, 0.24}, face, 12, 6); break; // the cap
        }
    });
    const std::uint32_t headIndices = s.IndexCount();
    Part(s, r.body, [&] {
        switch (kind) {
        case 0:
            for (int side : {-1, 1}) // ears
                s.Tube(head + P3{side * 0.08, 0.11, 0}, head + P3{side * 0.13, 0.27, 0.03}, 0.05, 0.0, dark, 5);
            s.Ellipsoid({0, -0.05, 0.1}, {0.1, 0.09, 0.11}, body, 8, 6);
            break;
        case 1:
            s.Ellipsoid({0, 0.0, 0.0}, {0.09, 0.09, 0.09}, body, 8, 6);
            s.Lathe({0, 0.0, 0.05}, {0, -0.08, 0.4}, {{0.0, 0.05}, {0.3, 0.14}, {0.7, 0.12}, {1.0, 0.0}}, face, 10);
            for (int side : {-1, 1}) // feelers
                s.Tube(head + P3{side * 0.04, 0.07, -0.08}, head + P3{side * 0.09, 0.2, -0.14}, 0.012, 0.006, dark, 4);
            break;
        case 2: // a tail that thins away
            s.Lathe(head + P3{0, -0.02, 0.05}, head + P3{0, -0.18, 0.5}, {{0.0, 0.15}, {0.5, 0.1}, {1.0, 0.0}}, pale,
                    10);
            break;
        default: // the stem and its feet
            s.Lathe({0, 0.1, 0}, {0, -0.22, 0}, {{0.0, 0.1}, {0.6, 0.13}, {1.0, 0.11}}, pale, 10);
            for (int side : {-1, 1})
                s.Ellipsoid({side * 0.07, -0.24, -0.02}, {0.06, 0.035, 0.08}, dark, 6, 4);
            for (int i = 0; i < 4; ++i) // spots on the cap
                s.Ellipsoid(head + P3{0.14 * std::cos(i * 1.6), 0.13, 0.14 * std::sin(i * 1.6)}, {0.04, 0.02, 0.04},
                            spot, 6, 3);
            break;
        }
    });
    for (int side : {-1, 1}) {
        const P3 joint{side * (kind == 3 ? 0.1 : 0.08), kind == 3 ? -0.05 : 0.05, 0.02};
        CModelBone* w = k.Add(side < 0 ? "WingL" : "WingR", r.body, joint);
        (side < 0 ? r.wingL : r.wingR) = w;
        Part(s, w, [&] {
            switch (kind) {
            case 0: { // bat wings: wide, dark, scalloped by three ribs
                for (int rib = 0; rib < 3; ++rib) {
                    const P3 along = Unit(P3{side * 1.0, 0.5 - rib * 0.35, 0.2 + rib * 0.2});
                    const P3 flat = Unit(Cross(along, P3{0, 0, 1}));
                    s.Ellipsoid(joint + along * 0.17, {0.19, 0.06, 0.01}, dark, 6, 4, along, Cross(flat, along), flat);
                }
                break;
            }
            case 1: { // small clear wings
                const P3 along = Unit(P3{side * 0.6, 1.0, 0.4});
                const P3 flat = Unit(Cross(along, P3{0, 0, 1}));
                s.Ellipsoid(joint + along * 0.12, {0.12, 0.06, 0.008}, wing, 8, 4, along, Cross(flat, along), flat);
                break;
            }
            case 2: // little sleeves of arms
                s.Tube(joint + P3{0, -0.05, -0.12}, joint + P3{side * 0.1, -0.1, -0.25}, 0.045, 0.02, pale, 6);
                break;
            default: // stubby arms
                s.Tube(joint, joint + P3{side * 0.12, -0.05, -0.04}, 0.035, 0.03, pale, 6);
                break;
            }
        });
    }
    for (int m = 0; m < motionCount; ++m) {
        Motion motion = EnemyMotion(motions[m]);
        if (kind == 1) { // the bee beats fast
            motion.beats *= 4;
            motion.flap = std::min(motion.flap, 25.0);
        }
        if (kind == 2 || kind == 3) { // no wings: the arms sway instead
            motion.flap *= 0.4;
            motion.beats = std::max(1, motion.beats / 2);
        }
        AddMotion(*b.mesh, r, motions[m], motion);
    }
    Finish(b, headIndices, headTexture, bodyTexture);
    return b.mesh;
}

CMesh* BuildObstacleMesh(const std::string& name, const std::string& texture, float halfX, float halfY,
                         float halfZ)
{
    auto* mesh = new CMesh();
    mesh->SetName(name.c_str());
    auto* o = new CModelObject();
    o->SetName("Obstacle");
    Shaper s(*o, 1.0);
    const auto is = [&](const char* what) { return name.find(what) != std::string::npos; };
    // Shaped in a unit box, then fitted to the half extents.
    float glow = 0.0f;
    if (is("trunk")) {
        s.Lathe({0, -1, 0}, {0, 1, 0},
                {{0.0, 1.0}, {0.08, 0.7}, {0.3, 0.6}, {0.5, 0.62}, {0.7, 0.58}, {0.92, 0.7}, {1.0, 1.0}}, kWhole, 9,
                0.12, 3);
        s.Tube({0.3, 0.2, 0}, {0.95, 0.45, 0.1}, 0.22, 0.05, kWhole, 5); // a broken branch
        s.Tube({-0.3, -0.35, 0}, {-0.9, -0.1, -0.1}, 0.18, 0.04, kWhole, 5);
    } else if (is("deadtree")) {
        s.Lathe({0, -1, 0}, {0, 0.55, 0}, {{0.0, 0.9}, {0.1, 0.5}, {0.6, 0.4}, {1.0, 0.3}}, kWhole, 8, 0.15, 5);
        s.Tube({0, 0.5, 0}, {-0.5, 1.0, 0.1}, 0.25, 0.03, kWhole, 5);
        s.Tube({0, 0.5, 0}, {0.55, 0.9, -0.1}, 0.22, 0.03, kWhole, 5);
        s.Tube({0.1, 0.1, 0}, {1.0, 0.45, 0.05}, 0.18, 0.02, kWhole, 5);
        s.Tube({-0.1, -0.2, 0}, {-1.0, 0.1, 0}, 0.16, 0.02, kWhole, 5);
    } else if (is("stump")) {
        s.Lathe({0, -1, 0}, {0, 1, 0}, {{0.0, 0.85}, {0.2, 0.65}, {0.8, 0.6}, {1.0, 0.55}}, kWhole, 10, 0.1, 7);
        for (int i = 0; i < 5; ++i) { // roots
            const double a = i * 2 * kPi / 5 + 0.4;
            s.Tube({0.4 * std::cos(a), -0.6, 0.4 * std::sin(a)}, {std::cos(a), -1.0, std::sin(a)}, 0.22, 0.05, kWhole,
                   5);
        }
    } else if (is("lantern")) {
        glow = 0.5f;
        s.Tube({0, 0.7, 0}, {0, 1.0, 0}, 0.06, 0.06, kWhole, 5); // the cord
        s.Tube({0, 0.55, 0}, {0, 0.72, 0}, 0.75, 0.35, kWhole, 8); // the roof
        s.Lathe({0, -0.75, 0}, {0, 0.58, 0}, {{0.0, 0.45}, {0.2, 0.85}, {0.5, 1.0}, {0.8, 0.85}, {1.0, 0.5}}, kWhole,
                10);
        s.Tube({0, -1.0, 0}, {0, -0.72, 0}, 0.1, 0.4, kWhole, 6); // the tassel
    } else if (is("pillar")) { // a base, a shaft and a capital
        s.Lathe({0, -1, 0}, {0, 1, 0},
                {{0.0, 1.0}, {0.07, 1.0}, {0.1, 0.72}, {0.5, 0.66}, {0.9, 0.72}, {0.93, 1.0}, {1.0, 1.0}}, kWhole, 10,
                0.06, 13);
    } else if (is("block") || is("shelf") || is("clock") || is("books")) { // a box
        s.Lathe({0, -1, 0}, {0, 1, 0}, {{0.0, 1.0}, {1.0, 1.0}}, kWhole, 4, 0.0, 0, kPi / 4);
        if (is("clock")) // its face
            s.Ellipsoid({0, 0.55, 0.9}, {0.6, 0.3, 0.12}, kWhole, 10, 4);
    } else if (is("post")) { // a newel post and its knob
        s.Lathe({0, -1, 0}, {0, 0.7, 0}, {{0.0, 1.0}, {0.1, 0.8}, {0.15, 0.55}, {0.85, 0.55}, {1.0, 0.8}}, kWhole, 8,
                0.0, 0, kPi / 8);
        s.Ellipsoid({0, 0.82, 0}, {0.75, 0.18, 0.75}, kWhole, 10, 5);
    } else { // a rock
        s.Ellipsoid({0, 0, 0}, {1, 1, 1}, kWhole, 9, 6, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.35, 11);
    }
    // Fit to the box exactly: the stage wraps and places it by that box.
    ModelVertexList& list = o->GetVertexList();
    const std::uint32_t n = list.vertices.GetCount();
    const float half[3] = {halfX, halfY, halfZ};
    for (int axis = 0; axis < 3; ++axis) {
        const auto get = [axis](const Vec3& p) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };
        float lo = get(list.vertices.GetAt(0).position), hi = lo;
        std::uint32_t loAt = 0, hiAt = 0;
        for (std::uint32_t i = 1; i < n; ++i) {
            const float v = get(list.vertices.GetAt(i).position);
            if (v < lo) {
                lo = v;
                loAt = i;
            }
            if (v > hi) {
                hi = v;
                hiAt = i;
            }
        }
        const double mid = 0.5 * (static_cast<double>(lo) + hi), k = 2.0 * half[axis] / (static_cast<double>(hi) - lo);
        for (std::uint32_t i = 0; i < n; ++i) {
            Vec3& p = list.vertices.GetPtr(i)->position;
            float& v = axis == 0 ? p.x : axis == 1 ? p.y : p.z;
            v = std::clamp(static_cast<float>((v - mid) * k), -half[axis], half[axis]);
        }
        Vec3& l = list.vertices.GetPtr(loAt)->position;
        Vec3& h = list.vertices.GetPtr(hiAt)->position;
        (axis == 0 ? l.x : axis == 1 ? l.y : l.z) = -half[axis];
        (axis == 0 ? h.x : axis == 1 ? h.y : h.z) = half[axis];
    }
    // The centre of the vertices is where the game places the obstacle's
    // middle (and where the computer racers see it): at the box's middle, to
    // the bit, as a box's own corners put it. Points that no triangle uses
    // take the sum back to zero, each inside the box.
    const auto sum = [&list] {
        Vec3 t;
        for (std::uint32_t i = 0; i < list.vertices.GetCount(); ++i)
            t.AddAssign(list.vertices.GetAt(i).position);
        return t;
    };
    for (int guard = 0; guard < 1000; ++guard) {
        const Vec3 t = sum();
        if (t.x == 0.0f && t.y == 0.0f && t.z == 0.0f)
            break;
        const auto step = [](float v, float h) { return std::clamp(-v, -0.9f * h, 0.9f * h); };
        ModelVertex vx{};
        vx.position = Vec3(step(t.x, halfX), step(t.y, halfY), step(t.z, halfZ));
        vx.normal = Vec3(0.0f, 1.0f, 0.0f);
        vx.colour = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
        list.vertices.Add(vx);
    }
    list.flags = MDL_VERTEX_POSITION | MDL_VERTEX_NORMAL | MDL_VERTEX_UV0 | MDL_VERTEX_COLOUR;
    o->GetIndexBlock().subsets.Add(ModelSubset{0, static_cast<std::int32_t>(o->GetIndexBlock().indices.GetCount())});
    o->GetMaterials().Add(TexturedMaterial("Surface", texture, glow));
    mesh->GetModelObjects()->Add(o);
    return mesh;
}

} // namespace sample
