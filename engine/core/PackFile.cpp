/*
 * Reads and writes pack files: a header holding the entry count, a table of fixed-size entries,
 * then the entries' bytes. Open and OpenKeyed share Load, which checks the table against the file
 * size, builds an index sorted by CRC and keeps a descriptor; FindEntry and ReadEntry work from
 * that state until Release drops it. WritePack makes two passes, sizes first and bytes second,
 * then renames a finished temporary file onto the target. In a keyed pack the header fields and
 * the table are scrambled with a one-byte key, but the entry data is not.
 */
#include "engine/core/PackFile.h"

#include "engine/core/Crc32.h"
#include "platform/win32/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The size of an open file, or -1.
long long FileSize(std::FILE* f)
{
    struct stat st;
    // Pipes, devices and directories are refused, since their reported size does not bound what
    // can be read from them.
    if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<long long>(st.st_size);
}

bool ReadExactly(std::FILE* f, void* dst, std::size_t n)
{
    return n == 0 || std::fread(dst, 1, n, f) == n;
}

bool WriteExactly(std::FILE* f, const void* src, std::size_t n)
{
    return n == 0 || std::fwrite(src, 1, n, f) == n;
}

} // namespace

// The qualified call names this class's Release outright, as virtual dispatch in a destructor goes
// no further down anyway.
CqenPackFile::~CqenPackFile() { CqenPackFile::Release(0); }

int CqenPackFile::Release(int unused)
{
    FreeDirectory();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    return CResourceBase::Release(unused);
}

void CqenPackFile::FreeDirectory()
{
    // Both arrays and the count go together: with m_count at 0, GetEntry and FindEntry return null
    // and never touch the freed memory. Entry pointers handed out earlier die here.
    AlignedFree(m_directory);
    AlignedFree(m_index);
    m_directory = nullptr;
    m_index = nullptr;
    m_count = 0;
}

bool CqenPackFile::Fail(const char* why)
{
    m_error = why;
    return false;
}

bool CqenPackFile::Open(const char* path) { return Load(path, false, 0, 0); }

bool CqenPackFile::OpenKeyed(const char* path, std::uint32_t tag, std::uint8_t callerKey)
{
    return Load(path, true, tag, callerKey);
}

