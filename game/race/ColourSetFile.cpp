/*
 * Converts colour tables between a whitespace-separated text list, a little-endian binary form and
 * ColourSetData. Both forms hold, for each slot, an entry count and that many names, then the
 * designated slot and the variation count. Neither stores the number of slots, so the parsers need
 * it from the caller. Each parser fills a local table and moves it out only once ValidateColourSet
 * accepts it, leaving the caller's data untouched on failure. The encoder applies the same check
 * first, so its output parses back with the same slot count.
 */
#include "game/race/ColourSetFile.h"

#include "common/ByteOrder.h"

#include <cctype>
#include <cstring>

namespace {

// Returns false in every case, so a caller can report and leave in one statement; a null error
// just drops the message.
bool Fail(std::string* error, const std::string& why)
{
    if (error != nullptr)
        *error = why;
    return false;
}

std::int32_t LoadI32(const unsigned char* p) { return static_cast<std::int32_t>(LoadLe32(p)); }

void StoreI32(std::string& out, std::int32_t v) { AppendLe32(out, static_cast<std::uint32_t>(v)); }

// Whitespace-separated words of a text, none longer than the name field.
class Words {
public:
    // Only pointers are kept, so the text must outlive this object.
    Words(const char* text, std::size_t size) : m_p(text), m_end(text + size) {}

    // False at the end of the text or for a word past kColourNameMax bytes
    // (too_long then says which).
    bool Next(std::string& word, bool& tooLong)
    {
        tooLong = false;
        // The cast matters: isspace is undefined for negative values, which a plain char above 127
        // can be.
        while (m_p < m_end && std::isspace(static_cast<unsigned char>(*m_p)))
            ++m_p;
        const char* start = m_p;
        while (m_p < m_end && *m_p != '\0' && !std::isspace(static_cast<unsigned char>(*m_p)))
            ++m_p;
        // Pulling the end back makes later calls stop here too: "ab", NUL, "cd" gives "ab" and
        // then the end.
        if (m_p < m_end && *m_p == '\0')
            m_end = m_p; // a NUL ends the text
        if (m_p == start)
            return false;
        // The limit leaves one byte of the 128-byte name field for the NUL. Numbers go through the
        // same check.
        if (static_cast<std::size_t>(m_p - start) > kColourNameMax) {
            tooLong = true;
            return false;
        }
        word.assign(start, m_p);
        return true;
    }

private:
    const char* m_p;
    const char* m_end;
};

bool ParseInt(const std::string& word, std::int32_t& out)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '-' || word[i] == '+'))
        negative = word[i++] == '-';
    // Refuses an empty word and a lone sign.
    if (i == word.size())
        return false;
    long long v = 0;
    for (; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9')
            return false;
        v = v * 10 + (word[i] - '0');
        // Checked after each digit so v cannot overflow, however long the word. 2147483648 itself
        // is let through because its negative is a valid INT32_MIN; without the minus sign the
        // range test below refuses it.
        if (v > 2147483648LL)
            return false;
    }
    v = negative ? -v : v;
    if (v > INT32_MAX || v < INT32_MIN)
        return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

} // namespace

bool ValidateColourSet(const ColourSetData& data, std::string* error)
{
    const std::size_t n = data.slots.size();
    if (n == 0)
        return Fail(error, "the model has no material slots");
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    if (data.designated < 0 || static_cast<std::size_t>(data.designated) >= n)
        return Fail(error, "designated slot " + std::to_string(data.designated) + " is not one of the " +
                               std::to_string(n) + " slots");
    if (data.variationCount < 1)
        return Fail(error, "variation count " + std::to_string(data.variationCount) + " is below 1");
    for (std::size_t s = 0; s < n; ++s) {
        const auto& entries = data.slots[s];
        if (entries.empty())
            return Fail(error, "slot " + std::to_string(s) + " has no texture");
        if (entries.size() > static_cast<std::size_t>(kColourEntryMax))
            return Fail(error, "slot " + std::to_string(s) + " has too many textures");
        // The designated slot is exempt from the variation count and needs just one texture. With
        // 4 variations and slot 1 designated, slot 0 fails with 3 textures while slot 1 passes
        // with 1.
        if (s != static_cast<std::size_t>(data.designated) &&
            entries.size() < static_cast<std::size_t>(data.variationCount))
            return Fail(error, "slot " + std::to_string(s) + " has fewer textures than the " +
                                   std::to_string(data.variationCount) + " variations");
        // A NUL inside a name would cut it short when the binary form is read back.
        for (const std::string& name : entries)
            if (name.empty() || name.size() > kColourNameMax || name.find('\0') != std::string::npos)
                return Fail(error, "slot " + std::to_string(s) + " has a name that is empty or too long");
    }
    return true;
}

