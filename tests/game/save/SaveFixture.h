// A save folder of its own per test (XDG_DATA_HOME pointed at a fresh
// folder), a fixed date and a settable clock; and byte builders that lay out
// Config.dat and Record.dat by their documented offsets, independently of
// the encoder under test.
#pragma once

#include "game/save/SaveData.h"
#include "game/save/SaveDataTesting.h"
#include "platform/win32/Time.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace savetest {

// An environment variable set for a scope and put back afterwards.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name); old != nullptr)
            m_old = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvVar()
    {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

class SaveTest : public ::testing::Test {
protected:
    SaveTest() : m_xdg("XDG_DATA_HOME", m_home.path().c_str())
    {
        SetSaveDateForTesting(2024, 5, 17);
        qplat::SetTestClock(1000);
    }
    ~SaveTest() override
    {
        ClearSaveDateForTesting();
        qplat::ClearTestClock();
    }

    std::string Folder() const { return m_home.path() + "/Velmorin/ZRK"; }
    std::string ConfigPath() const { return Folder() + "/Config.dat"; }
    std::string RecordPath() const { return Folder() + "/Record.dat"; }
    bool Exists(const std::string& path) const { return std::filesystem::exists(path); }
    std::string Read(const std::string& path) const { return m_home.read(path.substr(m_home.path().size() + 1)); }
    void Write(const std::string& path, const std::string& bytes) const
    {
        m_home.write(path.substr(m_home.path().size() + 1), bytes);
    }
    // Files in the save folder other than the two save files (left-over temporaries).
    int StrayFiles() const
    {
        int n = 0;
        if (!std::filesystem::exists(Folder()))
            return 0;
        for (const auto& e : std::filesystem::directory_iterator(Folder())) {
            const std::string name = e.path().filename().string();
            n += name != "Config.dat" && name != "Record.dat";
        }
        return n;
    }

    qtest::TempDir m_home;
    EnvVar m_xdg;
};

// Little-endian fields into a byte string at given offsets.
inline void Put16(std::string& s, std::size_t at, std::uint16_t v)
{
    if (s.size() < at + 2)
        s.resize(at + 2);
    s[at] = static_cast<char>(v);
    s[at + 1] = static_cast<char>(v >> 8);
}
inline void Put32(std::string& s, std::size_t at, std::uint32_t v)
{
    if (s.size() < at + 4)
        s.resize(at + 4);
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>(v >> (8 * i));
}
inline void PutText(std::string& s, std::size_t at, const std::string& text)
{
    if (s.size() < at + text.size())
        s.resize(at + text.size());
    s.replace(at, text.size(), text);
}
inline std::uint32_t Get32(const std::string& s, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
}
inline std::uint16_t Get16(const std::string& s, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

// Config.dat with the header and a block of `length` bytes in which the given
// values sit at their file offsets (every other byte 0), then entries.
struct ConfigFileBytes {
    std::uint16_t version = 4096;
    std::uint16_t length = 980;
    std::string block = std::string(980, '\0'); // file offsets 4.. of the block
    std::string lists;                          // bytes after the block

    ConfigFileBytes()
    {
        // Sound values everywhere the game checks them.
        Set16(4, 16000);
        SetByte(78, 3);
        SetByte(79, 2);
        Set32(80, 1);
        for (int b = 0; b < 24; ++b) {
            Set32(104 + 4 * b, 0x10 + b);
            for (int p = 0; p < 4; ++p)
                Set32(200 + 16 * b + 4 * p, b);
        }
        for (int i = 0; i < 24; ++i)
            for (int k = 0; k < 4; ++k)
                SetText(584 + 16 * i + 4 * k, std::string("000\0", 4));
    }
    void Set16(std::size_t fileOffset, std::uint16_t v) { Put16(block, fileOffset - 4, v); }
    void Set32(std::size_t fileOffset, std::uint32_t v) { Put32(block, fileOffset - 4, v); }
    void SetByte(std::size_t fileOffset, std::uint8_t v)
    {
        if (block.size() < fileOffset - 3)
            block.resize(fileOffset - 3);
        block[fileOffset - 4] = static_cast<char>(v);
    }
    void SetText(std::size_t fileOffset, const std::string& text) { PutText(block, fileOffset - 4, text); }
    void AddEntry(const char* a, const char* b, const char* c, const char* d)
    {
        for (const char* o : {a, b, c, d}) {
            std::string octet(o);
            octet.resize(4, '\0');
            lists += octet;
        }
    }
    std::string Bytes() const
    {
        std::string s(4, '\0');
        Put16(s, 0, version);
        Put16(s, 2, length);
        return s + block + lists;
    }
};

} // namespace savetest
