// How the lobby's screens are put together: the 1024x768 layout scaled to
// the window, the colour rules, the pieces of the lobby atlas (scene image
// 31), and the drawing both the lobby screens and the room scene use (window
// frames with their highlight, bars, scroll bars, the chat log, the turning
// backdrop). Everything draws on a CLobbyCanvas: the device's
// (CLobbyDeviceCanvas, LobbyDeviceCanvas.cpp) or a test's recording one.
#pragma once

#include "engine/math/Geometry.h"
#include "game/online/LobbyRecords.h"
#include "platform/win32/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CFontTexture;
class CGraphicsDevice;
class CTextInput;
class CTexture;

// Text alignment of CLobbyCanvas::Text (the font's flags).
enum : int {
    LOBBY_TEXT_LEFT_TOP = 0x11,
    LOBBY_TEXT_CENTRE_TOP = 0x12,
};

// What a screen draws, in window pixels. Texts are code page 932.
class CLobbyCanvas {
public:
    virtual ~CLobbyCanvas() = default;
    // Before anything else of a frame: 2D states and alpha blending.
    virtual void Begin2D() = 0;
    // Atlas texels `source` over `destination`, turned by a corner mode
    // (TEXCORNER_*).
    virtual void Piece(const FRect& source, const FRect& destination, DWORD colour, int cornerMode) = 0;
    // A quad of atlas texels `source` with its corners at `corners` (top
    // left, top right, bottom right, bottom left), drawn as a fan.
    virtual void Quad(const FRect& source, const float (&corners)[4][2], DWORD colour) = 0;
    // Text of layout size `size` drawn `scale` times as large, flags
    // LOBBY_TEXT_*; Wrapped breaks every `wrapBytes` bytes and at newlines,
    // `lineHeight` layout units (times scale) apart.
    virtual void Text(float x, float y, float size, float scale, DWORD colour, const char* text, int flags) = 0;
    virtual void Wrapped(float x, float y, float lineHeight, int wrapBytes, float size, float scale, DWORD colour,
                         const char* text) = 0;
    // The text field; `maxX` 0 for no right edge (the alternative drawing).
    virtual void Field(CTextInput& field, float x, float y, float size, float scale, float maxX, DWORD colour) = 0;
    // A player's picture: `player`'s texture over `destination`, made from
    // its image on first use where the canvas can make textures.
    virtual void PlayerPicture(CLobbyPlayer& player, const FRect& destination, DWORD colour) = 0;
};

// The atlas pieces (texels).
namespace lobbyatlas {
// Nine pieces of a frame style, in the order top-left, top, top-right,
// left, centre, right, bottom-left, bottom, bottom-right.
const FRect* FramePieces(int style);
// The eight highlight pieces (the nine without the centre).
const FRect* HighlightPieces();
inline constexpr FRect kBar{344, 352, 1004, 1012};
inline constexpr FRect kArrowUp{840, 856, 776, 792};
inline constexpr FRect kArrowDown{864, 880, 776, 792};
inline constexpr FRect kArrowLeft{888, 904, 776, 792};
inline constexpr FRect kArrowRight{912, 928, 776, 792};
inline constexpr FRect kThumb{936, 952, 776, 792};
inline constexpr FRect kBackdrop{0, 1024, 0, 768};
inline constexpr FRect kEmblem[2] = {{16, 416, 784, 984}, {416, 816, 784, 984}};
} // namespace lobbyatlas

// s = min(width / 1024, height / 768).
float LobbyLayoutScale(float width, float height);
// White or grey (0xFFFFFF, 0x808080) with the alpha trunc(fade x 255).
DWORD LobbyScreenColour(DWORD rgb, float fade);
// Alpha kept, red, green and blue alpha / 2 each.
DWORD LobbyDimmed(DWORD colour);
// The colour with its blue byte cleared.
DWORD LobbyHighlight(DWORD colour);
// `colour` when `selected`, else dimmed.
inline DWORD LobbyItemColour(bool selected, DWORD colour) { return selected ? colour : LobbyDimmed(colour); }

