// The colour-variation file (.col) and its text list, as plain data: for
// each material slot its texture names, then the designated slot and the
// variation count. The slot count is the model's and is not stored, so the
// reader is given it and checks the file against it.
//
// .col, little-endian, no header: per slot an i32 entry count and that many
// 128-byte NUL-padded names (at most 127 bytes each), then i32 designated
// slot, i32 variation count, and nothing after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::size_t kColourNameSize = 128;
inline constexpr std::size_t kColourNameMax = kColourNameSize - 1;
// More entries than any model has slots for textures; bounds the text list,
// whose counts cost no bytes until their names follow.
inline constexpr std::int32_t kColourEntryMax = 4096;

struct ColourSetData {
    std::vector<std::vector<std::string>> slots;
    std::int32_t designated = 0;
    std::int32_t variationCount = 0;
};

// Whether the table can be used by the draw and the racer: at least one
// slot, every slot at least one entry, the designated slot inside the
// slots, a variation count of at least 1 that every other slot holds a
// texture for, and names of 1 to 127 bytes. A reason goes to error.
bool ValidateColourSet(const ColourSetData& data, std::string* error);

// The binary file for a model of slotCount slots; false with a reason for a
// count past the file or below 0, a name without its NUL in its field, a
// file shorter or longer than its counts say, or a table that fails the
// check above. out is changed only on success.
bool ParseColourSetFile(const void* bytes, std::size_t size, std::uint32_t slotCount, ColourSetData& out,
                        std::string* error);
// The text list: whitespace-separated decimal counts and single-word names
// of at most 127 bytes; a longer word, a count that is not a number, or a
// list that ends early fails. Anything after the two last numbers is ignored.
bool ParseColourSetText(const char* text, std::size_t size, std::uint32_t slotCount, ColourSetData& out,
                        std::string* error);
// The binary file of a table that passes the check; false otherwise.
bool EncodeColourSetFile(const ColourSetData& data, std::string& out, std::string* error);
