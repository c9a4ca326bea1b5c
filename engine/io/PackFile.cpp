/*
 * Reads packs through CqenPackFile and writes them through qen::WritePack, which share one layout:
 * header, directory, then the files' bytes. Load decodes the directory into m_directory and sorts
 * m_index over it; FindEntry searches that index on behalf of ReadEntry, ReadEntryData and
 * EntryRange, and the data stays on disk until one of them is asked for it. Lookups find nothing
 * until Open or OpenKeyed has succeeded. In a keyed pack the header fields and the directory are
 * scrambled with a one-byte key, while the files' bytes are stored as they are.
 */
#include "engine/io/PackFile.h"

#include "engine/math/Crc32.h"
#include "platform/win32/File.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

CqenPackFile::~CqenPackFile() { CqenPackFile::Release(0); }

int CqenPackFile::Release(int unused)
{
    FreeDirectory();
    // Drops only this object's share: ranges handed out by EntryRange hold their own and keep the
    // file open.
    m_file.reset();
    m_openedSize = 0;
    return CResourceBase::Release(unused);
}

void CqenPackFile::FreeDirectory()
{
    AlignedFree(m_directory);
    AlignedFree(m_index);
    m_directory = nullptr;
    m_index = nullptr;
    m_count = 0;
}

// Keeps the pointer and not a copy, so the text has to outlive the object; the callers pass string
// literals. The false result lets them set the reason and return in one statement.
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
    // Whatever was open before goes first, so a failed load leaves no entries of the earlier pack.
    Release(0);
    m_error = "";
    if (path == nullptr)
        return Fail("no path");
    m_file = std::make_shared<qplat::ReadOnlyFile>();
    if (!m_file->Open(path)) {
        m_file.reset();
        return Fail("cannot open the file, or not a regular file");
    }
    const long long fileSize = m_file->Size();
    m_openedSize = fileSize > 0 ? static_cast<unsigned long long>(fileSize) : 0;
    const std::size_t headerSize = keyed ? kKeyedPackHeaderSize : kPlainPackHeaderSize;
    std::uint8_t header[kKeyedPackHeaderSize];
    if (fileSize < 0 || static_cast<unsigned long long>(fileSize) < headerSize ||
        !m_file->ReadAt(0, header, headerSize)) {
        m_file.reset();
        return Fail("truncated header");
    }

    std::uint32_t count = 0;
    std::uint8_t key = 0;
    if (keyed) {
        // Byte 0 is the pack key XORed with the caller's key, so the same XOR gives it back: key
        // 0x21 under caller key 0x5A is stored as 0x7B, and 0x7B ^ 0x5A is 0x21. A different
        // caller key yields a different pack key, which the tag comparison is there to catch. The
        // tag follows in bytes 1 to 4 and the count in bytes 5 to 8.
        key = static_cast<std::uint8_t>(header[0] ^ callerKey);
        ScramblePackBytes(key, header + 1, 4);
        if (LoadLe32(header + 1) != tag)
            return Fail("wrong tag or key");
        ScramblePackBytes(key, header + 5, 4);
        count = LoadLe32(header + 5);
    } else {
        count = LoadLe32(header);
    }

    // The count comes from the file: the directory must lie inside it, which
    // also bounds what we allocate by the file's own size.
    const unsigned long long room = static_cast<unsigned long long>(fileSize) - headerSize;
    // The division rounds down, so an entry only partly present does not count: room for two and a
    // half entries admits a count of 2 and refuses 3.
    if (count > room / kPackEntrySize) {
        m_file.reset();
        return Fail("directory runs past the end of the file");
    }

    if (count > 0) {
        m_directory = static_cast<PackEntry*>(AlignedAlloc(std::size_t(count) * sizeof(PackEntry), 16));
        m_index = static_cast<IndexSlot*>(AlignedAlloc(std::size_t(count) * sizeof(IndexSlot), 16));
        if (m_directory == nullptr || m_index == nullptr) {
            Release(0);
            return Fail("out of memory");
        }
        // The raw entries are read straight into the array that will hold the decoded ones. This
        // needs sizeof(PackEntry) to equal kPackEntrySize; otherwise raw entry i would not start
        // at &m_directory[i].
        if (!m_file->ReadAt(headerSize, m_directory, std::size_t(count) * kPackEntrySize)) {
            Release(0);
            return Fail("truncated directory");
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint8_t raw[kPackEntrySize];
            // Decoding writes over the very bytes it comes from, so each entry is first copied
            // aside.
            std::memcpy(raw, &m_directory[i], kPackEntrySize);
            if (keyed)
                ScramblePackBytes(key, raw, kPackEntrySize);
            PackEntry& e = m_directory[i];
            DecodePackEntry(raw, e);
            // Has to come before the CRC: Crc32String here and strcmp in FindEntry both rely on
            // the terminator to stop inside the entry.
            if (std::memchr(e.name, 0, kPackNameSize) == nullptr) {
                Release(0);
                return Fail("entry name without its terminator");
            }
            // An entry whose data lies outside the file fails alone, when it is read.
            m_index[i] = IndexSlot{Crc32String(e.name), i};
        }
        // std::sort does not keep equal elements in order, so the index is compared explicitly. If
        // entries 3 and 7 have the same name, their CRCs are equal and 3 sorts first, which is the
        // one FindEntry returns.
        std::sort(m_index, m_index + count, [](const IndexSlot& a, const IndexSlot& b) {
            return a.crc != b.crc ? a.crc < b.crc : a.index < b.index;
        });
        // Set last, since GetEntry and FindEntry go by the count: they see no entry before all are
        // decoded and the index is sorted.
        m_count = count;
    }

    SetName(path);
    if (m_buffer == nullptr) {
        Release(0);
        return Fail("out of memory");
    }
    return true;
}

