// One of the four racer slots: a character body with its status part, its
// controls, voices and spell card; its motion and action state machines,
// its flight, its return and its contacts.
#pragma once

#include "engine/input/InputManager.h"
#include "game/base/EventQueue.h"
#include "game/race/CharacterBase.h"
#include "game/race/PlayerStatus.h"

#include <cstdint>

class CImageSprite;
class CInputManager;
class CRenderList;
class CResourceList;
class CSoundHandle;
class CSpellCardController;
struct NetInputFrame;

// The four action buttons of each button row: flap, attack, spell, guard.
enum RacerButton : int {
    BUTTON_FLAP = 0,
    BUTTON_ATTACK = 1,
    BUTTON_SPELL = 2,
    BUTTON_GUARD = 3,
};
int RacerButtonOf(int row, int role);

class CRacer : public CCharacterBase, public CPlayerStatus, public IPendingCopy {
public:
    CRacer();
    ~CRacer() override;

    // Loading (current folder Data); the folder, the read buffer and the pack
    // are back as they were on every way out.
    bool Load(std::int32_t character, CResourceList* modelResources);
    bool LoadModelFromPack(const char* modelFile, const char* folder, CResourceList* modelResources);
    bool Load(const char* modelFile, CResourceList* modelResources) override;
    bool LoadShared(const char* modelFile, CResourceList* modelResources);

    // Main thread only: it replaces the body the draw reads.
    bool CopyFrom(const CRacer& other);
    bool CopyFrom(CRacer* other) { return other != nullptr && CopyFrom(*other); }
    // Any thread, under g_NetLock: the copy (and a colour step, -1 for none)
    // is kept and done by the main thread when it drains the game events.
    bool RequestCopyFrom(const CRacer* model, std::int32_t skipColourCount);
    // The same with a character a peer sent: false for one outside 0..5 or
    // without its template.
    bool RequestCopyFromCharacter(std::int32_t character, std::int32_t skipColourCount);
    // Main thread: the pending copy, if any (the event handler's work).
    bool ApplyPendingCopy() override;
    bool ShareVoices(const CRacer* other);
    bool ShareVoices(CRacer* other) { return ShareVoices(static_cast<const CRacer*>(other)); }
    void ReleaseVoices();

    bool ResetForScene(std::int32_t kind, CRacer** racers, std::int32_t slot);
    void PlaceForScene(std::int32_t kind);
    void SetSceneHeading(std::int32_t kind);

    bool SetColour(std::int32_t colour);
    bool SetSlotVariant(std::int32_t variant);
    // Steps the colour on (forward) or back until no other present racer of
    // the same character among the first `count` shows it; after one full
    // cycle without a free colour the colour stays. True when it changed.
    bool SkipTakenColour(std::int32_t count, std::int32_t forward);
    // The select screens' colour buttons of a pad block (the racer's own without one).
    bool ChangeColourByInput(const PadState* block = nullptr);

    // Character-base operations.
    void Move() override;
    void Respawn() override;
    void CheckContact() override;
    bool FindContact() override;
    bool Update() override;
    void UpdateMotion() override;
    bool Draw() override;
    void SelectMotion() override;
    bool SetAction(std::int32_t action) override;
    float GetSpeedFactor() override;
    std::int32_t GetIndex() const override { return m_index; }
    void GetScreenRect(FRect* out) override;

    void UpdateAction();
    void ClearActionEffects();
    void UpdateBonusEffects();

    // Flight and the return.
    void Drag();
    void Flap();
    void Sink();
    void RecoverRoll();
    void ApplyVelocity();
    void ApplyStagePush(const Vec3& flow);
    void CheckScreenBounds();
    void ComputeReturnSlot();
    bool IsInvincible() const;

    // Contact, attacks, guard, counters.
    void ResolveContact();
    void BounceOff(CActorModel* other);
    void ResolveAttack();
    void UpdateStriker();
    void UpdateKnockedDown();
    void UseButtons();
    void UpdateBarrierButton();
    bool CountButtonPresses(int button, int needed);
    void NoteContact();
    void CountFlap();
    void TickRaceCounters();
    void AddTimeScore();
    bool CheckOthersOut(std::int32_t* count = nullptr);

    // The racer's flap, attack, spell or guard button in its current row.
    int ButtonFor(int role) const;
    bool WasPressed(int button) const;
    bool IsHeld(int button) const;
    // The block's pressed, held and released flags, times and sticks derived
    // again from its previous and current down flags (a computer racer's
    // presses, or a frame record of an online race).
    void RefreshInputBlock();

    // Lock-step input of an online race (RacerNetInput.cpp). The byte of a
    // pad block: bits 7-0 the down flags of buttons 10, 11, 14, 15, 22, 23,
    // 24, 25; 0 without a block.
    static std::uint8_t PackNetInput(const PadState* block);
    // The local racer, once a frame before the race's update; null while the
    // pause menu is open (all buttons up).
    void SubmitNetInput(const PadState* block);
    // Host: the next record to everyone once every input of it is in and the
    // one before is in use. Takes g_NetLock; true when it went out.
    static bool SendNetFrameIfComplete();
    // This racer's byte of a record into its block, derived with the frame
    // time every machine shares.
    void UnpackNetInput(const NetInputFrame& record);
    // Knocked out since its player left: a computer takes it over.
    bool IsOutAfterPeerLost() const { return m_knockOut == 1 && m_peerLost != 0; }

