// What the two character selects share: each player's input step (the
// character with the sixth one locked until unlocked, the colour, ready and
// cancel, the control of a slot in local versus), back and start, the
// scrolling message band, the blinking marks, the start sign once all are
// ready, and the choice message the online select sends to its peers.
//
// The racers being edited are the director's four; the selects change their
// character, colour, control state and ready flag.
#pragma once

#include "engine/core/List.h"
#include "engine/math/Geometry.h"
#include "game/base/Scene.h"
#include "game/base/PeerCommand.h"
#include "game/scenes/SceneAssets.h"
#include "game/scenes/SceneLayout.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>

class CCamera;
class CGraphicsDevice;
class CImageSprite;
class CSoundHandle;
struct PadState;

// Scene-set images the selects share (their background and music are the
// menu screens').
constexpr int kSelectPartsImage = 3;
constexpr int kSelectPortraitsImage = 4;
constexpr int kSelectPanelsImage = 5;
constexpr int kSelectNamesImage = 6;
constexpr int kFirstSelectPortraitImage = 7;
constexpr int kSelectExtraImage = 14;

constexpr std::uint32_t kOpaqueWhiteColour = 0xFFFFFFFFu;

// The logical buttons of the selects beyond the menu's.
constexpr int kButtonControl = 24; // the spell-card button: human, computer, absent
constexpr int kButtonCursor = 25;  // the barrier button: player 1's cursor slot

// The body of a player's choice (PEER_CHARACTER): five little-endian 16-bit
// fields.
constexpr std::size_t kCharacterChoiceSize = 10;
struct CharacterChoice {
    std::int16_t slot;
    std::int16_t character;
    std::int16_t colour;
    std::int16_t control;
    std::int16_t ready;
};
void EncodeCharacterChoice(const CharacterChoice& choice, std::uint8_t out[kCharacterChoiceSize]);
CharacterChoice DecodeCharacterChoice(const std::uint8_t in[kCharacterChoiceSize]);

// The character after and before `character`, skipping the sixth (5)
// while it is locked: 0, 1, 2, 3, 4, (5), 0.
int NextCharacter(int character, bool sixthUnlocked);
int PreviousCharacter(int character, bool sixthUnlocked);
bool IsSixthUnlocked();

class CCharSelectScene : public CScene {
public:
    static constexpr int kSlots = 4;
    static constexpr int kLayers = 3;
    static constexpr float kStartSignTop = 585.0f;
    static constexpr float kStartSignSpeed = 6.0f;

    CCharSelectScene();
    ~CCharSelectScene() override;

    virtual int Init(CRacer* racers) = 0;
    virtual void UpdateReadyStamp(int slot) = 0;
    virtual void UpdatePanel(int slot) = 0;

    // Clones images 3, 5 and 14 and the menu music. False, and nothing kept,
    // when an image is missing. Each select's own Load (device, images,
    // sounds, camera) stores the device, makes the camera current and runs
    // this; it gives 0, keeping nothing, when any of its pictures is missing.
    bool Load(CList<CImageSprite*>* images, CList<CSoundHandle*>* sounds);
    // Every shared sprite and the music handle, each when present.
    int Release();

    // One player's input step for a racer slot, read from `pad` of that
    // racer's input manager. Non-zero when the racer it edits changed.
    int UpdatePlayer(int slot, int pad);
    // Back (title, or the network room on an online host) and start; only
    // for the local player's slot.
    void HandleBackAndStart(int slot);
    // At least two racers present and every present racer that is not a
    // computer is ready.
    bool AllReady() const;
    int CountHumans() const;
    // Message 4 with the racer of that slot's choice, to every peer (offline
    // the peer link tells nobody).
    void SendChoice(int slot);

    void AdvanceMarquee(int count);
    void UpdateBlink();
    // Bounces every call; drawn while all are ready in scenes 3 and 4.
    void DrawStartSign();

