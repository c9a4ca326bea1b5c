// The one-player character select: the online select (scene 3), where each
// machine shows its own player and hears the others' choices, and the
// challenge select (scene 5). The local player's character slides in as a
// portrait with its name and detail, and the racer's model turns in a
// window of its own, clipped by the stencil.
#pragma once

#include "game/race/RaceTypes.h"
#include "game/scenes/CharSelectScene.h"

#include <cstddef>
#include <memory>

class CCamera;

class CCharSelectOneScene : public CCharSelectScene {
public:
    static constexpr float kMessageLength = 725.0f;
    static constexpr int kMessages = 3;

    CCharSelectOneScene();
    ~CCharSelectOneScene() override;

    // Scene 5 is the same object and gives the same id.
    int GetSceneId() const override { return SCENE_CHAR_SELECT_ONLINE; }

    // Also the background, the window frame and the pictures of the six
    // characters (the sixth's from the extra image).
    int Load(CGraphicsDevice* device, CList<CImageSprite*>* images, CList<CSoundHandle*>* sounds, CCamera* camera);
    int Release();
    int Init(CRacer* racers) override;
    // The marquee and the blink, the local player's input step (sent to the
    // peers when it changed something online), panel and stamp.
    int Update();
    void UpdatePanel(int slot) override;
    void UpdateReadyStamp(int slot) override;

    // The pictures, the colour mark, the message band, the stencil mask of
    // the model window and the stamp, with depth testing off. 0 without
    // the pictures.
    int Draw();
    // The local racer where the stencil is 1.
    void DrawRacer();
    // The director's whole draw step: for scene 3 under g_NetLock with the
    // start sign, for scene 5 without either.
    int DrawFrame(int sceneIndex);

    // A peer's choice (message 4) for the racer of its own slot. Runs on the
    // main thread: the online code queues received messages there, since the
    // copy replaces the body the draw and the update read. The body must be
    // exactly 10 bytes, about the sender's own slot (never the local one), of
    // a character 0-5, a colour the character has, a control state 0-2 and a
    // ready flag 0 or 1; anything else changes nothing.
    // True when applied, which is when the host may relay it.
    bool ApplyPeerChoice(const void* body, std::size_t length, int senderSlot);

    int GetLocalSlot() const;

private:
    std::unique_ptr<CImageSprite> m_background;
    std::unique_ptr<CImageSprite> m_windowFrame;
    std::unique_ptr<CImageSprite> m_portrait[kCharacterCount];
    std::unique_ptr<CImageSprite> m_name[kCharacterCount];
    std::unique_ptr<CImageSprite> m_detail[kCharacterCount];
};