bool CqenPackFile::Load(const char* path, bool keyed, std::uint32_t tag, std::uint8_t callerKey)
{
    // Whatever was open before is dropped first, so a failed load leaves an empty pack and not the
    // previous one.
    Release(0);
    m_error = "";
    if (path == nullptr)
        return Fail("no path");
    std::FILE* f = qplat::OpenFile(path, "rb");
    if (f == nullptr)
        return Fail("cannot open the file");

    // Closes the stream on each of the many returns below.
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};

    const long long fileSize = FileSize(f);
    if (fileSize < 0)
        return Fail("not a regular file");
    const std::size_t headerSize = keyed ? kKeyedPackHeaderSize : kPlainPackHeaderSize;
    std::uint8_t header[kKeyedPackHeaderSize];
    if (static_cast<unsigned long long>(fileSize) < headerSize || !ReadExactly(f, header, headerSize))
        return Fail("truncated header");

    std::uint32_t count = 0;
    std::uint8_t key = 0;
    if (keyed) {
        // The stored byte is the key XORed with the caller's, so the same XOR gets it back: key
        // 0x12 with caller key 0x30 is stored as 0x22, and 0x22 ^ 0x30 is 0x12 again.
        key = static_cast<std::uint8_t>(header[0] ^ callerKey);
        ScramblePackBytes(key, header + 1, 4);
        if (LoadLe32(header + 1) != tag)
            return Fail("wrong tag or key");
        // Unscrambled in the same two pieces of four bytes, tag and count, that WritePack
        // scrambled; the split must stay the same on both sides.
        ScramblePackBytes(key, header + 5, 4);
        count = LoadLe32(header + 5);
    } else {
        count = LoadLe32(header);
    }

    // The count comes from the file: the directory must lie inside it, which
    // also bounds what we allocate by the file's own size.
    const unsigned long long room = static_cast<unsigned long long>(fileSize) - headerSize;
    // Dividing the room avoids a product that could overflow. With space for three and a half
    // entries, a count of 3 passes and 4 fails.
    if (count > room / kPackEntrySize)
        return Fail("directory runs past the end of the file");

    // A pack without entries is valid: the arrays stay null and m_count stays 0.
    if (count > 0) {
        m_directory = static_cast<PackEntry*>(AlignedAlloc(std::size_t(count) * sizeof(PackEntry), 16));
        m_index = static_cast<IndexSlot*>(AlignedAlloc(std::size_t(count) * sizeof(IndexSlot), 16));
        if (m_directory == nullptr || m_index == nullptr) {
            FreeDirectory();
            return Fail("out of memory");
        }
        if (!ReadExactly(f, m_directory, std::size_t(count) * kPackEntrySize)) {
            FreeDirectory();
            return Fail("truncated directory");
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint8_t raw[kPackEntrySize];
            // The table was read straight into m_directory, so each record is copied out before
            // its decoded form overwrites the same slot.
            std::memcpy(raw, &m_directory[i], kPackEntrySize);
            if (keyed)
                ScramblePackBytes(key, raw, kPackEntrySize);
            PackEntry& e = m_directory[i];
            DecodePackEntry(raw, e);
            // Without a NUL inside the field, the CRC below and the strcmp in FindEntry would run
            // on past the name.
            if (std::memchr(e.name, 0, kPackNameSize) == nullptr) {
                FreeDirectory();
                return Fail("entry name without its terminator");
            }
            // Added in 64 bits: offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32 bits and
            // pass.
            if (static_cast<unsigned long long>(e.offset) + e.size > static_cast<unsigned long long>(fileSize)) {
                FreeDirectory();
                return Fail("entry data outside the file");
            }
            m_index[i] = IndexSlot{Crc32String(e.name), i};
        }
        // Equal CRCs are ordered by table position, so of two entries with the same name FindEntry
        // returns the earlier one.
        std::sort(m_index, m_index + count, [](const IndexSlot& a, const IndexSlot& b) {
            return a.crc != b.crc ? a.crc < b.crc : a.index < b.index;
        });
        // Set only after every entry has passed, which is what makes the table visible to lookups.
        m_count = count;
    }

    // SetName returns nothing; a failed copy shows only as a null m_buffer, tested below.
    SetName(path);
    // The closer is about to close the stream and its descriptor with it, so the pack keeps a
    // duplicate of its own, which is not inherited across exec.
    m_fd = ::fcntl(::fileno(f), F_DUPFD_CLOEXEC, 0);
    if (m_buffer == nullptr || m_fd < 0) {
        Release(0);
        return Fail(m_fd < 0 ? "cannot keep the pack open" : "out of memory");
    }
    return true;
}

const PackEntry* CqenPackFile::GetEntry(std::uint32_t index) const
{
    // Indices follow the order of the file's table, not the sorted index.
    return index < m_count ? &m_directory[index] : nullptr;
}

const PackEntry* CqenPackFile::FindEntry(const char* name) const
{
    if (name == nullptr || m_count == 0)
        return nullptr;
    const std::uint32_t crc = Crc32String(name);
    const IndexSlot* end = m_index + m_count;
    // Finds the first slot with this CRC; different names can share one, so the loop compares the
    // text of each slot in the run. With CRCs 5, 9, 9, 12 and a search for 9, it tries the second
    // and third slots and stops at 12.
    const IndexSlot* it = std::lower_bound(static_cast<const IndexSlot*>(m_index), end, crc,
                                           [](const IndexSlot& s, std::uint32_t c) { return s.crc < c; });
    for (; it != end && it->crc == crc; ++it) {
        const PackEntry& e = m_directory[it->index];
        if (std::strcmp(e.name, name) == 0)
            return &e;
    }
    return nullptr;
}

