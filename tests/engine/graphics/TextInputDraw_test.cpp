#include "TextureFixture.h"

#include "engine/math/Geometry.h"
#include "engine/graphics/TextInput.h"
#include "engine/graphics/DrawRect2D.h"
#include "engine/graphics/FontTexture.h"
#include "platform/imm/Imm.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Sdl.h"

#include <cstring>
#include <vector>

namespace {

using namespace gfxtest;

struct Box {
    FRect rect;
    D3DCOLOR colour;
};
std::vector<Box> s_boxes;

void RecordBox(const FRect* rect, D3DCOLOR colour)
{
    s_boxes.push_back({rect != nullptr ? *rect : FRect{}, colour});
    DrawRect2DDefault(rect, colour);
}

HWND const kField = reinterpret_cast<HWND>(0x3000);

class TextInputDrawTest : public SpriteTest {
protected:
    CFontTexture font;
    CTextInput field;
    DrawRect2DHook previousHook = nullptr;

    void SetUp() override
    {
        SpriteTest::SetUp();
        ASSERT_EQ(font.Create(512, 512, D3DFMT_A8R8G8B8, qplat::Utf8ToCp932("ＭＳ ゴシック").c_str(), 24), 1);
        previousHook = SetDrawRect2DHook(RecordBox);
        s_boxes.clear();
        field.Init(260);
        field.SetFont(&font);
        field.SetFormat(2, 24.0f, 64);
        field.SetEnabled(1);
        qplat::ResetIme();
        qplat::SetImeMessageSink([this](Uint32, UINT m, WPARAM w, LPARAM l) { field.HandleMessage(kField, m, w, l); });
        WINNLSEnableIME(nullptr, TRUE);
        while (qplat::PumpSdlEvents() > 0) {
        }
    }
    void TearDown() override
    {
        qplat::ResetIme();
        field.Destroy();
        SetDrawRect2DHook(previousHook);
        font.Release();
        SpriteTest::TearDown();
    }
    static void Editing(const char* utf8, Sint32 start, Sint32 length)
    {
        SDL_Event e{};
        e.type = SDL_TEXTEDITING;
        std::strncpy(e.edit.text, utf8, sizeof e.edit.text - 1);
        e.edit.start = start;
        e.edit.length = length;
        qplat::DispatchSdlEvent(e);
    }
    // Draws one frame of the field; the count of lit pixels.
    int DrawField(bool alt = false)
    {
        s_boxes.clear();
        EXPECT_EQ(device.BeginSceneAndClear(), 1);
        device.Set2DStates();
        device.SetBlendMode(1);
        if (alt)
            field.DrawAlt(20, 100, 24, 1, kWhite);
        else
            field.Draw(20, 100, 24, 1, 600, kWhite);
        End();
        int lit = 0;
        for (int y = 90; y < 200; ++y)
            for (int x = 0; x < width; ++x)
                lit += Lit(x, y);
        return lit;
    }
};

TEST_F(TextInputDrawTest, OnlyTheSegmentBeingConvertedIsBoxed)
{
    field.SetText("ab");
    for (bool alt : {false, true}) {
        SCOPED_TRACE(alt);
        // Plain input: attributes start with 0, nothing is boxed.
        Editing("かな", 2, 0);
        EXPECT_GT(DrawField(alt), 0);
        EXPECT_TRUE(s_boxes.empty());

        // The second of three characters is being converted.
        Editing("かなじ", 1, 1);
        DrawField(alt);
        ASSERT_FALSE(s_boxes.empty());
        for (const Box& b : s_boxes)
            EXPECT_EQ(b.colour, 0x800000FFu);
        // One glyph and the text's closing cell, right of "ab|か".
        EXPECT_EQ(s_boxes.size(), 2u);
        EXPECT_GT(s_boxes[0].rect.left, 20 + 3 * 10.0f);
        EXPECT_GE(s_boxes[0].rect.top, 100.0f);
        Editing("", 0, 0);
    }
}

TEST_F(TextInputDrawTest, TheCaretMovesTheRestOfTheText)
{
    field.SetText("abc");
    const int atEnd = DrawField();
    EXPECT_GT(atEnd, 0);
    // The same text with the caret inside lights the same glyphs, caret included.
    field.MoveCaret(-2);
    const int inside = DrawField();
    EXPECT_NEAR(inside, atEnd, atEnd / 10);
    // An empty field still shows its caret.
    field.SetText(nullptr);
    EXPECT_GT(DrawField(), 0);
    EXPECT_LT(DrawField(), atEnd);
}

// A masked field draws a star for each byte and none of its glyphs: the
// font's cache learns only the star (and the caret).
TEST_F(TextInputDrawTest, AMaskedFieldDrawsStarsAndNeverItsText)
{
    field.SetMasked(1);
    field.SetText("pw19");
    field.MoveCaret(-2);
    Editing("かな", 0, 0); // dropped unseen
    for (bool alt : {false, true}) {
        EXPECT_GT(DrawField(alt), 0);
        EXPECT_TRUE(s_boxes.empty());
    }
    for (const char* glyph : {"p", "w", "1", "9"})
        EXPECT_EQ(font.FindEntry(glyph), nullptr) << glyph;
    EXPECT_EQ(font.FindEntry(qplat::Utf8ToCp932("か").c_str()), nullptr);
    EXPECT_NE(font.FindEntry("*"), nullptr);
    // Unmasked, the same text is drawn as it is.
    field.SetMasked(0);
    DrawField();
    EXPECT_NE(font.FindEntry("p"), nullptr);
}

TEST_F(TextInputDrawTest, DisabledOrFontlessFieldsDrawNothing)
{
    field.SetText("abc");
    field.SetFont(nullptr);
    EXPECT_EQ(DrawField(), 0);
    EXPECT_EQ(DrawField(true), 0);
    field.SetFont(&font);
    field.SetEnabled(0);
    EXPECT_EQ(DrawField(), 0);
    EXPECT_EQ(DrawField(true), 0);
    EXPECT_TRUE(s_boxes.empty());
}

} // namespace
