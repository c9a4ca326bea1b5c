/*
 * Tests the mmio calls on RIFF data held in memory and in files. ReadData walks from the RIFF
 * chunk through "fmt " to "data", and the tests compare its result with the known samples or with
 * the text it returns for the step that failed. Damaged sizes and cut-off files check that reading
 * stays within the bytes that exist. The last test reads through the handle's own buffer instead
 * of mmioRead.
 */
#include "platform/winmm/MmSystem.h"
#include "support/SoundFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');

// The handle is given the string's own storage, so keep the string alive and its size unchanged
// until mmioClose.
HMMIO OpenMemory(std::string& bytes)
{
    MMIOINFO info{};
    info.fccIOProc = FOURCC_MEM;
    info.pchBuffer = bytes.data();
    info.cchBuffer = static_cast<LONG>(bytes.size());
    return mmioOpenA(nullptr, &info, MMIO_ALLOCBUF);
}

// Walks a WAVE file as the sound loader does and returns the data bytes.
std::string ReadData(HMMIO h)
{
    // Descending into RIFF first gives the later searches a parent, which limits them to chunks
    // inside it. Each failing step returns its own text, so a test can tell how far the walk got.
    MMCKINFO riff{};
    riff.fccType = kWave;
    if (mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF) != MMSYSERR_NOERROR)
        return "no riff";
    MMCKINFO fmt{};
    fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
    if (mmioDescend(h, &fmt, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR)
        return "no fmt";
    WAVEFORMATEX wf{};
    // 16 bytes cover the fields of a PCM format; the structure's last member, cbSize, is not in
    // such a chunk and stays 0.
    if (mmioRead(h, reinterpret_cast<HPSTR>(&wf), 16) != 16)
        return "short fmt";
    // Moves to the end of the chunk whatever its size, so the search for "data" starts at a chunk
    // header and not inside a longer format.
    mmioAscend(h, &fmt, 0);
    MMCKINFO data{};
    data.ckid = mmioFOURCC('d', 'a', 't', 'a');
    if (mmioDescend(h, &data, &riff, MMIO_FINDCHUNK) != MMSYSERR_NOERROR)
        return "no data";
    // The size is the file's claim; read no more than any test file holds.
    std::string out(std::min<DWORD>(data.cksize, 1u << 20), '\0');
    const LONG n = mmioRead(h, out.data(), static_cast<LONG>(out.size()));
    // Cuts the buffer to what was really read; an error, reported as a negative count, gives an
    // empty string.
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
}

TEST(MmIo, ReadsWaveChunksFromMemoryAndFilesAlike)
{
    // A chunk before "fmt " and one between it and "data" are skipped,
    // including an odd-sized one with its pad byte.
    std::string pcm(40001, '\0');
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<char>(i * 7);
    std::string wave = qtest::MakeWave(1, 8000, 8, pcm);
    // A 12-byte chunk: the id, a size of 3, "abc" and one pad byte that the size leaves out. The
    // explicit length of 8 is needed because the literal contains NULs.
    const std::string junk = std::string("junk") + std::string("\x03\0\0\0abc\0", 8);
    // Offset 12 is just behind "RIFF", the size and "WAVE".
    wave.insert(12, junk);
    // 12 + 12 + 8 + 16 = 48: the first junk chunk, then the format chunk's header and body.
    const std::size_t fmtEnd = 12 + junk.size() + 8 + 16;
    wave.insert(fmtEnd, junk);
    // The RIFF size leaves out its own 8-byte header and has to grow with the inserted chunks, or
    // the end of the data would lie outside the parent.
    const std::uint32_t riffSize = static_cast<std::uint32_t>(wave.size() - 8);
    std::memcpy(wave.data() + 4, &riffSize, 4);

    HMMIO m = OpenMemory(wave);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ReadData(m), pcm);
    mmioClose(m, 0);

    qtest::TempDir dir;
    dir.write("a.wav", wave);
    std::string path = dir.file("a.wav");
    HMMIO f = mmioOpenA(path.data(), nullptr, MMIO_ALLOCBUF);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadData(f), pcm);
    mmioClose(f, 0);

    std::string missing = dir.file("none.wav");
    EXPECT_EQ(mmioOpenA(missing.data(), nullptr, MMIO_ALLOCBUF), nullptr);
}