std::uint8_t* CqenPackFile::ReadEntry(const char* name)
{
    m_error = "";
    const PackEntry* e = FindEntry(name);
    if (e == nullptr) {
        Fail("no such entry");
        return nullptr;
    }
    // The size is measured again because the file may have been cut short since Load checked the
    // entry against it.
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 ||
        static_cast<unsigned long long>(e->offset) + e->size > static_cast<unsigned long long>(st.st_size)) {
        Fail("entry data outside the file");
        return nullptr;
    }
    // The caller owns the block and gives it back with AlignedFree. An empty entry still gets a
    // non-null block, so null always means failure.
    auto* block = static_cast<std::uint8_t*>(AlignedAlloc(e->size, 16));
    if (block == nullptr) {
        Fail("out of memory");
        return nullptr;
    }
    std::size_t done = 0;
    while (done < e->size) {
        // pread takes its own offset and leaves the descriptor's position alone. It may return
        // fewer bytes than asked, hence the loop.
        const ssize_t n = ::pread(m_fd, block + done, e->size - done, static_cast<off_t>(e->offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file ended early and a negative value is a read error; either way no
        // partial entry is returned.
        if (n <= 0) {
            AlignedFree(block);
            Fail("short read of the entry");
            return nullptr;
        }
        done += static_cast<std::size_t>(n);
    }
    return block;
}

namespace qen {

std::uint8_t ChoosePackKey()
{
    std::random_device rd;
    // The remainder lies between 0 and 254.
    return static_cast<std::uint8_t>(rd() % 255u);
}

bool WritePack(const PackSource* sources, std::uint32_t count, const PackWriteOptions& options,
               const char* outputPath, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error != nullptr)
            *error = why;
        return false;
    };
    if (outputPath == nullptr || (sources == nullptr && count > 0))
        return fail("no output path or no list of files");

    const std::size_t headerSize = options.keyed ? kKeyedPackHeaderSize : kPlainPackHeaderSize;
    // The data begins right after the table. Computed in 64 bits so that a huge count is caught by
    // the test below and does not wrap.
    const unsigned long long dataStart = headerSize + static_cast<unsigned long long>(count) * kPackEntrySize;
    if (dataStart > UINT32_MAX)
        return fail("too many entries for one pack");

    // First pass: names, sizes and offsets.
    std::vector<PackEntry> entries(count);
    // Offsets are a running sum in the order of the sources: with files of 100 and 50 bytes, the
    // second starts at dataStart + 100 and a third at dataStart + 150. An empty file shares its
    // offset with the next entry.
    unsigned long long offset = dataStart;
    for (std::uint32_t i = 0; i < count; ++i) {
        const PackSource& s = sources[i];
        if (s.name == nullptr || s.path == nullptr)
            return fail("missing entry name or file");
        const std::size_t len = std::strlen(s.name);
        if (len >= kPackNameSize)
            return fail(std::string("name longer than 259 bytes: ") + s.name);
        std::FILE* in = qplat::OpenFile(s.path, "rb");
        if (in == nullptr)
            return fail(std::string("cannot open ") + s.path + ": " + std::strerror(errno));
        const long long size = FileSize(in);
        std::fclose(in);
        if (size < 0)
            return fail(std::string("not a regular file: ") + s.path);
        // Checked before the casts below, so neither size nor offset can lose bits in its 32-bit
        // field.
        if (offset + static_cast<unsigned long long>(size) > UINT32_MAX)
            return fail("the pack would pass 4 GiB");
        PackEntry& e = entries[i];
        // The zeroes also terminate the name, which is shorter than its field by the check above.
        std::memset(&e, 0, sizeof e);
        std::memcpy(e.name, s.name, len);
        e.size = static_cast<std::uint32_t>(size);
        e.offset = static_cast<std::uint32_t>(offset);
        offset += static_cast<unsigned long long>(size);
    }

    // Written under a temporary name beside the target and renamed when whole.
    const std::string target = qplat::MapPath(outputPath);
    std::string temp = target + ".tmpXXXXXX";
    // mkstemp replaces the six X characters in place, so temp holds the real name afterwards.
    // Sitting in the target's directory keeps the final rename within one file system.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return fail("cannot create " + target + ": " + std::strerror(errno));
    ::fchmod(fd, 0644);
    std::FILE* out = ::fdopen(fd, "wb");
    if (out == nullptr) {
        ::close(fd);
        ::unlink(temp.c_str());
        return fail("cannot write " + target);
    }
    // Only for use while out is open: fclose also closes fd, which the stream has owned since
    // fdopen.
    auto abandon = [&](const std::string& why) {
        std::fclose(out);
        ::unlink(temp.c_str());
        return fail(why);
    };

    std::uint8_t header[kKeyedPackHeaderSize];
    std::uint8_t key = 0;
    if (options.keyed) {
        // A fresh random key each time, so packing the same files twice can give different bytes.
        key = ChoosePackKey();
        header[0] = static_cast<std::uint8_t>(key ^ options.callerKey);
        StoreLe32(header + 1, options.tag);
        ScramblePackBytes(key, header + 1, 4);
        StoreLe32(header + 5, count);
        ScramblePackBytes(key, header + 5, 4);
    } else {
        StoreLe32(header, count);
    }
    if (!WriteExactly(out, header, headerSize))
        return abandon("write error on " + target);
    for (const PackEntry& e : entries) {
        std::uint8_t raw[kPackEntrySize];
        EncodePackEntry(e, raw);
        if (options.keyed)
            ScramblePackBytes(key, raw, kPackEntrySize);
        if (!WriteExactly(out, raw, kPackEntrySize))
            return abandon("write error on " + target);
    }

    // Second pass: the bytes, exactly as many as the directory promises.
    std::vector<char> buf(1 << 16);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::FILE* in = qplat::OpenFile(sources[i].path, "rb");
        if (in == nullptr)
            return abandon(std::string("cannot open ") + sources[i].path);
        std::size_t left = entries[i].size;
        bool ok = true;
        while (left > 0 && ok) {
            const std::size_t want = std::min(left, buf.size());
            const std::size_t got = std::fread(buf.data(), 1, want, in);
            // A short read means the file shrank since the first pass, which would shift the data
            // behind it away from the offsets already written.
            ok = got == want && WriteExactly(out, buf.data(), got);
            left -= got;
        }
        // One more byte after the promised size means the file grew: an entry measured at 100
        // bytes that now has a 101st is refused, not silently cut.
        const bool grew = ok && std::fgetc(in) != EOF;
        std::fclose(in);
        if (!ok || grew)
            return abandon(std::string("file changed or unreadable while packing: ") + sources[i].path);
    }

    // fflush hands the stdio buffer to the system and fsync puts it on disk; both come before the
    // rename, so the target's name is not given to data still waiting to be written.
    if (std::fflush(out) != 0 || ::fsync(::fileno(out)) != 0)
        return abandon("write error on " + target);
    // The stream is gone even when fclose fails, so this path removes the file itself; abandon
    // would close it twice.
    if (std::fclose(out) != 0) {
        ::unlink(temp.c_str());
        return fail("write error on " + target);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        // The message is taken before unlink, which may change errno.
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        return fail("cannot rename onto " + target + ": " + why);
    }
    return true;
}

} // namespace qen