// Rows the text takes wrapped every `wrapBytes` bytes (code page 932 pairs
// take two columns and are not split from their trail byte; a newline
// starts a row). Reads at most `size` bytes: a lead byte at the very end
// counts as one column and nothing past it is read.
int CountTextRows(const char* text, int wrapBytes, std::size_t size = static_cast<std::size_t>(-1));
// The text of a field of `size` bytes up to its terminator (or the field's
// end), cut so that no lead byte is left without its trail byte.
std::string LobbyFieldText(const char* field, std::size_t size);
// A UTF-8 text of the program in code page 932, converted once (main
// thread).
const char* LobbyCp932(const char* utf8);

// Stars of a line-test time: min((800 - t) / 50, 10) for 0 < t < 800, else
// none; of a datagram count: count / 10, at most 10.
int LineTestTimeStars(std::int32_t milliseconds);
int LineTestCountStars(std::uint32_t count);
// "%.2f" of wins over matches (floating division), "0.00" without matches.
std::string LobbyWinRate(std::int32_t wins, std::int32_t losses, std::int32_t draws);
// The waiting dots: whole seconds of the accumulated frame time, mod 4.
int LobbyWaitDots(float seconds);

// Shared with the room scene. Rectangles and positions are layout units.
// The nine-piece frame (corners 8 pixels square whatever the scale), with
// the highlight outline over it when `highlight`.
void DrawLobbyFrame(CLobbyCanvas& canvas, float scale, const FRect& rect, DWORD colour, int style, bool highlight);
// The eight-piece outline in the highlight colour of `colour`.
void DrawLobbyFrameHighlight(CLobbyCanvas& canvas, float scale, const FRect& rect, DWORD colour);
// A bar from (x1, y) to (x2, y + 8 pixels); `lessRight` ends it 16 pixels
// short of x2.
void DrawLobbyBar(CLobbyCanvas& canvas, float scale, float x1, float y, float x2, bool lessRight, DWORD colour);
// Arrows at (x, arrowTop) and (x, arrowBottom), the thumb `span` / `rows`
// high at 160 + span / rows x first.
void DrawLobbyScrollBar(CLobbyCanvas& canvas, float scale, float x, float arrowTop, float arrowBottom, float span,
                        int rows, int first, DWORD colour);
// The emblem's halves turning 10 degrees a second about the window's
// middle (only at full fade), then the backdrop picture.
void DrawLobbyBackdrop(CLobbyCanvas& canvas, float scale, float width, float height, float seconds, float fade);
// From line `first`: each line with text as its sender "【name】" and its
// text wrapped, `lineHeight` apart, until `rowLimit` rows are used. Lines
// without text take no row. Returns the rows used.
int DrawChatLog(CLobbyCanvas& canvas, float x, float y, float scale, DWORD colour, const ChatLine* lines, int count,
                int first, float lineHeight, int wrapBytes, float size, int rowLimit);

// The canvas of the graphics device: the atlas and the font given, the
// device's state cache kept true (every state and texture goes through the
// device), 8x8 atlas tiles stretched without taking in their neighbours.
class CLobbyDeviceCanvas : public CLobbyCanvas {
public:
    CLobbyDeviceCanvas(CGraphicsDevice* device, CTexture* atlas, CFontTexture* font)
        : m_device(device), m_atlas(atlas), m_font(font)
    {
    }
    void Begin2D() override;
    void Piece(const FRect& source, const FRect& destination, DWORD colour, int cornerMode) override;
    void Quad(const FRect& source, const float (&corners)[4][2], DWORD colour) override;
    void Text(float x, float y, float size, float scale, DWORD colour, const char* text, int flags) override;
    void Wrapped(float x, float y, float lineHeight, int wrapBytes, float size, float scale, DWORD colour,
                 const char* text) override;
    void Field(CTextInput& field, float x, float y, float size, float scale, float maxX, DWORD colour) override;
    void PlayerPicture(CLobbyPlayer& player, const FRect& destination, DWORD colour) override;

private:
    CGraphicsDevice* m_device;
    CTexture* m_atlas;
    CFontTexture* m_font;
};
