/*
 * Holds one emitter's settings, key-frame tracks and trail edges, and turns them into a binary
 * record and back. Loading reads into a temporary object with ReadRecord and hands it over with
 * TakeFrom once it has proved sound, so a damaged file leaves the target as it was. Saving builds
 * the record in memory with AppendRecord before the target file is touched. Reader and writer must
 * keep the same field order: names, tracks, both blocks, trail edges, auxiliary name. Names are
 * owned here and freed by Release, not by the destructor.
 */
#include "engine/effect/EffectObject.h"

#include "common/ByteOrder.h"
#include "engine/effect/EfcIo.h"
#include "engine/graphics/Texture.h"
#include "platform/win32/File.h"

#include <cstring>

using effect_detail::CopyString;
using effect_detail::EfcReader;
using effect_detail::EfcWriter;

namespace {

template <typename T>
bool CopyTrack(CKeyFrameList<T>& to, CKeyFrameList<T>& from)
{
    const std::uint32_t n = from.GetCount();
    // An empty list has no element 0 to point at, so it is copied by resizing to nothing.
    const int stored = n == 0 ? to.Resize(0) : to.Set(from.GetPtr(0), n);
    if (stored == 0)
        return false;
    to.SetName(from.GetName());
    to.SetInterpolate(from.GetInterpolate());
    to.SetLoop(from.GetLoop());
    to.SetDefault(&from.GetDefault());
    to.SetBlendCallback(from.GetBlendCallback());
    return true;
}

// A block of the file read into its struct: a stored length below the block
// keeps the defaults behind what it gives, one above it has the excess
// skipped, so nothing is ever written past the block.
template <typename Block>
bool ReadBlock(EfcReader& in, Block& block)
{
    std::uint32_t stored = 0;
    if (!in.ReadU32(stored))
        return false;
    Block value; // the defaults
    // For the 60-byte EffectParams a stored length of 52 reads 52 bytes and leaves volumeOffset
    // and rotationOrder at their defaults; a length of 64 reads 60 and skips 4.
    const std::uint32_t take = stored < sizeof(Block) ? stored : static_cast<std::uint32_t>(sizeof(Block));
    if (!in.Read(&value, take) || !in.Skip(stored - take))
        return false;
    // Assigned last, so a short read leaves the caller's block untouched.
    block = value;
    return true;
}

} // namespace

CEffectObject::CEffectObject() { SetUpTracks(); }

CEffectObject::~CEffectObject() = default;

// Gives the tracks the names, defaults and interpolation a new object starts with. TakeFrom calls
// it again after a failed copy, since Release has emptied the tracks by then.
void CEffectObject::SetUpTracks()
{
    m_positionTrack.SetName("Position");
    m_positionTrack.SetBlendCallback(PositionCurveBlend);
    m_rotationTrack.SetName("Rotation");
    m_scalingTrack.SetName("Scaling");
    const Vec3 one(1.0f, 1.0f, 1.0f);
    m_scalingTrack.SetDefault(&one);
    m_colourTrack.SetName("Color");
    const Vec4 white(1.0f, 1.0f, 1.0f, 1.0f);
    m_colourTrack.SetDefault(&white);
    m_uvTrack.SetName("UV");
    m_rectTrack.SetName("Rect");
    m_rectTrack.SetInterpolate(0);
    m_animationTrack.SetName("Animation");
    m_animationTrack.SetInterpolate(0);
    m_particleTrack.SetName("Particle");
    m_particleTrack.SetInterpolate(0);
    const std::int32_t oneParticle = 1;
    m_particleTrack.SetDefault(&oneParticle);
    m_playTrack.SetName("Play");
    const float play = 1.0f;
    m_playTrack.SetDefault(&play);
    m_traceList.SetName("Trace");
}

// The list holds plain structs and cannot free what they point at, so this must run before the
// list itself is released. The bound textures are not owned and are left alone.
void CEffectObject::FreeTraceNames()
{
    for (std::uint32_t i = 0; i < m_traceList.GetCount(); ++i) {
        TracePoint* p = m_traceList.GetPtr(i);
        AlignedFree(p->textureName);
        p->textureName = nullptr;
    }
}

int CEffectObject::Release(int unused)
{
    m_positionTrack.Release(0);
    m_rotationTrack.Release(0);
    m_scalingTrack.Release(0);
    m_colourTrack.Release(0);
    m_uvTrack.Release(0);
    m_rectTrack.Release(0);
    m_animationTrack.Release(0);
    m_particleTrack.Release(0);
    m_playTrack.Release(0);
    FreeTraceNames();
    m_traceList.Release(0);
    AlignedFree(m_resourceName);
    m_resourceName = nullptr;
    AlignedFree(m_auxName);
    m_auxName = nullptr;
    return CResourceBase::Release(unused);
}

int CEffectObject::SetResourceName(const char* name)
{
    bool ok = true;
    // Copied before the old name is freed: running out of memory keeps the old name, and the
    // argument may be the current name itself. ok tells a failed copy from the null that a null
    // name gives.
    char* copy = CopyString(name, ok);
    if (!ok)
        return 0;
    AlignedFree(m_resourceName);
    m_resourceName = copy;
    return 1;
}

