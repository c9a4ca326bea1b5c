/*
 * Moves a light between three forms: the packed file record, the members of CLight, and the
 * D3DLIGHT9 that a device index takes. Load goes through ReadRecord and Decode into temporaries
 * and touches the members only once everything has succeeded; Save builds the whole record in
 * memory before it writes a byte. Both must walk the fields in the same order, as the record
 * carries no tags. Apply needs a published device, while loading, saving and SetDirectional work
 * without one.
 */
#include "engine/graphics/Light.h"

#include "common/ByteOrder.h"
#include "engine/graphics/GraphicsDevice.h"
#include "platform/win32/File.h"

#include <cstring>
#include <vector>

CGraphicsDevice* CLight::s_Device = nullptr;

namespace {

struct Publisher {
    // Runs during static initialisation and hands over the address of the slot, not its value,
    // because the pointer is filled in later.
    Publisher() { CGraphicsDevice::RegisterDevicePointer(&CLight::s_Device); }
} s_publisher;

// The fixed part of a record, in file order.
struct Fields {
    Vec3 position;
    Vec3 direction;
    float range = 0.0f;
    std::uint32_t diffuse = 0, ambient = 0, specular = 0;
    std::uint8_t type = 0;
    float attenuation0 = 0.0f, attenuation1 = 0.0f, attenuation2 = 0.0f;
    float falloff = 0.0f, theta = 0.0f, phi = 0.0f;
};

// Walks p over 65 bytes: 24 for the two vectors, 4 for the range, 12 for the colours, 1 for the
// type and 24 for the last six floats. The array reference makes the compiler reject a buffer of
// another size. The single type byte puts the floats after it at odd offsets, so they go through
// the byte loaders instead of a cast.
Fields Decode(const std::uint8_t (&b)[LightRecord::kFixedSize])
{
    Fields f;
    const std::uint8_t* p = b;
    auto f32 = [&p] {
        const float v = LoadLeF32(p);
        p += 4;
        return v;
    };
    // One statement a field: arguments of one call have no defined order.
    f.position.x = f32();
    f.position.y = f32();
    f.position.z = f32();
    f.direction.x = f32();
    f.direction.y = f32();
    f.direction.z = f32();
    f.range = f32();
    f.diffuse = LoadLe32(p);
    f.ambient = LoadLe32(p + 4);
    f.specular = LoadLe32(p + 8);
    p += 12;
    f.type = *p++;
    f.attenuation0 = f32();
    f.attenuation1 = f32();
    f.attenuation2 = f32();
    f.falloff = f32();
    f.theta = f32();
    f.phi = f32();
    return f;
}

// Scales each byte to 0..1 and reorders to the r, g, b, a of D3DCOLORVALUE. The default ambient
// 0xFF888888 gives 136 / 255, about 0.533, for the three colours and 1.0 for alpha.
D3DCOLORVALUE ToColourValue(std::uint32_t argb)
{
    auto channel = [argb](int shift) { return static_cast<float>(((argb >> shift) & 0xFFu) / 255.0); };
    return D3DCOLORVALUE{channel(16), channel(8), channel(0), channel(24)};
}

D3DVECTOR ToD3D(const Vec3& v)
{
    return D3DVECTOR{v.x, v.y, v.z};
}

// Reads one record from f; true only for a whole, well-formed one.
bool ReadRecord(std::FILE* f, std::vector<char>& name, Fields& fields)
{
    std::uint8_t lengthBytes[4];
    if (std::fread(lengthBytes, 1, 4, f) != 4)
        return false;
    const std::uint32_t n = LoadLe32(lengthBytes);
    // Tested before the allocation, so a damaged length cannot ask for gigabytes.
    if (n > LightRecord::kMaxNameLength)
        return false;
    name.assign(n, '\0');
    if (n > 0) {
        if (std::fread(name.data(), 1, n, f) != n)
            return false;
        // The name must end inside its own bytes.
        if (std::memchr(name.data(), 0, n) == nullptr)
            return false;
    }
    std::uint8_t fixed[LightRecord::kFixedSize];
    if (std::fread(fixed, 1, sizeof fixed, f) != sizeof fixed)
        return false;
    fields = Decode(fixed);
    return true;
}

} // namespace

CLight::CLight() : CResourceBase("Light") {}

CLight::~CLight()
{
    CLight::Release();
}

