// A racer's spell card: the wind-up with its start effect and cut-in
// picture, the fire routine of the racer's character (its shots, sounds and
// voice), the second press that lets held shots go, and the end by time-out,
// hit or the racer's own clean-up.
#pragma once

#include "game/race/EffectList.h"

#include <cstdint>
#include <memory>

class CGameCamera;
class CImageSprite;
class CRacer;
class CRenderList;
class CShot;
class CShotManager;
struct Vec3;

class CSpellCardController {
public:
    CSpellCardController();
    virtual ~CSpellCardController();
    CSpellCardController(const CSpellCardController&) = delete;
    CSpellCardController& operator=(const CSpellCardController&) = delete;

    // slot: the owner's index in racers (0-3); false and nothing bound
    // outside that or without racers. Empties the shot manager and resets.
    virtual bool Bind(std::int32_t slot, CRacer** racers, CGameCamera* camera);

    // Keeps a copy of the picture (null: none).
    void SetCutInImage(const CImageSprite* image);
    CImageSprite* GetCutIn() const { return m_cutIn.get(); }
    void SetPower(float power) { m_power = power; }
    float GetPower() const { return m_power; }
    bool IsActive() const { return m_active; }
    CShotManager* GetShotManager() const { return m_shots.get(); }
    void SetCamera(CGameCamera* camera) { m_camera = camera; }
    CGameCamera* GetCamera() const { return m_camera; }
    float GetTimeLeft() const { return m_timeLeft; }
    float GetClock() const { return m_clock; }
    float GetCutInX() const { return m_cutInX; }
    std::int32_t GetLoopVoice() const { return m_loopVoice; }
    const CEffectList& GetEffects() const { return m_effects; }

    // False while unbound.
    bool Start();
    bool Fire();
    bool EndSpell(std::int32_t flag);
    bool Update();
    bool Draw(CRenderList* list);
    // False when there is no picture to draw.
    bool DrawCutIn();
    bool Reset();
    // Everything dropped at once, without end effects: the effects, every
    // shot (free ones too) and the looping sound. For a body about to go
    // and for the effect pools about to go.
    void Discard();
    // Discard, and the cut-in picture deleted.
    bool Release();

private:
    void FireKaelin();
    void FireTorva();
    void FireFross();
    void FireVelsa();
    void FireMiren();
    void FireIlde();
    // One beam or cross on the body, with its looping sound (-1: none).
    void FireOnBody(std::int32_t kind, const char* effect, const char* endEffect, std::int32_t loopSound);
    // The ring's and the shards' end of the fire: every shot let go at once.
    void ReleaseVolley();
    void UpdateMiren();
    void UpdateIlde();
    void FadeCutIn();
    void StopLoop();

    // A reset shot of the spell's camera and strength.
    CShot* NewShot() const;
    // Spawned and handed to the manager, or destroyed when nothing played.
    void Launch(CShot* shot, const char* effect, const Vec3* position, const Vec3* rotation);
    // An unmanaged effect on the body, following it, kept in the list.
    void PlayOnBody(const char* name);
    void PlayEndEffect();
    void PlaySpellVoice();
    std::int32_t Character() const;

    CEffectList m_effects;
    std::unique_ptr<CShotManager> m_shots;
    std::unique_ptr<CImageSprite> m_cutIn;
    bool m_active = false;
    float m_timeLeft = 0.0f;
    float m_clock = 0.0f;
    float m_power = 0.0f;
    float m_cutInX = 0.0f;
    std::int32_t m_loopVoice = -1;
    // The sound the looping voice belongs to.
    std::int32_t m_loopSound = -1;
    CRacer* m_racer = nullptr;
    CRacer** m_racers = nullptr;
    CGameCamera* m_camera = nullptr;
};
