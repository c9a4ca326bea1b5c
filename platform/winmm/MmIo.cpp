/*
 * Reads RIFF files from disk or from a caller's memory block through one set of buffer pointers
 * kept in the handle's MMIOINFO. The position is not stored but worked out from lBufOffset and
 * pchNext, so reading, seeking and chunk walking all move the same cursor. Descending stops just
 * past a chunk's header, and ascending jumps to the chunk's end. A caller may also read the buffer
 * directly, by copying the info, moving its pchNext and handing it back through mmioSetInfo or
 * mmioAdvance.
 */
#include "platform/winmm/MmSystem.h"

#include "platform/win32/File.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

constexpr LONG kFileBufferBytes = 8192;

} // namespace

// A file or a memory block, read through one I/O buffer. For memory the
// buffer is the block itself; for a file it is a window onto the file.
struct MMIO__ {
    bool memory = false;
    std::FILE* file = nullptr;
    std::int64_t size = 0;
    std::vector<char> buffer;
    MMIOINFO info{};

    std::int64_t Position() const { return std::int64_t(info.lBufOffset) + (info.pchNext - info.pchBuffer); }

    // A file seek reads nothing: it empties the buffer and notes the offset, so the next read
    // refills from there. A pos equal to size is allowed and means the end; a refused one leaves
    // the position as it was.
    bool SetPosition(std::int64_t pos)
    {
        if (pos < 0 || pos > size)
            return false;
        if (memory) {
            info.pchNext = info.pchBuffer + pos;
        } else {
            info.lBufOffset = static_cast<LONG>(pos);
            info.pchNext = info.pchEndRead = info.pchBuffer;
        }
        return true;
    }

    // Refills a file's buffer from the current position; false on a read error.
    bool Fill()
    {
        if (memory)
            return true;
        // Must be taken before the pointers below are reset, as it is worked out from them. With a
        // 10000-byte file and the first 8192 bytes consumed, pos is 8192 and the refill asks for
        // the remaining 1808.
        const std::int64_t pos = Position();
        info.lBufOffset = static_cast<LONG>(pos);
        info.pchNext = info.pchEndRead = info.pchBuffer;
        if (pos >= size)
            return true;
        if (std::fseek(file, static_cast<long>(pos), SEEK_SET) != 0)
            return false;
        const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(info.cchBuffer, size - pos));
        const std::size_t got = std::fread(info.pchBuffer, 1, want, file);
        info.pchEndRead = info.pchBuffer + got;
        return got == want;
    }
};

HMMIO mmioOpenA(LPSTR fileName, LPMMIOINFO info, DWORD openFlags)
{
    if ((openFlags & (MMIO_WRITE | MMIO_READWRITE)) != 0) {
        if (info)
            info->wErrorRet = MMIOERR_CANNOTWRITE;
        return nullptr;
    }
    auto* h = new (std::nothrow) MMIO__;
    if (!h) {
        if (info)
            info->wErrorRet = MMIOERR_OUTOFMEMORY;
        return nullptr;
    }
    if (fileName == nullptr) {
        if (!info || info->fccIOProc != FOURCC_MEM || info->pchBuffer == nullptr || info->cchBuffer < 0) {
            if (info)
                info->wErrorRet = MMSYSERR_INVALPARAM;
            delete h;
            return nullptr;
        }
        h->memory = true;
        h->size = info->cchBuffer;
        h->info.fccIOProc = FOURCC_MEM;
        h->info.cchBuffer = info->cchBuffer;
        h->info.pchBuffer = info->pchBuffer;
        h->info.pchNext = info->pchBuffer;
        h->info.pchEndRead = info->pchBuffer + info->cchBuffer;
    } else {
        h->file = qplat::OpenFile(fileName, "rb");
        long end = -1;
        if (h->file && std::fseek(h->file, 0, SEEK_END) == 0)
            end = std::ftell(h->file);
        // Offsets are kept in LONG fields, so a longer file is refused here instead of being cut
        // short by the later casts.
        if (!h->file || end < 0 || end > std::numeric_limits<LONG>::max()) {
            if (info)
                info->wErrorRet = h->file ? MMIOERR_CANNOTREAD : MMIOERR_FILENOTFOUND;
            if (h->file)
                std::fclose(h->file);
            delete h;
            return nullptr;
        }
        h->size = end;
        h->buffer.resize(kFileBufferBytes);
        h->info.fccIOProc = FOURCC_DOS;
        h->info.cchBuffer = kFileBufferBytes;
        h->info.pchBuffer = h->buffer.data();
        h->info.pchNext = h->info.pchEndRead = h->info.pchBuffer;
        h->info.lBufOffset = 0;
    }
    h->info.dwFlags = openFlags;
    h->info.hmmio = h;
    if (info)
        info->wErrorRet = MMSYSERR_NOERROR;
    return h;
}

MMRESULT mmioClose(HMMIO h, UINT)
{
    if (!h)
        return MMSYSERR_INVALHANDLE;
    MMRESULT r = MMSYSERR_NOERROR;
    // A memory handle has no file, and the caller's block is left alone. The handle is freed even
    // when fclose fails.
    if (h->file && std::fclose(h->file) != 0)
        r = MMIOERR_CANNOTCLOSE;
    delete h;
    return r;
}

// Takes what the buffer holds, refills and goes on, so one call can span several buffers. Reaching
// the end gives a short count, while a read error gives -1 even if some bytes were already copied.
LONG mmioRead(HMMIO h, HPSTR buffer, LONG count)
{
    if (!h || count < 0 || (count > 0 && !buffer))
        return -1;
    LONG done = 0;
    while (done < count) {
        std::ptrdiff_t avail = h->info.pchEndRead - h->info.pchNext;
        if (avail <= 0) {
            if (h->memory || h->Position() >= h->size)
                break;
            if (!h->Fill())
                return -1;
            avail = h->info.pchEndRead - h->info.pchNext;
            if (avail <= 0)
                break;
        }
        const LONG n = static_cast<LONG>(std::min<std::ptrdiff_t>(avail, count - done));
        std::memcpy(buffer + done, h->info.pchNext, static_cast<std::size_t>(n));
        h->info.pchNext += n;
        done += n;
    }
    return done;
}

