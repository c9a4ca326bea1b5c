// The versus setup (scene 6), between the character selects and a versus
// race: per racer a speed level and, for computer racers, a computer level;
// for the race the stage and the music; a start row. The local versus race
// of the chosen stage runs behind it as a silent preview, shown in a window
// captured from the back buffer. Online, messages 5 and 6 carry the stage
// and each slot's row to the other machines.
#pragma once

#include "engine/core/List.h"
#include "game/base/Scene.h"
#include "game/base/PeerCommand.h"
#include "game/race/GameCamera.h"
#include "game/race/Racer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class CCamera;
class CFilter;
class CGraphicsDevice;
class CImageSprite;
class CInputManager;
class CSoundHandle;
struct PadState;

// What the versus setup chose for a local race, read when the race is
// entered (the preview race behind the setup reads them too).
struct VersusChoices {
    int stage = 0;
    int music = 0; // the stage music is sound music + 2
    std::int32_t speedLevel[4] = {};
    std::int32_t cpuLevel[4] = {};
    std::uint32_t raceSeed = 1;
};

// The bodies of the setup's peer messages: the stage (PEER_STAGE) as one
// byte; a slot's row (PEER_SETUP_ROW) as four little-endian 16-bit fields.
constexpr std::size_t kStageBodySize = 1;
constexpr std::size_t kSetupRowBodySize = 8;
struct SetupRow {
    std::int16_t slot;
    std::int16_t speedLevel;
    std::int16_t cpuLevel;
    std::int16_t control;
};
void EncodeSetupRow(const SetupRow& row, std::uint8_t out[kSetupRowBodySize]);
SetupRow DecodeSetupRow(const std::uint8_t in[kSetupRowBodySize]);

class CVersusSetupScene : public CScene {
public:
    static constexpr int kSlots = 4;
    static constexpr int kStages = 6;
    static constexpr int kLevels = 6;
    static constexpr int kMusicCount = 12;
    // Music index 5 is the sixth character's, locked with it.
    static constexpr int kLockedMusic = 5;
    static constexpr int kPreviewSize = 2048;

    enum Row : int {
        ROW_SPEED = 0,
        ROW_CPU_LEVEL = 1,
        ROW_STAGE = 2,
        ROW_MUSIC = 3,
        ROW_START = 4,
    };

    CVersusSetupScene();
    ~CVersusSetupScene() override;

    int GetSceneId() const override { return SCENE_VERSUS_SETUP; }

    // Clones the pictures and the twelve tracks, makes the camera current,
    // makes the list camera and the preview target. 0 when a picture is
    // missing (nothing kept) and 0 when the preview target cannot be made:
    // the setup then works without its preview window (IsLoaded, not
    // HasPreview).
    int Load(CGraphicsDevice* device, CList<CImageSprite*>* images, CList<CSoundHandle*>* sounds, CCamera* camera);
    void Release();
    void ReleasePreview();
    // Every choice back to 0, the list models copied from the racers, the
    // first track playing.
    int Init(CRacer* racers);
    // Where start writes the choices the race reads (none: start writes none).
    void SetVersusChoices(VersusChoices* choices) { m_choices = choices; }
    // The stage, music and levels as chosen now.
    void WriteChoices(VersusChoices* choices) const;

    // Once a frame: the models' motion, the pulses and the preview window.
    void UpdateTimers();
    // One player's input from `pad`: `player` 0 is player 1, who edits the
    // slot under its cursor; the others edit their own slot.
    int Update(CInputManager* input, const PadState* pad, int player);
    // Over the back buffer, which the director has cleared.
    int Draw();
    // The preview race is drawn only as large as its window shows it: into
    // the back buffer's top-left corner of the window's size in pixels (as
    // wide as the opening window's stretch needs), with `camera`'s viewport
    // and the layout scale following that corner until EndPreviewDraw puts
    // both back. Nothing changes without a preview target.
    void BeginPreviewDraw(CGameCamera* camera);
    void EndPreviewDraw();
    // The preview race just drawn (the corner since BeginPreviewDraw, else
    // the whole back buffer) into the preview target.
    void CapturePreview();
    // The size in pixels of the last capture's picture of the layout screen.
    float GetPreviewWidth() const;
    float GetPreviewHeight() const;

