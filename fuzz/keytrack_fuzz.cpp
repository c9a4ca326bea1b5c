// Key-track records over arbitrary bytes, read in the order an effect object
// stores its tracks: a damaged record must fail without reading or
// allocating past the input, and leave the track usable; a record that loads
// must save back to the same bytes.
#include "engine/core/KeyFrameList.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string SaveToMemory(const auto& track)
{
    char* buf = nullptr;
    std::size_t len = 0;
    std::FILE* f = open_memstream(&buf, &len);
    if (f == nullptr)
        std::abort();
    if (track.Save(nullptr, f) != 1)
        std::abort();
    std::fclose(f);
    std::string out(buf, len);
    std::free(buf);
    return out;
}

// Loads one record; on success checks the round trip and evaluates a little.
template <typename T>
bool Step(std::FILE* f, const std::uint8_t* data, std::size_t size)
{
    CKeyFrameList<T> track;
    track.SetName("before");
    const long start = std::ftell(f);
    if (track.Load(nullptr, f) != 1) {
        // Still usable, and as it was.
        if (track.GetName() == nullptr || std::strcmp(track.GetName(), "before") != 0 || track.GetCount() != 0)
            std::abort();
        if (track.Add(KeyFrame<T>{}) != 1)
            std::abort();
        return false;
    }
    const long end = std::ftell(f);
    if (start < 0 || end < start || static_cast<std::size_t>(end) > size)
        std::abort();
    // Saved again, the record gives back the bytes it was read from, unless
    // its name had to be cut at an early NUL or had none at its end.
    const std::string once = SaveToMemory(track);
    std::uint32_t nameLength = 0;
    std::memcpy(&nameLength, data + start, 4);
    const std::uint8_t* name = data + start + 4;
    const bool exact = nameLength == 0 || std::memchr(name, 0, nameLength) == name + nameLength - 1;
    if (exact && (once.size() != static_cast<std::size_t>(end - start) ||
                  std::memcmp(once.data(), data + start, once.size()) != 0))
        std::abort();
    std::FILE* again = fmemopen(const_cast<char*>(once.data()), once.size(), "rb");
    if (again == nullptr)
        std::abort();
    CKeyFrameList<T> copy;
    if (copy.Load(nullptr, again) != 1 || SaveToMemory(copy) != once)
        std::abort();
    std::fclose(again);

    T out{};
    for (float t : {-1.0f, 0.0f, 0.5f, 1.0f, 3.25f, 100.0f, track.GetEndTime()}) {
        track.Evaluate(t, &out, 0, nullptr);
        track.Evaluate(t, &out, 1, nullptr);
        KeyFrame<T>* key = nullptr;
        track.GetNextKey(t, 1, &key);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    std::FILE* f = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (f == nullptr)
        return 0;
    // The nine tracks of an effect object, in their order.
    Step<Segment>(f, data, size) && Step<Vec3>(f, data, size) && Step<Vec3>(f, data, size) &&
        Step<Vec4>(f, data, size) && Step<Vec3>(f, data, size) && Step<FRect>(f, data, size) &&
        Step<std::int32_t>(f, data, size) && Step<std::int32_t>(f, data, size) && Step<float>(f, data, size);
    std::fclose(f);
    return 0;
}