int CEffectObject::SetAuxName(const char* name)
{
    bool ok = true;
    char* copy = CopyString(name, ok);
    if (!ok)
        return 0;
    AlignedFree(m_auxName);
    m_auxName = copy;
    return 1;
}

int CEffectObject::AddTracePoint(const TracePoint& point)
{
    TracePoint copy = point;
    bool ok = true;
    copy.textureName = CopyString(point.textureName, ok);
    copy.texture = nullptr;
    if (!ok)
        return 0;
    if (m_traceList.Add(copy) == 0) {
        // The entry was not stored, so nobody else would free its name copy.
        AlignedFree(copy.textureName);
        return 0;
    }
    return 1;
}

void CEffectObject::BindResource(CResourceBase* r)
{
    // Unbound first, so that the early returns leave no stale resource; they leave the kind as it
    // was.
    m_resource = nullptr;
    if (r == nullptr)
        return;
    // The resource's own type, not its name, says what it is: a mesh named
    // "x.dds.mdl" must never be drawn as a texture.
    switch (r->GetType()) {
    case RESOURCE_TEXTURE: {
        const auto* texture = static_cast<const CTexture*>(r);
        m_params.kind = EFFECT_KIND_TEXTURE;
        const FRect whole(0.0f, static_cast<float>(texture->GetWidth()), 0.0f,
                          static_cast<float>(texture->GetHeight()));
        m_rectTrack.SetDefault(&whole);
        break;
    }
    case RESOURCE_MESH:
        m_params.kind = EFFECT_KIND_MESH;
        break;
    case RESOURCE_SOUND:
        m_params.kind = EFFECT_KIND_SOUND;
        break;
    case RESOURCE_EFFECT_CONTAINER:
        m_params.kind = EFFECT_KIND_EFFECT;
        break;
    default:
        return; // nothing a particle can show: stays unbound
    }
    m_resource = r;
}

// Fills the object in the order AppendRecord writes. The string pointers are overwritten without
// being freed, hence the need for a fresh object; after a failure the caller releases whatever was
// read so far.
bool CEffectObject::ReadRecord(EfcReader& in)
{
    // The tracks load from the same FILE, so they carry on where the reader stands and leave it at
    // the next field.
    std::FILE* f = in.File();
    char* name = nullptr;
    if (!in.ReadString(name))
        return false;
    SetName(name);
    // SetName keeps its own copy; a name that was read but is not there afterwards means that copy
    // failed.
    const bool named = name == nullptr || GetName() != nullptr;
    AlignedFree(name);
    if (!named || !in.ReadString(m_resourceName))
        return false;
    if (m_positionTrack.Load(nullptr, f) != 1 || m_rotationTrack.Load(nullptr, f) != 1 ||
        m_scalingTrack.Load(nullptr, f) != 1 || m_colourTrack.Load(nullptr, f) != 1 ||
        m_uvTrack.Load(nullptr, f) != 1 || m_rectTrack.Load(nullptr, f) != 1 ||
        m_animationTrack.Load(nullptr, f) != 1 || m_particleTrack.Load(nullptr, f) != 1 ||
        m_playTrack.Load(nullptr, f) != 1)
        return false;
    // A function pointer cannot come from the file, so it is set after loading; CopyTrack then
    // hands it on.
    m_positionTrack.SetBlendCallback(PositionCurveBlend);
    if (!ReadBlock(in, m_params) || !ReadBlock(in, m_particleParams))
        return false;

    const std::uint32_t count = m_particleParams.traceCount;
    // Checked before the loop, so a damaged count is refused at once: at most 256 entries, whose
    // fixed parts alone need 256 * 44 = 11264 bytes.
    if (count > kMaxTraceEntries || !in.CanHold(static_cast<std::uint64_t>(count) * kTraceEntryBytes))
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t e[kTraceEntryBytes];
        if (!in.Read(e, sizeof e))
            return false;
        // Offset 0 is the field the reader ignores.
        TracePoint p;
        p.edgeA = Vec3(LoadLeF32(e + 4), LoadLeF32(e + 8), LoadLeF32(e + 12));
        p.edgeB = Vec3(LoadLeF32(e + 16), LoadLeF32(e + 20), LoadLeF32(e + 24));
        p.alphaFade = LoadLeF32(e + 28);
        p.shrink = LoadLeF32(e + 32);
        p.length = LoadLe32(e + 36);
        const std::uint32_t nameLength = LoadLe32(e + 40);
        // Longer strips than 16-bit indices reach, or than memory would
        // hold on every particle, are a damaged file.
        if (p.length > kMaxTraceLength)
            return false;
        if (!in.ReadStringBytes(nameLength, p.textureName))
            return false;
        if (m_traceList.Add(p) == 0) {
            AlignedFree(p.textureName);
            return false;
        }
    }
    return in.ReadString(m_auxName);
}