const PackEntry* CqenPackFile::GetEntry(std::uint32_t index) const
{
    return index < m_count ? &m_directory[index] : nullptr;
}

const PackEntry* CqenPackFile::FindEntry(const char* name) const
{
    if (name == nullptr || m_count == 0)
        return nullptr;
    const std::uint32_t crc = Crc32String(name);
    const IndexSlot* end = m_index + m_count;
    // Lands on the first slot with this CRC, if there is one. Different names can share a CRC, so
    // the loop walks the whole run of equal values and lets strcmp decide.
    const IndexSlot* it = std::lower_bound(static_cast<const IndexSlot*>(m_index), end, crc,
                                           [](const IndexSlot& s, std::uint32_t c) { return s.crc < c; });
    for (; it != end && it->crc == crc; ++it) {
        const PackEntry& e = m_directory[it->index];
        if (std::strcmp(e.name, name) == 0)
            return &e;
    }
    return nullptr;
}

PackEntryData CqenPackFile::ReadEntryData(const char* name)
{
    PackEntryData data;
    const PackEntry* entry = FindEntry(name);
    if (entry == nullptr)
        return data;
    // The size is set before the read is tried, so after a failed read it can be non-zero while
    // bytes is null. Test the holder itself, not its size.
    data.size = entry->size;
    data.bytes = ReadEntry(name);
    return data;
}

std::uint8_t* CqenPackFile::ReadEntry(const char* name)
{
    m_error = "";
    const PackEntry* e = FindEntry(name);
    if (e == nullptr) {
        Fail("no such entry");
        return nullptr;
    }
    // The size seen at the open serves the usual read; the file is asked
    // again only when the entry does not seem to be all there, so that a
    // pack grown or cut short since then is judged as it is now.
    const unsigned long long end = static_cast<unsigned long long>(e->offset) + e->size;
    // m_file needs no null check here: an entry was found, so a load succeeded, and Release drops
    // the directory and the file together.
    const auto holds = [this, end] {
        const long long size = m_file->Size();
        return size >= 0 && end <= static_cast<unsigned long long>(size);
    };
    if (end > m_openedSize && !holds()) {
        Fail("entry data outside the file");
        return nullptr;
    }
    // The read below fills the block whole or fails, so it is not zeroed first.
    auto* block = static_cast<std::uint8_t*>(AlignedAllocUninitialised(e->size, 16));
    if (block == nullptr) {
        Fail("out of memory");
        return nullptr;
    }
    if (!m_file->ReadAt(e->offset, block, e->size)) {
        AlignedFree(block);
        // Asks for the size once more to tell a file cut short since the check from a read that
        // failed for another reason.
        Fail(holds() ? "short read of the entry" : "entry data outside the file");
        return nullptr;
    }
    return block;
}

qplat::FileRange CqenPackFile::EntryRange(const char* name)
{
    qplat::FileRange range;
    const PackEntry* e = FindEntry(name);
    if (e == nullptr || !m_file)
        return range;
    // Asks for the size now instead of using m_openedSize, so the range is judged by the file as
    // it is. Failure is told by the empty range alone; m_error is not touched.
    const long long size = m_file->Size();
    if (size < 0 || static_cast<unsigned long long>(e->offset) + e->size > static_cast<unsigned long long>(size))
        return range;
    range.file = m_file;
    range.offset = e->offset;
    range.size = e->size;
    return range;
}

namespace qen {

std::uint8_t ChoosePackKey()
{
    std::random_device rd;
    // The remainder runs from 0 to 254 (254 stays 254, 255 becomes 0), the same range that
    // WritePack accepts as a fixed key.
    return static_cast<std::uint8_t>(rd() % 255u);
}

// Works in two passes because the directory comes before the data: every size and offset must be
// known before the first byte is written. Inputs are opened anew in each pass, so no more than one
// is open at a time.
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
    const unsigned long long dataStart = headerSize + static_cast<unsigned long long>(count) * kPackEntrySize;
    // Refused before the entry list is allocated, so an excessive count costs no memory.
    if (dataStart > UINT32_MAX)
        return fail("too many entries for one pack");