TEST(MmIo, ChunkSizesFromTheFileAreBounded)
{
    const std::string good = qtest::MakeWave(2, 44100, 16, std::string(400, 'x'));
    struct Case {
        const char* what;
        std::string bytes;
        // A null result means the walk may get as far as the data, and only the length of what it
        // returns is limited.
        const char* result;
    };
    std::string hugeFmt = good;
    // Bytes 16 to 19 hold the format chunk's size. The 16-byte read still works, but ascending
    // past such a chunk leaves no "data" to find.
    hugeFmt[16] = hugeFmt[17] = hugeFmt[18] = hugeFmt[19] = '\xFF';
    std::string notWave = good;
    notWave[8] = 'X';
    std::string hugeRiff = good;
    hugeRiff[4] = hugeRiff[5] = hugeRiff[6] = hugeRiff[7] = '\xFF';
    std::string hugeData = good;
    // Bytes 40 to 43 hold the data size, and the samples start at 44. A file cut to 100 bytes can
    // therefore give at most 56.
    hugeData[40] = hugeData[41] = hugeData[42] = hugeData[43] = '\xFF';
    Case cases[] = {
        {"empty", "", "no riff"},
        {"header only", good.substr(0, 11), "no riff"},
        {"not WAVE", notWave, "no riff"},
        {"fmt size past the end", hugeFmt, "no data"},
        {"riff size past the end", hugeRiff, nullptr},
        {"truncated data", good.substr(0, 100), nullptr},
        {"data size past the end", hugeData, nullptr},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The empty case still gets a buffer of one byte, but the length passed below comes from
        // c.bytes and is 0.
        std::string bytes = c.bytes.empty() ? std::string(1, '\0') : c.bytes;
        MMIOINFO info{};
        info.fccIOProc = FOURCC_MEM;
        info.pchBuffer = bytes.data();
        info.cchBuffer = static_cast<LONG>(c.bytes.size());
        HMMIO h = mmioOpenA(nullptr, &info, MMIO_ALLOCBUF);
        ASSERT_NE(h, nullptr);
        const std::string got = ReadData(h);
        if (c.result)
            EXPECT_EQ(got, c.result);
        else
            EXPECT_LE(got.size(), c.bytes.size() > 44 ? c.bytes.size() - 44 : 0u) << "never reads past the end";
        mmioClose(h, 0);
    }
}

TEST(MmIo, DirectBufferAccessAdvancesThroughAFile)
{
    std::string bytes(20000, '\0');
    // The pattern repeats every 251 bytes, which does not line up with a power-of-two buffer, so a
    // skipped or repeated block would show.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i % 251);
    qtest::TempDir dir;
    dir.write("raw.bin", bytes);
    std::string path = dir.file("raw.bin");
    HMMIO h = mmioOpenA(path.data(), nullptr, MMIO_ALLOCBUF);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(mmioSeek(h, 100, SEEK_SET), 100);
    MMIOINFO info{};
    ASSERT_EQ(mmioGetInfo(h, &info, 0), MMSYSERR_NOERROR);
    std::string got;
    for (;;) {
        // Equal pointers mean the buffer is used up. mmioAdvance refills it and moves the pointers
        // back; if they are still equal after that, the file has ended.
        if (info.pchNext == info.pchEndRead) {
            ASSERT_EQ(mmioAdvance(h, &info, MMIO_READ), MMSYSERR_NOERROR);
            if (info.pchNext == info.pchEndRead)
                break;
        }
        got.push_back(*info.pchNext++);
    }
    // Hands the moved pchNext back to the handle, which cannot know otherwise how much was taken.
    // The position reported next depends on it.
    ASSERT_EQ(mmioSetInfo(h, &info, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(got, bytes.substr(100));
    EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), 20000);
    EXPECT_EQ(mmioSeek(h, 1, SEEK_END), -1);
    EXPECT_EQ(mmioSeek(h, -1, SEEK_SET), -1);
    MMIOINFO wrong = info;
    // One past the end of the buffer is the first position that must be refused.
    wrong.pchNext = info.pchBuffer + info.cchBuffer + 1;
    EXPECT_EQ(mmioSetInfo(h, &wrong, 0), MMSYSERR_INVALPARAM);
    mmioClose(h, 0);
}

} // namespace
