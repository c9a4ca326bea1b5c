// Face names to installed fonts, through fontconfig.
#include "platform/gdi/Gdi.h"

#include "platform/win32/CodePage.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>
#include <string_view>
#include <tuple>

namespace {

enum class Style { GothicFixed, GothicProportional, MinchoFixed, MinchoProportional };

std::mutex s_matchMutex;
std::map<std::tuple<std::string, BYTE, BYTE>, qplat::ResolvedFont> s_cache;

// Full-width Latin letters become ASCII and runs of spaces (the ideographic
// one included) one space; ASCII is lower-cased. Names are then compared as
// users type them: "ＭＳ ゴシック" and "MS ゴシック" are the same face.
std::string Normalise(std::string_view utf8)
{
    std::string out;
    bool space = true; // drops leading spaces
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        char32_t cp = c;
        std::size_t n = 1;
        if (c >= 0xE0 && c < 0xF0 && i + 2 < utf8.size()) {
            cp = ((c & 0x0F) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3F) << 6) |
                 (static_cast<unsigned char>(utf8[i + 2]) & 0x3F);
            n = 3;
        }
        if (cp == 0x3000 || cp == ' ' || cp == '\t') {
            if (!space)
                out.push_back(' ');
            space = true;
            i += n;
            continue;
        }
        space = false;
        if (cp >= 0xFF01 && cp <= 0xFF5E) {
            cp = cp - 0xFF01 + 0x21;
            n = 3;
            out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp - 'A' + 'a' : cp));
        } else if (cp < 0x80) {
            out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp - 'A' + 'a' : cp));
        } else {
            out.append(utf8.substr(i, n));
        }
        i += n;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// The Japanese faces of the Windows desktop, by the words of their names.
bool StyleOfName(const std::string& name, Style& style)
{
    const bool gothic = Contains(name, "gothic") || Contains(name, "ゴシック");
    const bool mincho = Contains(name, "mincho") || Contains(name, "明朝");
    if (!gothic && !mincho)
        return false;
    // "MS PGothic", "ＭＳ Ｐゴシック", "MS UI Gothic": proportional.
    const bool proportional = Contains(name, "pgothic") || Contains(name, "pゴシック") ||
                              Contains(name, "pmincho") || Contains(name, "p明朝") || Contains(name, "ui gothic");
    if (gothic)
        style = proportional ? Style::GothicProportional : Style::GothicFixed;
    else
        style = proportional ? Style::MinchoProportional : Style::MinchoFixed;
    return true;
}

Style StyleOfPitch(BYTE pitchAndFamily)
{
    const bool roman = (pitchAndFamily & 0xF0) == FF_ROMAN;
    const bool variable = (pitchAndFamily & 0x03) == VARIABLE_PITCH;
    if (roman)
        return variable ? Style::MinchoProportional : Style::MinchoFixed;
    return variable ? Style::GothicProportional : Style::GothicFixed;
}

bool ShowsJapanese(FcPattern* font)
{
    FcCharSet* cs = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &cs) != FcResultMatch || cs == nullptr)
        return false;
    // Hiragana, katakana, a common kanji and the ideographic full stop.
    for (FcChar32 c : {0x3042u, 0x30A2u, 0x4E9Cu, 0x3002u})
        if (!FcCharSetHasChar(cs, c))
            return false;
    return true;
}

bool HasFamily(FcPattern* font, const std::string& normalisedName)
{
    FcChar8* fam = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &fam) == FcResultMatch; ++i)
        if (Normalise(reinterpret_cast<const char*>(fam)) == normalisedName)
            return true;
    return false;
}

qplat::ResolvedFont FromPattern(FcPattern* font, bool exact)
{
    qplat::ResolvedFont r;
    FcChar8* file = nullptr;
    FcChar8* fam = nullptr;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || file == nullptr)
        return r;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    if (FcPatternGetString(font, FC_FAMILY, 0, &fam) == FcResultMatch && fam != nullptr)
        r.family = reinterpret_cast<const char*>(fam);
    r.file = reinterpret_cast<const char*>(file);
    r.index = index;
    r.exact = exact;
    return r;
}

// The best installed font for a pattern; null when fontconfig has none.
FcPattern* Match(const char* family, const char* lang, int spacing)
{
    FcPattern* pat = FcPatternCreate();
    if (pat == nullptr)
        return nullptr;
    if (family != nullptr)
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    if (lang != nullptr)
        FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    if (spacing >= 0)
        FcPatternAddInteger(pat, FC_SPACING, spacing);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    FcPattern* font = FcFontMatch(nullptr, pat, &res);
    FcPatternDestroy(pat);
    return font;
}