LONG mmioSeek(HMMIO h, LONG offset, int origin)
{
    if (!h)
        return -1;
    std::int64_t base = 0;
    if (origin == SEEK_CUR)
        base = h->Position();
    else if (origin == SEEK_END)
        base = h->size;
    else if (origin != SEEK_SET)
        return -1;
    // Summed in 64 bits, so a large offset cannot wrap round into the valid range.
    const std::int64_t pos = base + offset;
    if (!h->SetPosition(pos))
        return -1;
    return static_cast<LONG>(pos);
}

// ck goes in as the search key and comes out as the chunk found; on failure it is unchanged,
// though the position may have moved. Without a find flag the next chunk is taken. On success the
// position is 8 bytes past the chunk's start, or 12 for RIFF and LIST, whose type has been read
// too. cksize is passed on as the file states it, unchecked for a match.
MMRESULT mmioDescend(HMMIO h, LPMMCKINFO ck, const MMCKINFO* parent, UINT flags)
{
    if (!h || !ck)
        return MMSYSERR_INVALPARAM;
    const FOURCC wantId = ck->ckid;
    const FOURCC wantType = ck->fccType;
    std::int64_t end = h->size;
    if (parent)
        end = std::min<std::int64_t>(end, std::int64_t(parent->dwDataOffset) + parent->cksize);

    for (;;) {
        const std::int64_t pos = h->Position();
        if (pos + 8 > end)
            return MMIOERR_CHUNKNOTFOUND;
        DWORD header[2];
        if (mmioRead(h, reinterpret_cast<HPSTR>(header), 8) != 8)
            return MMIOERR_CHUNKNOTFOUND;
        MMCKINFO found{};
        found.ckid = header[0];
        found.cksize = header[1];
        found.dwDataOffset = static_cast<DWORD>(pos + 8);
        const bool form = found.ckid == FOURCC_RIFF || found.ckid == FOURCC_LIST;
        if (form) {
            if (found.cksize < 4 || pos + 12 > end ||
                mmioRead(h, reinterpret_cast<HPSTR>(&found.fccType), 4) != 4)
                return MMIOERR_CHUNKNOTFOUND;
        }
        bool match = true;
        if (flags & MMIO_FINDCHUNK)
            match = found.ckid == wantId;
        else if (flags & MMIO_FINDRIFF)
            match = found.ckid == FOURCC_RIFF && found.fccType == wantType;
        else if (flags & MMIO_FINDLIST)
            match = found.ckid == FOURCC_LIST && found.fccType == wantType;
        if (match) {
            *ck = found;
            return MMSYSERR_NOERROR;
        }
        // Chunks are padded to even sizes; a size past the parent's end
        // means the chunk is not there.
        const std::int64_t next = pos + 8 + std::int64_t(found.cksize) + (found.cksize & 1);
        // next counts from the chunk's start, so a RIFF or LIST that does not match is skipped
        // whole, inner chunks included. A chunk of size 5 at offset 36 puts the next one at 36 + 8
        // + 5 + 1 = 50.
        if (next > end || !h->SetPosition(next))
            return MMIOERR_CHUNKNOTFOUND;
    }
}

MMRESULT mmioAscend(HMMIO h, LPMMCKINFO ck, UINT)
{
    if (!h || !ck)
        return MMSYSERR_INVALPARAM;
    // Depends on ck alone, so it does not matter how much of the chunk was read. A size reaching
    // past the file moves to the file's end instead of failing.
    std::int64_t next = std::int64_t(ck->dwDataOffset) + ck->cksize + (ck->cksize & 1);
    if (next > h->size)
        next = h->size;
    return h->SetPosition(next) ? MMSYSERR_NOERROR : MMIOERR_CANNOTSEEK;
}

MMRESULT mmioGetInfo(HMMIO h, LPMMIOINFO info, UINT)
{
    if (!h || !info)
        return MMSYSERR_INVALPARAM;
    *info = h->info;
    return MMSYSERR_NOERROR;
}

// Takes pchNext alone from the caller's copy; pchEndRead itself is accepted and means the buffer
// is used up. The copy must match the buffer's present contents, since after a refill the same
// pointer stands for another offset.
static bool TakeNext(HMMIO h, const MMIOINFO* info)
{
    if (info->pchNext < h->info.pchBuffer || info->pchNext > h->info.pchEndRead)
        return false;
    h->info.pchNext = info->pchNext;
    return true;
}

MMRESULT mmioSetInfo(HMMIO h, const MMIOINFO* info, UINT)
{
    if (!h || !info)
        return MMSYSERR_INVALPARAM;
    return TakeNext(h, info) ? MMSYSERR_NOERROR : MMSYSERR_INVALPARAM;
}

MMRESULT mmioAdvance(HMMIO h, LPMMIOINFO info, UINT flags)
{
    if (!h || (flags & MMIO_WRITE))
        return MMSYSERR_INVALPARAM;
    if (info && !TakeNext(h, info))
        return MMSYSERR_INVALPARAM;
    // At the end of a file this succeeds with pchNext equal to pchEndRead, which tells the caller
    // there is no more. A memory handle keeps its pointers, the whole block being in view already.
    const bool ok = h->Fill();
    if (info)
        *info = h->info;
    return ok ? MMSYSERR_NOERROR : MMIOERR_CANNOTREAD;
}
