// Key-frame tracks: time-ordered keys with an ease factor and a value, which
// give a value for any time by holding, wrapping and easing between keys,
// and save and load themselves in the key-track record layout:
//
//   u32 L               name length with its NUL, 0 for no name
//   L bytes             the name
//   u32 N               key count
//   N * (8 + V) bytes   keys: f32 time, f32 ease, value (V bytes)
//   i32 interpolate, i32 loop, V bytes default value
//
// all little-endian, without gaps. The value type is not stored: the reader
// knows it from where the record stands.
#pragma once

#include "engine/math/Geometry.h"
#include "engine/core/List.h"
#include "engine/math/Math.h"
#include "engine/math/Numeric.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

// How Evaluate and GetNextKey bring a time past the last key of a looping
// track back into it (their wrapMode).
enum : std::int32_t {
    KEY_WRAP_FROM_ZERO = 0,      // over 0 .. the last key (any value but the other)
    KEY_WRAP_FROM_FIRST_KEY = 1, // over the first key .. the last key
};

template <typename T>
struct KeyFrame {
    float time;
    float ease; // shapes the blend towards the next key; 0 is linear
    T value;
};

// (value a, value b or null, eased factor, out) -> 1 on success. With a null b
// the callback gives a itself.
template <typename T>
using KeyBlendCallback = int (*)(const T* a, const T* b, float f, T* out);

// The built-in differences, sums and scalings of the value types.
namespace keyframe_detail {

inline Vec3 Blend(const Vec3& a, const Vec3& b, float f)
{
    return Vec3(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f);
}
inline Vec4 Blend(const Vec4& a, const Vec4& b, float f)
{
    return Vec4(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f, a.w + (b.w - a.w) * f);
}
// Linear, neither normalised nor slerped; rotations that need more pass a callback.
inline Quaternion Blend(const Quaternion& a, const Quaternion& b, float f)
{
    return Quaternion(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f, a.w + (b.w - a.w) * f);
}
// The difference is scaled about its own centre, so the centre moves fully to
// the later key as soon as f > 0 and only the half extents blend.
inline FRect Blend(const FRect& a, const FRect& b, float f)
{
    const float dl = b.left - a.left, dt = b.top - a.top, dr = b.right - a.right, db = b.bottom - a.bottom;
    const float cx = (dl + dr) / 2.0f, hx = (dr - dl) / 2.0f;
    const float cy = (dt + db) / 2.0f, hy = (db - dt) / 2.0f;
    return FRect(a.left + (cx - f * hx), a.right + (cx + f * hx), a.top + (cy - f * hy), a.bottom + (cy + f * hy));
}
// The difference keeps its first vector and has its second moved along it
// to f of its length: the later key's first vector, and a scaled second.
inline Segment Blend(const Segment& a, const Segment& b, float f)
{
    const Vec3 da = b.a.Sub(a.a);
    const Vec3 db = b.b.Sub(a.b);
    const Vec3 along = db.Sub(da);
    const Vec3 s = da.Add(along.Normalized().MulScalar(along.Length() * f));
    return Segment(a.a.Add(da), a.b.Add(s));
}
// Difference times f, truncated; the difference is taken in 64 bits and the
// sum saturated, so extreme keys cannot overflow.
inline std::int32_t Blend(std::int32_t a, std::int32_t b, float f)
{
    const std::int64_t d = static_cast<std::int64_t>(b) - a;
    const std::int64_t r = a + static_cast<std::int64_t>(TruncToInt32(static_cast<float>(d) * f));
    return r < INT32_MIN ? INT32_MIN : r > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(r);
}
inline float Blend(float a, float b, float f) { return a + (b - a) * f; }

// Every value type is a run of little-endian 4-byte fields, so a key mirrors
// its record exactly.
static_assert(std::endian::native == std::endian::little);

// Reads at the current position, refusing any length beyond the bytes left in
// the file (when it can be measured) and reading large blocks in pieces, so a
// damaged count cannot make it allocate more than the file holds.
class RecordReader {
public:
    explicit RecordReader(std::FILE* file);
    bool Read(void* dst, std::size_t n);
    bool ReadBlock(std::uint64_t n, std::string& out);

private:
    std::FILE* m_file;
    std::int64_t m_left; // -1 when the file cannot be measured
};

// Writes to the open file, or atomically to path when file is null.
bool WriteRecord(const char* path, std::FILE* file, const std::string& bytes);
std::FILE* OpenForRead(const char* path);

} // namespace keyframe_detail

// Position tracks: a quadratic curve from a's point (second vector) to b's
// point, with a's first vector as the control point.
int PositionCurveBlend(const Segment* a, const Segment* b, float f, Segment* out);