    // Messages 5 and 6 of a peer, on the main thread (the online code hands
    // them over from its receive threads). False, and nothing changed, for a
    // body of the wrong length or a value out of range.
    bool ApplyStage(const void* body, std::size_t length);
    bool ApplySetupRow(const void* body, std::size_t length);

    int GetSpeedLevel(int slot) const;
    int GetCpuLevel(int slot) const;
    int GetStage() const { return m_stage; }
    int GetBgmIndex() const { return m_bgmIndex; }
    // A new handle sharing the chosen track, or null.
    CSoundHandle* CloneSelectedBgm() const;

    bool IsLoaded() const { return m_background != nullptr; }
    bool HasPreview() const { return m_previewFilter != nullptr; }
    int GetRow() const { return m_row; }
    int GetEditedSlot() const { return m_editedSlot; }
    float GetWindowOpen() const { return m_windowOpen; }
    float GetWindowSpeed() const { return m_windowSpeed; }
    float GetWindowDelay() const { return m_windowDelay; }
    float GetCaptionSlide() const { return m_captionSlide; }
    CRacer* GetModel(int slot) { return slot >= 0 && slot < kSlots ? &m_models[slot] : nullptr; }
    CGameCamera* GetSetupCamera() const { return m_setupCamera.get(); }

    // The yaw and pitch in degrees that turn a model at `d` from the eye
    // towards the eye.
    static float FaceYawDegrees(const Vec3& d);
    static float FacePitchDegrees(const Vec3& d);

private:
    bool IsComputer(int slot) const;
    bool IsHuman(int slot) const;
    void MoveRow(int step);
    void StepEditedSlot();
    void SwitchEditedControl();
    void StepStage(int step);
    void StepMusic(int step);
    void Start();
    void SendRow(int slot) const;
    void SetControl(int slot, int control);
    void PlaySelectedBgm() const;
    void PlaceModel(int slot);
    void ReleaseModels();

    void DrawPreviewWindow();
    void DrawSlot(int slot);
    void DrawArrows(float leftX, float rightX, float y, bool active);
    void DrawNotes();
    void DrawCursor();
    void DepthTest(bool on) const;

    CGraphicsDevice* m_device = nullptr;
    VersusChoices* m_choices = nullptr;
    std::unique_ptr<CImageSprite> m_background;
    std::unique_ptr<CImageSprite> m_setupA;
    std::unique_ptr<CImageSprite> m_setupB;
    std::unique_ptr<CImageSprite> m_setupC;
    std::unique_ptr<CImageSprite> m_extraSprite;
    std::unique_ptr<CSoundHandle> m_bgm[kMusicCount];
    std::unique_ptr<CFilter> m_previewFilter;
    std::unique_ptr<CGameCamera> m_setupCamera;
    CRacer m_models[kSlots];
    CRacer* m_modelSlots[kSlots] = {};
    bool m_modelsMade[kSlots] = {};

    float m_windowOpen = 1.0f;
    float m_windowSpeed = 0.0f;
    float m_windowDelay = 0.0f;
    float m_noteTimer = 0.0f;
    float m_pulseA = 0.0f;
    float m_pulseB = 0.0f;
    float m_captionSlide = 0.0f;
    int m_editedSlot = 0;
    float m_hue = 0.0f;
    int m_row = ROW_SPEED;
    std::uint8_t m_speedLevel[kSlots] = {};
    std::uint8_t m_cpuLevel[kSlots] = {};
    std::uint8_t m_stage = 0;
    std::uint8_t m_bgmIndex = 0;

    // The preview corner of the last BeginPreviewDraw (0: the whole back
    // buffer), and what it replaced.
    float m_previewWidth = 0.0f;
    float m_previewHeight = 0.0f;
    CGameCamera* m_previewCamera = nullptr;
    std::uint32_t m_savedViewport[4] = {};
    float m_savedScaleX = 0.0f;
    float m_savedScaleY = 0.0f;
};