bool ParseColourSetFile(const void* bytes, std::size_t size, std::uint32_t slotCount, ColourSetData& out,
                        std::string* error)
{
    if (bytes == nullptr && size > 0)
        return Fail(error, "no bytes");
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::size_t at = 0;
    // Bytes not yet read; at never passes size, so the subtraction cannot wrap.
    auto left = [&] { return size - at; };
    ColourSetData data;
    data.slots.resize(slotCount);
    for (std::uint32_t s = 0; s < slotCount; ++s) {
        if (left() < 4)
            return Fail(error, "the file ends before the entry count of slot " + std::to_string(s));
        const std::int32_t count = LoadI32(p + at);
        at += 4;
        // Dividing the remaining bytes avoids an overflowing product and bounds the reserve below
        // by the real file size. With 300 bytes left, 300 / 128 allows 2 names, so a count of 3 is
        // refused.
        if (count < 0 || static_cast<std::size_t>(count) > left() / kColourNameSize)
            return Fail(error, "slot " + std::to_string(s) + " claims " + std::to_string(count) +
                                   " names, more than the file holds");
        auto& entries = data.slots[s];
        entries.reserve(static_cast<std::size_t>(count));
        for (std::int32_t e = 0; e < count; ++e) {
            const char* field = reinterpret_cast<const char*>(p + at);
            // The search stays within the field, so an unterminated name cannot run into the next
            // one. Bytes after the first NUL are ignored.
            const void* nul = std::memchr(field, '\0', kColourNameSize);
            if (nul == nullptr)
                return Fail(error, "a name of slot " + std::to_string(s) + " has no NUL in its 128 bytes");
            entries.emplace_back(field, static_cast<const char*>(nul) - field);
            at += kColourNameSize;
        }
    }
    if (left() < 8)
        return Fail(error, "the file ends before the designated slot and the variation count");
    data.designated = LoadI32(p + at);
    data.variationCount = LoadI32(p + at + 4);
    at += 8;
    // Leftover bytes are how a file for a model with more slots shows itself. Two slots with 1 and
    // 2 names take exactly 132 + 260 + 8 = 400 bytes.
    if (left() != 0)
        return Fail(error, std::to_string(left()) + " bytes follow the variation count: the file is not for a model "
                                                    "of " + std::to_string(slotCount) + " slots");
    if (!ValidateColourSet(data, error))
        return false;
    out = std::move(data);
    return true;
}

bool ParseColourSetText(const char* text, std::size_t size, std::uint32_t slotCount, ColourSetData& out,
                        std::string* error)
{
    if (text == nullptr && size > 0)
        return Fail(error, "no text");
    Words words(text, size);
    std::string word;
    bool tooLong = false;
    // Reads the next word as a number, and uses tooLong to tell an oversized word from the end of
    // the list.
    auto number = [&](std::int32_t& v, const char* what) {
        if (!words.Next(word, tooLong))
            return Fail(error, tooLong ? std::string("a word longer than 127 bytes where ") + what + " should be"
                                       : std::string("the list ends before ") + what);
        if (!ParseInt(word, v))
            return Fail(error, std::string(what) + " \"" + word + "\" is not a number");
        return true;
    };
    ColourSetData data;
    data.slots.resize(slotCount);
    for (std::uint32_t s = 0; s < slotCount; ++s) {
        std::int32_t count = 0;
        if (!number(count, "an entry count"))
            return false;
        // Text entries have no fixed size to check a count against, so the entry limit bounds it
        // before the loop.
        if (count < 0 || count > kColourEntryMax)
            return Fail(error, "slot " + std::to_string(s) + " claims " + std::to_string(count) + " names");
        for (std::int32_t e = 0; e < count; ++e) {
            if (!words.Next(word, tooLong))
                return Fail(error, tooLong ? "a texture name longer than 127 bytes"
                                           : "the list ends inside slot " + std::to_string(s));
            data.slots[s].push_back(word);
        }
    }
    // The order matters, as each call consumes the next word; a failed first read skips the
    // second.
    if (!number(data.designated, "the designated slot") || !number(data.variationCount, "the variation count"))
        return false;
    if (!ValidateColourSet(data, error))
        return false;
    out = std::move(data);
    return true;
}

bool EncodeColourSetFile(const ColourSetData& data, std::string& out, std::string* error)
{
    if (!ValidateColourSet(data, error))
        return false;
    std::string bytes;
    for (const auto& entries : data.slots) {
        StoreI32(bytes, static_cast<std::int32_t>(entries.size()));
        for (const std::string& name : entries) {
            bytes += name;
            // Validation capped the name at 127 bytes, so the subtraction cannot wrap and at least
            // one NUL follows. A 10-byte name gets 118.
            bytes.append(kColourNameSize - name.size(), '\0');
        }
    }
    StoreI32(bytes, data.designated);
    StoreI32(bytes, data.variationCount);
    // The caller's string is replaced only when the whole file has been built.
    out = std::move(bytes);
    return true;
}