template <typename T>
class CKeyFrameList : public CList<KeyFrame<T>> {
    using Base = CList<KeyFrame<T>>;
    using Key = KeyFrame<T>;
    static_assert(sizeof(Key) == 8 + sizeof(T), "a key mirrors its record");

public:
    CKeyFrameList() = default;
    // keyCount zero keys, to be filled in place.
    CKeyFrameList(const char* name, std::uint32_t keyCount) : Base(name, keyCount) {}
    ~CKeyFrameList() override { CKeyFrameList::Release(0); }

    const char* GetClassName() const override { return "CKeyFrameList"; }

    void SetInterpolate(std::int32_t flag) { m_interpolate = flag; }
    void SetLoop(std::int32_t flag) { m_loop = flag; }
    void SetDefault(const T* value)
    {
        if (value != nullptr)
            m_default = *value;
    }
    void SetBlendCallback(KeyBlendCallback<T> callback) { m_blendCallback = callback; }
    std::int32_t GetInterpolate() const { return m_interpolate; }
    std::int32_t GetLoop() const { return m_loop; }
    const T& GetDefault() const { return m_default; }
    KeyBlendCallback<T> GetBlendCallback() const { return m_blendCallback; }
    std::int32_t GetValueSize() const { return m_valueSize; }

    // The built-in blend: a + S(b - a, f); a copy of a for a null b or f 0.
    static int Blend(const T* a, const T* b, float f, T* out)
    {
        if (out == nullptr || a == nullptr)
            return 0;
        if (b == nullptr || f == 0.0f)
            *out = *a;
        else
            *out = keyframe_detail::Blend(*a, *b, f);
        return 1;
    }

    // The value at time x into out; the callback, when given, produces every
    // value. wrapMode 1 wraps a looping track over first..last key, any other
    // value over 0..last. Returns what produced the value, or 0 when out is
    // null or no key matches (a NaN time, or a looping track whose span is
    // empty).
    int Evaluate(float x, T* out, std::int32_t wrapMode, KeyBlendCallback<T> callback) const
    {
        if (out == nullptr)
            return 0;
        const Key* keys = this->m_array;
        const std::uint32_t n = this->m_count;
        if (keys == nullptr || n == 0)
            return Give(m_default, out, callback);
        if (n == 1)
            return Give(keys[0].value, out, callback);
        if (x > keys[n - 1].time) {
            if (m_loop == 0)
                return Give(keys[n - 1].value, out, callback);
            x = Wrap(x, keys[0].time, keys[n - 1].time, wrapMode);
        }
        if (keys[0].time >= x)
            return Give(keys[0].value, out, callback);
        const std::uint32_t i = FirstAtOrAfter(keys, n, x);
        if (i == n)
            return 0;
        const float ti = keys[i].time;
        if (x == ti)
            return Give(keys[i].value, out, callback);
        const Key& a = keys[i - 1];
        if (m_interpolate == 0)
            return Give(a.value, out, callback);
        const float t = (x - a.time) / (ti - a.time);
        const float e = a.ease;
        const float f = (1.0f - e) * t + e * t * t;
        if (callback != nullptr)
            return callback(&a.value, &keys[i].value, f, out);
        return Blend(&a.value, &keys[i].value, f, out);
    }

    // The first key after x, except that a time at or before the first key
    // gives key 0 and the last key's time gives nothing. Loops wrap as in
    // Evaluate.
    int GetNextKey(float x, std::int32_t wrapMode, Key** out)
    {
        if (out == nullptr || this->m_array == nullptr || this->m_count == 0)
            return 0;
        Key* keys = this->m_array;
        const std::uint32_t n = this->m_count;
        if (x > keys[n - 1].time) {
            if (m_loop == 0)
                return 0;
            x = Wrap(x, keys[0].time, keys[n - 1].time, wrapMode);
        }
        if (keys[0].time >= x) {
            *out = &keys[0];
            return 1;
        }
        for (std::uint32_t i = 1; i < n; ++i) {
            if (x == keys[i].time && i + 1 < n) {
                *out = &keys[i + 1];
                return 1;
            }
            if (x < keys[i].time) {
                *out = &keys[i];
                return 1;
            }
        }
        return 0;
    }

    float GetEndTime() const
    {
        return this->m_array != nullptr && this->m_count != 0 ? this->m_array[this->m_count - 1].time : 0.0f;
    }