int CLight::Load(const char* path, std::FILE* file)
{
    std::FILE* f = file;
    if (f == nullptr) {
        if (path == nullptr)
            return 0;
        f = qplat::OpenFile(path, "rb");
        if (f == nullptr)
            return 0;
    }
    std::vector<char> name;
    Fields fields;
    const bool whole = ReadRecord(f, name, fields);
    // Closed before the result is looked at, so success and failure both close it. A caller's
    // stream stays where reading stopped and is not rewound after a failure.
    if (file == nullptr)
        std::fclose(f);
    if (!whole)
        return 0;
    // The new name is made before the old one goes, so a failed allocation
    // changes nothing.
    char* buffer = nullptr;
    if (!name.empty()) {
        buffer = static_cast<char*>(AlignedAlloc(name.size(), 16));
        if (buffer == nullptr)
            return 0;
        std::memcpy(buffer, name.data(), name.size());
    }
    // No step from here on can fail, so the light never ends up with a mix of old and new fields.
    AlignedFree(m_buffer);
    m_buffer = buffer;
    m_bufferSize = static_cast<std::int32_t>(name.size());
    m_position = fields.position;
    m_direction = fields.direction;
    m_range = fields.range;
    m_diffuse = fields.diffuse;
    m_ambient = fields.ambient;
    m_specular = fields.specular;
    m_type = fields.type;
    m_attenuation0 = fields.attenuation0;
    m_attenuation1 = fields.attenuation1;
    m_attenuation2 = fields.attenuation2;
    m_falloff = fields.falloff;
    m_theta = fields.theta;
    m_phi = fields.phi;
    return 1;
}

int CLight::Save(const char* path, std::FILE* file)
{
    // Only the bytes up to the buffer's end are the name's.
    const std::size_t length =
        m_buffer != nullptr && m_bufferSize > 0 ? strnlen(m_buffer, static_cast<std::size_t>(m_bufferSize)) : 0;
    // No buffer and an empty string make different records: the first writes n = 0 and 69 bytes in
    // all, the second n = 1, its zero and 70 bytes. Load turns n = 0 back into a null buffer.
    const std::uint32_t n = m_buffer != nullptr ? static_cast<std::uint32_t>(length + 1) : 0;
    // A record Load would refuse is not written.
    if (length + 1 > LightRecord::kMaxNameLength)
        return 0;
    std::vector<std::uint8_t> out;
    out.reserve(LightRecord::SizeFor(n));
    AppendLe32(out, n);
    if (n > 0) {
        out.insert(out.end(), m_buffer, m_buffer + length);
        out.push_back(0);
    }
    for (const Vec3* v : {&m_position, &m_direction}) {
        AppendLeF32(out, v->x);
        AppendLeF32(out, v->y);
        AppendLeF32(out, v->z);
    }
    AppendLeF32(out, m_range);
    AppendLe32(out, m_diffuse);
    AppendLe32(out, m_ambient);
    AppendLe32(out, m_specular);
    out.push_back(m_type);
    for (float v : {m_attenuation0, m_attenuation1, m_attenuation2, m_falloff, m_theta, m_phi})
        AppendLeF32(out, v);
    // The flush brings out write errors that buffering would otherwise hide. After a failure part
    // of the record may already be in the caller's stream; nothing is undone.
    if (file != nullptr)
        return std::fwrite(out.data(), 1, out.size(), file) == out.size() && std::fflush(file) == 0 ? 1 : 0;
    if (path == nullptr)
        return 0;
    return qplat::WriteFileAtomically(path, out.data(), out.size()) ? 1 : 0;
}

// Position, range, attenuation and cone keep their values. Save still writes them, though Apply
// leaves attenuation and cone out for this type.
CLight* CLight::SetDirectional(const Vec3* direction, std::uint32_t diffuse, std::uint32_t ambient,
                               std::uint32_t specular)
{
    if (direction != nullptr)
        m_direction = direction->Normalized();
    m_diffuse = diffuse;
    m_ambient = ambient;
    m_specular = specular;
    m_type = LIGHTTYPE_DIRECTIONAL;
    return this;
}

int CLight::Apply(std::uint8_t index)
{
    if (s_Device == nullptr || s_Device->GetD3DDevice() == nullptr)
        return 0;
    // Zeroed first, because attenuation and cone are filled in only for some types and would
    // otherwise reach the device as garbage.
    D3DLIGHT9 light{};
    // The stored numbers equal Direct3D's own (point 1, spot 2, directional 3), so a cast is
    // enough. LIGHTTYPE_NONE has no counterpart there.
    light.Type = static_cast<D3DLIGHTTYPE>(m_type);
    light.Diffuse = ToColourValue(m_diffuse);
    light.Specular = ToColourValue(m_specular);
    light.Ambient = ToColourValue(m_ambient);
    light.Position = ToD3D(m_position);
    light.Direction = ToD3D(m_direction);
    light.Range = m_range;
    if (m_type != LIGHTTYPE_DIRECTIONAL) {
        light.Attenuation0 = m_attenuation0;
        light.Attenuation1 = m_attenuation1;
        light.Attenuation2 = m_attenuation2;
    }
    if (m_type == LIGHTTYPE_SPOT) {
        light.Falloff = m_falloff;
        light.Theta = m_theta;
        light.Phi = m_phi;
    }
    IDirect3DDevice9* d = s_Device->GetD3DDevice();
    if (FAILED(d->SetLight(index, &light)))
        return 0;
    if (FAILED(d->LightEnable(index, TRUE)))
        return 0;
    // Sent through the wrapper and not the raw device, so the cached lighting value that
    // CPrimitiveList::Draw consults stays in step.
    s_Device->SetLighting(TRUE);
    return 1;
}