void CEffectObject::TakeFrom(CEffectObject& other)
{
    Release(0);
    m_params = other.m_params;
    m_particleParams = other.m_particleParams;
    SetName(other.GetName());
    m_resourceName = other.m_resourceName;
    // Cleared so that releasing other does not free the name now held here.
    other.m_resourceName = nullptr;
    m_auxName = other.m_auxName;
    other.m_auxName = nullptr;
    // The tracks are copied (their storage is private to the list); the
    // trace entries move with their names.
    const std::uint32_t traces = other.m_traceList.GetCount();
    // The trace list comes last in the chain. Set copies the name pointers too, so from then on
    // both lists hold them; a failure at an earlier track leaves them with other alone, and the
    // Release below cannot free them a second time.
    const bool ok = CopyTrack(m_positionTrack, other.m_positionTrack) &&
                    CopyTrack(m_rotationTrack, other.m_rotationTrack) &&
                    CopyTrack(m_scalingTrack, other.m_scalingTrack) && CopyTrack(m_colourTrack, other.m_colourTrack) &&
                    CopyTrack(m_uvTrack, other.m_uvTrack) && CopyTrack(m_rectTrack, other.m_rectTrack) &&
                    CopyTrack(m_animationTrack, other.m_animationTrack) &&
                    CopyTrack(m_particleTrack, other.m_particleTrack) && CopyTrack(m_playTrack, other.m_playTrack) &&
                    (traces == 0 ? m_traceList.Resize(0) : m_traceList.Set(other.m_traceList.GetPtr(0), traces)) != 0;
    m_traceList.SetName("Trace");
    if (ok) {
        other.m_traceList.Resize(0); // the names belong to this object now
        return;
    }
    // Out of memory: this object ends empty rather than half taken over.
    Release(0);
    SetUpTracks();
}

int CEffectObject::Load(const char* path, std::FILE* file)
{
    // An open file wins over path; only a file opened here is closed here.
    std::FILE* f = file != nullptr ? file : (path != nullptr ? qplat::OpenFile(path, "rb") : nullptr);
    if (f == nullptr)
        return 0;
    auto* fresh = new CEffectObject();
    bool ok = fresh != nullptr;
    if (ok) {
        EfcReader in(f);
        ok = fresh->ReadRecord(in);
    }
    if (file == nullptr)
        std::fclose(f);
    if (ok)
        TakeFrom(*fresh);
    if (fresh != nullptr) {
        // The destructor frees nothing, so what TakeFrom left behind, or a failed read began, is
        // released first.
        fresh->Release(0);
        delete fresh;
    }
    return ok ? 1 : 0;
}

// out is not touched before Finish, so an object refused halfway adds nothing to it. The limits on
// traces match those of ReadRecord.
bool CEffectObject::AppendRecord(std::string& out) const
{
    const std::uint32_t traces = m_traceList.GetCount();
    if (traces > kMaxTraceEntries)
        return false;
    EfcWriter w;
    w.WriteString(GetName());
    w.WriteString(m_resourceName);
    std::FILE* f = w.File();
    if (f == nullptr || m_positionTrack.Save(nullptr, f) != 1 || m_rotationTrack.Save(nullptr, f) != 1 ||
        m_scalingTrack.Save(nullptr, f) != 1 || m_colourTrack.Save(nullptr, f) != 1 ||
        m_uvTrack.Save(nullptr, f) != 1 || m_rectTrack.Save(nullptr, f) != 1 ||
        m_animationTrack.Save(nullptr, f) != 1 || m_particleTrack.Save(nullptr, f) != 1 ||
        m_playTrack.Save(nullptr, f) != 1)
        return false;
    w.WriteU32(kEffectParamsBytes);
    w.Write(&m_params, sizeof m_params);
    // The count comes from the list, not from the stored field, which may be out of date; a copy
    // is changed because the method is const.
    ParticleParams particles = m_particleParams;
    particles.traceCount = traces;
    w.WriteU32(kParticleParamsBytes);
    w.Write(&particles, sizeof particles);
    for (std::uint32_t i = 0; i < traces; ++i) {
        const TracePoint& p = *m_traceList.GetItem(i);
        if (p.length > kMaxTraceLength)
            return false;
        w.WriteU32(0); // the reader's leading field
        w.WriteVec3(p.edgeA);
        w.WriteVec3(p.edgeB);
        w.WriteF32(p.alphaFade);
        w.WriteF32(p.shrink);
        w.WriteU32(p.length);
        w.WriteString(p.textureName);
    }
    w.WriteString(m_auxName);
    return w.Finish(out);
}

int CEffectObject::Save(const char* path, std::FILE* file)
{
    if (file == nullptr && path == nullptr)
        return 0;
    m_particleParams.traceCount = m_traceList.GetCount();
    std::string bytes;
    if (!AppendRecord(bytes))
        return 0;
    if (file != nullptr)
        return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() ? 1 : 0;
    return qplat::WriteFileAtomically(path, bytes.data(), bytes.size()) ? 1 : 0;
}