    // Writes the record at the open file's position, or to path (replacing
    // it only once the whole record is written) when file is null. 0 when the
    // file cannot be opened or written.
    int Save(const char* path, std::FILE* file) const
    {
        std::string bytes;
        const char* name = this->GetName();
        const std::uint32_t nameLength = name != nullptr ? static_cast<std::uint32_t>(std::strlen(name) + 1) : 0;
        const std::uint32_t n = this->m_array != nullptr ? this->m_count : 0;
        bytes.reserve(16 + nameLength + static_cast<std::size_t>(n) * sizeof(Key) + sizeof(T));
        Append(bytes, &nameLength, 4);
        if (nameLength != 0)
            Append(bytes, name, nameLength);
        Append(bytes, &n, 4);
        if (n != 0)
            Append(bytes, this->m_array, static_cast<std::size_t>(n) * sizeof(Key));
        Append(bytes, &m_interpolate, 4);
        Append(bytes, &m_loop, 4);
        Append(bytes, &m_default, sizeof(T));
        return keyframe_detail::WriteRecord(path, file, bytes) ? 1 : 0;
    }

    // Reads a record at the open file's position, or from path when file is
    // null. On a short or damaged record (a length or count beyond what the
    // file holds) it returns 0 and the track keeps what it had.
    int Load(const char* path, std::FILE* file)
    {
        std::FILE* f = file != nullptr ? file : keyframe_detail::OpenForRead(path);
        if (f == nullptr)
            return 0;
        const int ok = LoadFrom(f);
        if (file == nullptr)
            std::fclose(f);
        return ok;
    }

private:
    static int Give(const T& value, T* out, KeyBlendCallback<T> callback)
    {
        if (callback != nullptr)
            return callback(&value, nullptr, 0.0f, out);
        *out = value;
        return 1;
    }

    // The first key from index 1 on whose time is not below x (x equal to
    // it, or between it and the key before), or n: the same key as testing
    // "x == t" and "x < t" key by key, which a NaN on either side fails.
    // Keys are tested four at a time with one branch.
    static std::uint32_t FirstAtOrAfter(const Key* keys, std::uint32_t n, float x)
    {
        if (x != x)
            return n;
        std::uint32_t i = 1;
        for (; i + 4 <= n; i += 4) {
            const bool any = (keys[i].time >= x) | (keys[i + 1].time >= x) | (keys[i + 2].time >= x) |
                             (keys[i + 3].time >= x);
            if (any)
                break;
        }
        for (; i < n; ++i)
            if (keys[i].time >= x)
                return i;
        return n;
    }

    // Brings a time past the last key back into the track. An empty span
    // gives a quotient that is not an int32: the defined INT32_MIN then
    // leaves x past the end, so no key matches.
    static float Wrap(float x, float first, float last, std::int32_t mode)
    {
        if (mode == KEY_WRAP_FROM_FIRST_KEY) {
            const float r = x - last;
            const float span = last - first;
            const std::int32_t q = TruncToInt32(r / span);
            return first + r - span * static_cast<float>(q);
        }
        const std::int32_t q = TruncToInt32(x / last);
        return x - last * static_cast<float>(q);
    }

    static void Append(std::string& bytes, const void* data, std::size_t n)
    {
        bytes.append(static_cast<const char*>(data), n);
    }

    int LoadFrom(std::FILE* f)
    {
        keyframe_detail::RecordReader in(f);
        std::uint32_t nameLength = 0;
        std::string name;
        if (!in.Read(&nameLength, 4) || !in.ReadBlock(nameLength, name))
            return 0;
        if (nameLength != 0)
            name.back() = '\0'; // a damaged name still ends
        std::uint32_t n = 0;
        std::string keys;
        if (!in.Read(&n, 4) || !in.ReadBlock(static_cast<std::uint64_t>(n) * sizeof(Key), keys))
            return 0;
        std::int32_t interpolate = 0;
        std::int32_t loop = 0;
        T defaultValue{};
        if (!in.Read(&interpolate, 4) || !in.Read(&loop, 4) || !in.Read(&defaultValue, sizeof(T)))
            return 0;

        const int stored = n == 0 ? Base::Resize(0) : Base::Set(reinterpret_cast<const Key*>(keys.data()), n);
        if (stored == 0)
            return 0;
        CResourceBase::SetName(nameLength != 0 ? name.c_str() : nullptr);
        m_interpolate = interpolate;
        m_loop = loop;
        m_default = defaultValue;
        return 1;
    }

    std::int32_t m_valueSize = static_cast<std::int32_t>(sizeof(T));
    std::int32_t m_interpolate = 1;
    std::int32_t m_loop = 0;
    T m_default{};
    KeyBlendCallback<T> m_blendCallback = nullptr;
};
