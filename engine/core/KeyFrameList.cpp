/*
 * Does the file access behind the key tracks and the curve blend for position tracks. RecordReader
 * counts down the bytes left in the file, so a length from a damaged record is refused before
 * memory is taken for it. WriteRecord takes the finished record in one buffer.
 */
#include "engine/core/KeyFrameList.h"

#include "platform/win32/File.h"

#include <algorithm>

namespace keyframe_detail {

RecordReader::RecordReader(std::FILE* file) : m_file(file), m_left(-1)
{
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0)
        return;
    const long end = std::ftell(file);
    // A failed ftell gives -1, which is below here, so it also ends with the size unknown and the
    // position put back if possible.
    if (std::fseek(file, here, SEEK_SET) != 0 || end < here) {
        std::fseek(file, here, SEEK_SET);
        return;
    }
    m_left = end - here;
}

bool RecordReader::Read(void* dst, std::size_t n)
{
    if (m_left >= 0 && static_cast<std::uint64_t>(m_left) < n)
        return false;
    if (std::fread(dst, 1, n, m_file) != n)
        return false;
    if (m_left >= 0)
        m_left -= static_cast<std::int64_t>(n);
    return true;
}

bool RecordReader::ReadBlock(std::uint64_t n, std::string& out)
{
    out.clear();
    if (m_left >= 0 && static_cast<std::uint64_t>(m_left) < n)
        return false;
    // In pieces, so that a stream that cannot be measured still costs no
    // more memory than it really holds.
    constexpr std::uint64_t kPiece = 1u << 16;
    while (out.size() < n) {
        const std::size_t old = out.size();
        // 150000 bytes arrive as pieces of 65536, 65536 and 18928.
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(n - old, kPiece));
        out.resize(old + piece);
        if (std::fread(out.data() + old, 1, piece, m_file) != piece)
            return false;
    }
    if (m_left >= 0)
        m_left -= static_cast<std::int64_t>(n);
    return true;
}

bool WriteRecord(const char* path, std::FILE* file, const std::string& bytes)
{
    // An open file is written in place; only the path branch replaces the file atomically.
    if (file != nullptr)
        return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (path == nullptr)
        return false;
    return qplat::WriteFileAtomically(path, bytes.data(), bytes.size());
}

std::FILE* OpenForRead(const char* path) { return path != nullptr ? qplat::OpenFile(path, "rb") : nullptr; }

} // namespace keyframe_detail

int PositionCurveBlend(const Segment* a, const Segment* b, float f, Segment* out)
{
    if (out == nullptr || a == nullptr)
        return 0;
    if (b == nullptr || f == 0.0f) {
        *out = *a;
        return 1;
    }
    // Weights of the offsets from p, which itself keeps (1 - f) squared: f = 0.5 gives k1 = 0.5
    // and k2 = 0.25, so a quarter p, half c and a quarter e.
    const float k1 = 2.0f * f * (1.0f - f);
    const float k2 = f * f;
    // Copied before out is written, so out may be a or b itself.
    const Vec3 c = a->a; // control point
    const Vec3 p = a->b; // start of the curve
    const Vec3 e = b->b; // its end
    out->b = Vec3(p.x + k1 * (c.x - p.x) + k2 * (e.x - p.x), p.y + k1 * (c.y - p.y) + k2 * (e.y - p.y),
                  p.z + k1 * (c.z - p.z) + k2 * (e.z - p.z));
    out->a = c;
    return 1;
}