namespace {

bool WriteNamedAsGiven(const char* const* paths, std::uint32_t count, const qen::PackWriteOptions& options,
                       const char* outputPath)
{
    if (paths == nullptr && count > 0)
        return false;
    std::vector<qen::PackSource> sources(count);
    // Each path doubles as the entry name, so it must fit the name field, and lookups need exactly
    // the same spelling. A null path is refused by WritePack.
    for (std::uint32_t i = 0; i < count; ++i)
        sources[i] = qen::PackSource{paths[i], paths[i]};
    return qen::WritePack(sources.data(), count, options, outputPath);
}

} // namespace

bool WritePlainPack(const char* const* paths, std::uint32_t count, const char* outputPath)
{
    return WriteNamedAsGiven(paths, count, qen::PackWriteOptions{}, outputPath);
}

bool WriteKeyedPack(const char* const* paths, std::uint32_t count, std::uint32_t tag, std::uint8_t callerKey,
                    const char* outputPath)
{
    qen::PackWriteOptions o;
    o.keyed = true;
    o.tag = tag;
    // This is not the key that scrambles the pack, only what hides it in the first byte. OpenKeyed
    // needs the same tag and caller key.
    o.callerKey = callerKey;
    return WriteNamedAsGiven(paths, count, o, outputPath);
}