    CRacer* RacerAt(int slot) const;
    float GetPanelAlpha(int slot) const { return m_panelAlpha[slot]; }
    float GetSlidePos(int layer, int slot) const { return m_slidePos[layer][slot]; }
    float GetSlideStart(int layer, int slot) const { return m_slideStart[layer][slot]; }
    float GetStampScale(int slot) const { return m_stampScale[slot]; }
    bool IsStampShown(int slot) const { return m_stampShown[slot] != 0; }
    float GetBlinkAngle() const { return m_blinkAngle; }
    int GetMessageIndex() const { return m_messageIndex; }
    float GetMessageScroll() const { return m_messageScroll; }
    float GetMessageLength() const { return m_messageLength; }
    float GetStartSignHeight() const { return m_signHeight; }
    CSoundHandle* GetMenuBgm() const { return m_menuBgm.get(); }
    bool IsLoaded() const { return m_labelSprite != nullptr; }

protected:
    // The start of each select's load: the device stored, the camera current.
    void BeginLoad(CGraphicsDevice* device, CCamera* camera);
    // Image `index` of the list, or null.
    static CImageSprite* ImageAt(CList<CImageSprite*>* images, int index);
    // A clone of an image known to be there.
    static std::unique_ptr<CImageSprite> CloneImage(CList<CImageSprite*>* images, int index);
    // The message band from its first picture, at `speed` a frame.
    void ResetMarquee(float speed);
    // panelAlpha up a step (at most 1), given to the slot's shown pictures.
    void FadePanel(int slot, std::initializer_list<CImageSprite*> pictures);
    // A ready racer's stamp shrinks by `step` a frame down to `smallest`;
    // a racer not ready hides it at `largest`.
    void StepStamp(int slot, float largest, float step, float smallest);
    // The pulse of the blinking marks, 0.5 to 1.
    float BlinkAlpha() const;
    // panelAlpha 0 and every layer back at its start.
    void ResetPanel(int slot);
    // A layer position moved half of what remains towards its target.
    void SlideLayer(int layer, int slot, float target);
    void StopMenuBgm();
    void PlayMenuBgm();
    void DepthTest(bool on) const;
    // Writes 1 into the stencil over a layout rectangle, drawing nothing.
    static void MaskWindow(float left, float top, float right, float bottom);
    void DrawStamp(int slot, float centreX, float centreY);

    CGraphicsDevice* m_device = nullptr;
    std::unique_ptr<CImageSprite> m_labelSprite;
    std::unique_ptr<CImageSprite> m_separatorSprite;
    std::unique_ptr<CImageSprite> m_highlightSprite;
    std::unique_ptr<CImageSprite> m_stamp[kSlots];
    std::unique_ptr<CImageSprite> m_arrowSprite;
    std::unique_ptr<CImageSprite> m_colourMarkSprite;
    std::unique_ptr<CImageSprite> m_bandSprite;
    std::unique_ptr<CImageSprite> m_messageSprite;
    std::unique_ptr<CImageSprite> m_extraMessageSprite;
    std::unique_ptr<CImageSprite> m_startSignSprite;
    float m_panelAlpha[kSlots] = {};
    int m_stampShown[kSlots] = {};
    float m_stampScale[kSlots] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_slideStart[kLayers][kSlots] = {};
    float m_slidePos[kLayers][kSlots] = {};
    float m_blinkAngle = 0.0f;
    int m_messageIndex = 0;
    float m_messageScroll = 0.0f;
    float m_messageSpeed = 1.0f;
    float m_messageLength = 0.0f;
    float m_signHeight = kStartSignTop;
    float m_signSpeed = kStartSignSpeed;
    std::unique_ptr<CSoundHandle> m_menuBgm;

private:
    // Step 6 of the input step: character, colour and confirm of a racer
    // that is not ready, under g_NetLock.
    int EditChoice(int slot, int target, const PadState* pad);
    // The control of another slot: human, computer, absent, human again
    // only while a joystick is free for it.
    void ChangeControl(int target, int joysticks);
};