    // First pass: names, sizes and offsets.
    std::vector<PackEntry> entries(count);
    unsigned long long offset = dataStart;
    for (std::uint32_t i = 0; i < count; ++i) {
        const PackSource& s = sources[i];
        if (s.name == nullptr || s.path == nullptr)
            return fail("missing entry name or file");
        const std::size_t len = std::strlen(s.name);
        if (len >= kPackNameSize)
            return fail(std::string("name longer than 259 bytes: ") + s.name);
        qplat::ReadOnlyFile in;
        if (!in.Open(s.path))
            return fail(std::string("cannot open ") + s.path + ", or not a regular file");
        const long long size = in.Size();
        if (size < 0)
            return fail(std::string("cannot read the size of ") + s.path);
        // The offset never passes 32 bits, so this 64-bit sum cannot wrap, and both casts below
        // keep their values.
        if (offset + static_cast<unsigned long long>(size) > UINT32_MAX)
            return fail("the pack would pass 4 GiB");
        PackEntry& e = entries[i];
        std::memset(&e, 0, sizeof e);
        // Copied without its NUL: the zeroed entry supplies it, as len is below kPackNameSize.
        std::memcpy(e.name, s.name, len);
        e.size = static_cast<std::uint32_t>(size);
        e.offset = static_cast<std::uint32_t>(offset);
        // Files lie back to back without padding. Sizes 100, 0 and 50 get offsets dataStart,
        // dataStart + 100 and dataStart + 100: an empty file shares its offset with the next.
        offset += static_cast<unsigned long long>(size);
    }

    // Written under a temporary name beside the target and renamed when whole.
    qplat::AtomicFileWriter out;
    if (!out.Begin(outputPath))
        return fail("cannot create " + out.Target() + ": " + std::strerror(errno));
    // From here on a temporary file exists, so failures while writing go through this instead of
    // plain fail.
    auto abandon = [&](const std::string& why) {
        out.Abandon();
        return fail(why);
    };
    const std::string& target = out.Target();

    std::uint8_t header[kKeyedPackHeaderSize];
    std::uint8_t key = 0;
    if (options.keyed) {
        key = options.fixedKey >= 0 && options.fixedKey <= 254 ? static_cast<std::uint8_t>(options.fixedKey)
                                                               : ChoosePackKey();
        header[0] = static_cast<std::uint8_t>(key ^ options.callerKey);
        // Load's steps in reverse: each field is stored little-endian first and then scrambled, in
        // the same pieces that Load unscrambles.
        StoreLe32(header + 1, options.tag);
        ScramblePackBytes(key, header + 1, 4);
        StoreLe32(header + 5, count);
        ScramblePackBytes(key, header + 5, 4);
    } else {
        StoreLe32(header, count);
    }
    if (!out.Write(header, headerSize))
        return abandon("write error on " + target);
    for (const PackEntry& e : entries) {
        // Encoded into a separate buffer, which leaves the entries readable for the sizes the
        // second pass needs.
        std::uint8_t raw[kPackEntrySize];
        EncodePackEntry(e, raw);
        if (options.keyed)
            ScramblePackBytes(key, raw, kPackEntrySize);
        if (!out.Write(raw, kPackEntrySize))
            return abandon("write error on " + target);
    }

    // Second pass: the bytes, exactly as many as the directory promises.
    std::vector<char> buf(1 << 16);
    for (std::uint32_t i = 0; i < count; ++i) {
        qplat::ReadOnlyFile in;
        if (!in.Open(sources[i].path))
            return abandon(std::string("cannot open ") + sources[i].path);
        // Exactly as many bytes as the directory promises, from a file that
        // has not changed size since.
        bool ok = in.Size() == static_cast<long long>(entries[i].size);
        // Copies in blocks of at most 65536 bytes: 150000 bytes go as 65536, 65536 and 18928. An
        // empty file skips the loop and passes.
        for (std::size_t done = 0; ok && done < entries[i].size;) {
            const std::size_t want = std::min<std::size_t>(entries[i].size - done, buf.size());
            ok = in.ReadAt(done, buf.data(), want) && out.Write(buf.data(), want);
            done += want;
        }
        if (!ok)
            return abandon(std::string("file changed or unreadable while packing: ") + sources[i].path);
    }

    if (!out.Commit())
        return fail("cannot write " + target + ": " + std::strerror(errno));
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
    // The path serves as both entry name and file to open, so a lookup must spell it exactly as
    // given here: an entry packed as "data/a" is not found as "data\a".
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
    // fixedKey stays at -1, so each keyed pack written this way draws a fresh key, and the same
    // inputs can give different bytes.
    qen::PackWriteOptions o;
    o.keyed = true;
    o.tag = tag;
    o.callerKey = callerKey;
    return WriteNamedAsGiven(paths, count, o, outputPath);
}
