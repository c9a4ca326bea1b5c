// The lobby screens on the graphics device: the atlas's pieces, the font,
// the text field and the players' pictures. Every state and texture change
// goes through CGraphicsDevice so that its state cache stays true.
#include "game/online/LobbyDraw.h"

#include "engine/graphics/FontTexture.h"
#include "engine/graphics/GraphicsDevice.h"
#include "engine/graphics/TextInput.h"
#include "engine/graphics/Texture.h"
#include "engine/core/AppWindow.h"
#include "game/online/LobbyClient.h"
#include "platform/win32/Window.h"


namespace {

void DestroyPicture(CTexture* texture)
{
    if (texture != nullptr)
        texture->Release();
    delete texture;
}

// Half a texel in from each edge: with linear filtering a piece never takes
// in the tiles around it in the atlas, also where it is drawn 1:1 (the
// device's pixel centres fall on texel edges there).
FRect Inset(const FRect& source)
{
    FRect s = source;
    if (s.right - s.left > 1.0f) {
        s.left += 0.5f;
        s.right -= 0.5f;
    }
    if (s.bottom - s.top > 1.0f) {
        s.top += 0.5f;
        s.bottom -= 0.5f;
    }
    return s;
}

} // namespace

void CLobbyDeviceCanvas::Begin2D()
{
    if (m_device == nullptr)
        return;
    m_device->Set2DStates();
    m_device->SetBlendMode(BLENDMODE_ALPHA);
}

void CLobbyDeviceCanvas::Piece(const FRect& source, const FRect& destination, DWORD colour, int cornerMode)
{
    if (m_atlas == nullptr)
        return;
    const FRect s = Inset(source);
    m_atlas->DrawStretched(&destination, &s, colour, cornerMode);
}

void CLobbyDeviceCanvas::Quad(const FRect& source, const float (&corners)[4][2], DWORD colour)
{
    if (m_device == nullptr || m_atlas == nullptr || m_atlas->GetTexture() == nullptr)
        return;
    const float w = static_cast<float>(m_atlas->GetWidth());
    const float h = static_cast<float>(m_atlas->GetHeight());
    const FRect s = Inset(source);
    const float u[4] = {s.left / w, s.right / w, s.right / w, s.left / w};
    const float v[4] = {s.top / h, s.top / h, s.bottom / h, s.bottom / h};
    float ox = 0.0f, oy = 0.0f;
    m_device->GetViewportOrigin(&ox, &oy);
    TextureVertex2D fan[4];
    for (int k = 0; k < 4; ++k)
        fan[k] = {corners[k][0] + ox, corners[k][1] + oy, 0.0f, 1.0f, colour, u[k], v[k]};
    m_device->SetTexture(m_atlas->GetTexture());
    m_device->SetFVF(CTexture::kFvf2D);
    m_device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, fan, sizeof(TextureVertex2D));
}

void CLobbyDeviceCanvas::Text(float x, float y, float size, float scale, DWORD colour, const char* text, int flags)
{
    if (m_font != nullptr && text != nullptr && *text != 0)
        m_font->DrawString(x, y, colour, size, scale, text, flags);
}

void CLobbyDeviceCanvas::Wrapped(float x, float y, float lineHeight, int wrapBytes, float size, float scale,
                                 DWORD colour, const char* text)
{
    if (m_font != nullptr && text != nullptr && *text != 0)
        m_font->DrawTextWrapAt(x, y, lineHeight, wrapBytes, colour, size, scale, text);
}

void CLobbyDeviceCanvas::Field(CTextInput& field, float x, float y, float size, float scale, float maxX,
                               DWORD colour)
{
    field.DrawWithFont(x, y, size, scale, maxX, colour, m_font != nullptr ? m_font : field.GetFont());
}

void CLobbyDeviceCanvas::PlayerPicture(CLobbyPlayer& player, const FRect& destination, DWORD colour)
{
    if (player.GetTexture() == nullptr && !player.GetImageData().empty() && m_device != nullptr) {
        // Made here, on the drawing thread, the first time it is shown.
        const std::vector<std::uint8_t>& bytes = player.GetImageData();
        auto* texture = new CTexture();
        if (texture->LoadFromMemory(bytes.data(), "lobby_player", static_cast<UINT>(bytes.size())) != 0) {
            player.SetTexture(texture, DestroyPicture);
        } else {
            DestroyPicture(texture);
            // Not tried again every frame.
            player.SetImage(bytes.data(), 0);
        }
    }
    if (CTexture* t = player.GetTexture(); t != nullptr)
        t->DrawStretched(&destination, nullptr, colour, 0);
}

int CLobbyClient::Draw()
{
    if (!m_state)
        return 0;
    float width = 1024.0f;
    float height = 768.0f;
    RECT client{};
    if (m_window != nullptr && GetClientRect(m_window, &client) && client.right > client.left) {
        width = static_cast<float>(client.right - client.left);
        height = static_cast<float>(client.bottom - client.top);
    } else if (m_device != nullptr && m_device->GetWindow() != nullptr) {
        width = static_cast<float>(m_device->GetWindow()->GetClientWidth());
        height = static_cast<float>(m_device->GetWindow()->GetClientHeight());
    }
    CLobbyDeviceCanvas canvas(m_device, m_atlas, m_font);
    return DrawOn(canvas, width, height);
}