    CRacer* SetInputManager(CInputManager* input)
    {
        m_input = input;
        return this;
    }
    CInputManager* GetInputManager() const { return m_input; }
    CRacer* SetControlState(std::int32_t control)
    {
        m_control = control;
        return this;
    }
    std::int32_t GetControlState() const { return m_control; }
    std::int32_t GetControl() const { return m_control; }
    CRacer* SetCharacter(std::int32_t character)
    {
        m_character = character;
        return this;
    }
    std::int32_t GetCharacter() const { return m_character; }
    CRacer* SetReady(std::int32_t ready)
    {
        m_ready = ready;
        return this;
    }
    std::int32_t GetReady() const { return m_ready; }
    CRacer* SetFlowMode(std::int32_t mode)
    {
        m_flowMode = mode;
        return this;
    }
    std::int32_t GetFlowMode() const { return m_flowMode; }
    void SetPeerLost(std::int32_t lost) { m_peerLost = lost; }
    std::int32_t GetPeerLost() const { return m_peerLost; }
    CSoundHandle* const* GetVoiceList() const { return m_hasVoices ? m_voices : nullptr; }
    std::int32_t GetColour() const { return m_colour; }
    std::int32_t GetSlotVariant() const { return m_slotVariant; }
    bool IsSpellActive() const;
    // The race scenes give the character's cut-in picture; the spell card keeps a copy.
    void SetSpellCutIn(const CImageSprite* image);
    CSpellCardController* GetSpellCard() const { return m_spellCard; }
    std::int32_t GetAttackPhase() const { return m_attackPhase; }
    bool IsGuardUp() const { return m_guardUp != 0; }
    bool IsKnockedOut() const { return m_knockOut == 1; }
    std::int32_t GetKnockOut() const { return m_knockOut; }
    void SetReturnSlot(std::int32_t slot) { m_returnSlot = slot; }
    std::int32_t GetReturnSlot() const { return m_returnSlot; }
    std::int32_t GetBaseMotion() const { return m_baseMotion; }
    std::int32_t GetActionLock() const { return m_actionLock; }
    std::int32_t GetPressCount() const { return m_pressCount; }
    std::int32_t GetUpReady() const { return m_upReady; }
    std::int32_t GetAppealQueued() const { return m_appealQueued; }
    float GetAnimSpeed() const { return m_animSpeed; }
    const Vec3& GetOutPosition() const { return m_outPosition; }
    const Vec3& GetOutRotation() const { return m_outRotation; }
    const Vec3& GetBonusScale() const { return m_bonusScale; }
    PadState& GetInputBlock() { return m_inputBlock; }
    CRacer** GetRacers() const { return m_racers; }
    void SetRenderList(CRenderList* list) { m_renderList = list; }
    // The body and the racers' array as a scene would bind them (tests too).
    void SetBody(CActorModel* body);
    void BindRacers(CRacer** racers, std::int32_t slot)
    {
        m_racers = racers;
        m_index = slot;
    }

private:
    // A new body from the pack of the current folder, or null.
    CActorModel* LoadModelInFolder(const char* modelFile, const char* tag, CResourceList* modelResources);
    bool LoadVoicesInFolder(std::int32_t character, const char* tag);
    void SetCollisionFromBody();
    const char* BackEffectName() const;
    void PlayFollowing(const char* name, bool rotated, bool atCentre);
    void PlayVoiceIndex(int voice);
    // The racer of slot i when it is there and present.
    CRacer* OtherRacer(int i) const;
    bool ColourTakenByOthers(std::int32_t colour, std::int32_t count) const;

    std::int32_t m_control = RACER_ABSENT;
    std::int32_t m_character = 0;
    std::int32_t m_baseMotion = MOTION_MOVE;
    std::int32_t m_colour = 0;
    std::int32_t m_slotVariant = 0;
    std::int32_t m_attackPhase = 0;
    std::int32_t m_pressCount = 0;
    std::int32_t m_actionLock = 0;
    std::int32_t m_knockOut = 0;
    std::int32_t m_guardUp = 0;
    std::int32_t m_upReady = 0;
    std::int32_t m_appealQueued = 0;
    std::int32_t m_ready = 0;
    std::int32_t m_peerLost = 0;
    std::int32_t m_returnSlot = 0;
    float m_invincibleFor = 0.0f;
    std::int32_t m_guardSound = -1;
    std::int32_t m_flowMode = 0;
    Vec3 m_outPosition;
    Vec3 m_outRotation;
    Vec3 m_bonusScale;
    float m_animSpeed = 1.0f;
    CSpellCardController* m_spellCard = nullptr; // owned
    CRacer** m_racers = nullptr;
    CInputManager* m_input = nullptr;
    PadState m_inputBlock = {};
    CSoundHandle* m_voices[RACER_VOICE_COUNT] = {};
    bool m_hasVoices = false;
    CRenderList* m_renderList = nullptr;
    // A copy asked for by a network thread, guarded by g_NetLock.
    const CRacer* m_pendingModel = nullptr;
    std::int32_t m_pendingColourCount = -1;
};