// Installed families for each style, best first, then the generic family.
// A candidate counts only when it can show Japanese.
qplat::ResolvedFont ResolveStyle(Style style)
{
    struct Candidate {
        const char* family;
        bool generic;
    };
    static const Candidate kGothicFixed[] = {{"IPAGothic", false}, {"monospace", true}, {"sans-serif", true}};
    static const Candidate kGothicProp[] = {{"IPAPGothic", false}, {"sans-serif", true}, {"IPAGothic", false}};
    static const Candidate kMinchoFixed[] = {{"IPAMincho", false}, {"serif", true}};
    static const Candidate kMinchoProp[] = {{"IPAPMincho", false}, {"serif", true}};
    const Candidate* list = kGothicFixed;
    std::size_t count = std::size(kGothicFixed);
    switch (style) {
    case Style::GothicFixed: break;
    case Style::GothicProportional: list = kGothicProp; count = std::size(kGothicProp); break;
    case Style::MinchoFixed: list = kMinchoFixed; count = std::size(kMinchoFixed); break;
    case Style::MinchoProportional: list = kMinchoProp; count = std::size(kMinchoProp); break;
    }
    for (std::size_t i = 0; i < count; ++i) {
        FcPattern* font = Match(list[i].family, "ja", -1);
        if (font == nullptr)
            continue;
        const bool ok = ShowsJapanese(font) && (list[i].generic || HasFamily(font, Normalise(list[i].family)));
        qplat::ResolvedFont r = ok ? FromPattern(font, false) : qplat::ResolvedFont{};
        FcPatternDestroy(font);
        if (!r.file.empty())
            return r;
    }
    // A Mincho that is not installed is shown in the Gothic.
    if (style == Style::MinchoFixed)
        return ResolveStyle(Style::GothicFixed);
    if (style == Style::MinchoProportional)
        return ResolveStyle(Style::GothicProportional);
    // No Japanese font at all: whatever fontconfig has, so Latin text still shows.
    FcPattern* font = Match(nullptr, nullptr, -1);
    qplat::ResolvedFont r = font != nullptr ? FromPattern(font, false) : qplat::ResolvedFont{};
    if (font != nullptr)
        FcPatternDestroy(font);
    return r;
}

qplat::ResolvedFont ResolveLocked(const std::string& utf8, const std::string& name, BYTE pitchAndFamily,
                                  BYTE charSet)
{
    Style style;
    if (StyleOfName(name, style) && !name.empty()) {
        // An installed font of exactly that name wins (the IPA names contain "Gothic").
        if (FcPattern* font = Match(utf8.c_str(), "ja", -1)) {
            qplat::ResolvedFont r;
            if (HasFamily(font, name) && ShowsJapanese(font))
                r = FromPattern(font, true);
            FcPatternDestroy(font);
            if (!r.file.empty())
                return r;
        }
        return ResolveStyle(style);
    }
    const bool needsJapanese = charSet == SHIFTJIS_CHARSET;
    if (!name.empty()) {
        if (FcPattern* font = Match(utf8.c_str(), nullptr, -1)) {
            qplat::ResolvedFont r;
            if (HasFamily(font, name) && (!needsJapanese || ShowsJapanese(font)))
                r = FromPattern(font, true);
            FcPatternDestroy(font);
            if (!r.file.empty())
                return r;
        }
    }
    return ResolveStyle(StyleOfPitch(pitchAndFamily));
}

} // namespace

namespace qplat {

ResolvedFont ResolveFontFace(const char* faceName, BYTE pitchAndFamily, BYTE charSet)
{
    std::string sjis;
    if (faceName != nullptr) {
        std::size_t n = 0;
        while (n < static_cast<std::size_t>(LF_FACESIZE) && faceName[n] != 0)
            ++n;
        sjis.assign(faceName, n);
    }
    const std::string utf8 = Cp932ToUtf8(sjis);
    const std::string name = Normalise(utf8);
    std::lock_guard lock(s_matchMutex);
    const auto key = std::make_tuple(name, pitchAndFamily, charSet);
    if (auto it = s_cache.find(key); it != s_cache.end())
        return it->second;
    if (FcInit() == FcFalse)
        return {};
    ResolvedFont r = ResolveLocked(utf8, name, pitchAndFamily, charSet);
    if (!r.file.empty())
        s_cache.emplace(key, r);
    return r;
}

} // namespace qplat

#if defined(__SANITIZE_ADDRESS__)
#define QPLAT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QPLAT_ASAN 1
#endif
#endif
#if defined(QPLAT_ASAN)
// fontconfig loses a few bytes while it parses its configuration, and the
// sanitizer's fast stacks end inside the library, so the whole library is
// excused. Every pattern this file gets is destroyed where it is used.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
#endif
