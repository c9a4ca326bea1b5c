/*
 * Converts between the fields of a ConfigBlock and what the dialog controls work with: combo
 * selections, check states, trackbar positions and edit text. Functions ending in Selection,
 * Checked or Text derive a control's value and leave the block alone, while the Apply functions
 * write a control's state into it. PortFromText only returns the number, so storing it is up to
 * the caller. No state is kept between calls apart from the number-parsing locale.
 */
#include "config_tool/ConfigValues.h"

#include "engine/math/Numeric.h"
#include "game/save/SaveFormat.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <locale.h>
#include <stdlib.h>

namespace {

// Non-zero means on; a state goes back only when the sense changes.
void ApplyFlag(std::uint32_t& field, bool on)
{
    if ((field != 0) != on)
        field = on ? 1 : 0;
}

// atof's reading, but in the C locale whatever the desktop's (Qt takes
// the user's locale, whose decimal point may be a comma).
double ReadDecimal(const char* text)
{
    // Created once, at the first call, and kept for the rest of the run; if creation fails, strtod
    // below follows the process locale instead.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (text == nullptr)
        return 0.0;
    return c != static_cast<locale_t>(nullptr) ? strtod_l(text, nullptr, c) : std::strtod(text, nullptr);
}

} // namespace

int ScreenSizeSelection(const ConfigBlock& block)
{
    return block.screenSize >= 0 && block.screenSize < kScreenSizeCount ? block.screenSize : -1;
}

void ApplyScreenSizeSelection(ConfigBlock& block, int selection)
{
    if (selection >= 0 && selection < kScreenSizeCount && selection != block.screenSize)
        block.screenSize = static_cast<std::int8_t>(selection);
}

bool FullScreenChecked(const ConfigBlock& block) { return block.windowed == 0; }
bool MovieChecked(const ConfigBlock& block) { return block.movieOff == 0; }
bool VoiceChecked(const ConfigBlock& block) { return block.voicesOff == 0; }
bool UpnpChecked(const ConfigBlock& block) { return block.upnp != 0; }

// The block stores these three in the negative sense, so the check state is inverted on the way
// in; upnp is stored as shown.
void ApplyFullScreen(ConfigBlock& block, bool checked) { ApplyFlag(block.windowed, !checked); }
void ApplyMovie(ConfigBlock& block, bool checked) { ApplyFlag(block.movieOff, !checked); }
void ApplyVoice(ConfigBlock& block, bool checked) { ApplyFlag(block.voicesOff, !checked); }
void ApplyUpnp(ConfigBlock& block, bool checked) { ApplyFlag(block.upnp, checked); }

void ApplyVolume(std::int32_t& volume, int position)
{
    // Comparing the clamped position means a stored volume outside the range is replaced even when
    // the trackbar was not moved.
    const std::int32_t v = std::clamp<std::int32_t>(position, kMinVolume, kMaxVolume);
    if (v != volume)
        volume = v;
}

int KeyResponseSelection(const ConfigBlock& block)
{
    return block.keyResponse >= kMinKeyResponse && block.keyResponse <= kMaxKeyResponse
               ? block.keyResponse - kMinKeyResponse
               : -1;
}

void ApplyKeyResponseSelection(ConfigBlock& block, int selection)
{
    if (selection < 0 || selection > kMaxKeyResponse - kMinKeyResponse)
        return;
    // Selection 0 stores 3 and selection 3 stores 6.
    const auto value = static_cast<std::int8_t>(selection + kMinKeyResponse);
    if (value != block.keyResponse)
        block.keyResponse = value;
}

std::uint16_t PortFromText(const char* text)
{
    const double value = ReadDecimal(text);
    // 70000 is 0x11170, and the mask leaves 0x1170, which is 4464.
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(TruncToInt32(value)) & 0xFFFFu);
}

std::string PortText(const ConfigBlock& block) { return std::to_string(block.ownPort); }

void ApplyIdText(char (&field)[kIdTextSize], const char* text)
{
    const std::string_view t = text != nullptr ? std::string_view(text) : std::string_view();
    std::size_t n = 0;
    while (n < t.size()) {
        const std::size_t len = qplat::Cp932CharLength(t, n);
        // One byte stays free for the terminator: with 31 bytes taken, a two-byte character would
        // make 33, so the text ends at 31.
        if (n + len > kIdTextSize - 1)
            break;
        n += len;
    }
    // The text must not point into the field itself, because this clears it before the copy.
    std::memset(field, 0, sizeof field);
    // A null text has no bytes to copy (and memcpy may not be handed null).
    if (n > 0)
        std::memcpy(field, t.data(), n);
}
