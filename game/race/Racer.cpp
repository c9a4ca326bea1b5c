/*
 * Gives a racer its body and voices, from packs, loose files or another racer, then prepares it
 * for a scene and runs its frames. Loaders build the new parts aside and swap them in once they
 * are complete, so a failed load leaves the racer as it was. Copy requests wait in m_pendingModel
 * under g_NetLock until ApplyPendingCopy carries them out. ResetForScene sets the slot and the
 * racer table that later calls rely on; Update then goes from input and contacts through actions
 * and movement to effects, and Draw shows the result.
 */
#include "game/race/Racer.h"

#include "engine/core/List.h"
#include "engine/io/FolderKeeper.h"
#include "engine/io/PackFile.h"
#include "engine/math/Crc32.h"
#include "game/base/EventQueue.h"
#include "game/base/GameGlobals.h"
#include "game/base/NetState.h"
#include "game/base/SoundHandle.h"
#include "game/race/ActorModel.h"
#include "game/race/EffectManager.h"
#include "game/race/GameCamera.h"
#include "game/race/SpellCardController.h"
#include "platform/win32/File.h"
#include "platform/win32/Sync.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// Changes the directory of the whole process, and a failed second step leaves it in the first
// folder; Load therefore holds a CFolderKeeper around the call.
bool EnterFolders(const char* first, const char* second)
{
    return SetCurrentDirectoryA(first) != 0 && SetCurrentDirectoryA(second) != 0;
}

} // namespace

// The spell card is made once here and lives until the destructor, so the methods below use it
// without a null check.
CRacer::CRacer() : m_spellCard(new CSpellCardController())
{
    m_contactTarget = -1;
    m_action = ACTION_FREE;
    SetAction(ACTION_FREE);
    m_motionState = MOTION_SELECT;
}

CRacer::~CRacer()
{
    // Running effects may point at the body's vectors, so they go before the body.
    m_effects.ReleaseAll();
    delete m_body;
    m_body = nullptr;
    ReleaseVoices();
    delete m_spellCard;
}

// Takes ownership of the new body and deletes the old one, so the current body must not be passed
// in again. Null leaves the racer without a body.
void CRacer::SetBody(CActorModel* body)
{
    m_effects.ReleaseAll();
    // The spell's effects follow the body too.
    m_spellCard->Discard();
    delete m_body;
    m_body = body;
}

// Needs a body; callers make sure of one. It reads the move vector, so any new velocity has to be
// set first.
void CRacer::SetCollisionFromBody()
{
    const Vec3 v = *m_body->GetMoveVector();
    m_body->SetCollisionParams(&v, 0.625f, 250.0f, 1.0f, 1.0f);
}

// Opens Data.gpk in the current directory with a key made from the tag, so the tag must be the one
// the pack was keyed with. The caller owns the returned body.
CActorModel* CRacer::LoadModelInFolder(const char* modelFile, const char* tag, CResourceList* modelResources)
{
    CqenPackFile pack;
    if (modelFile == nullptr || tag == nullptr || !pack.OpenKeyed("Data.gpk", Crc32String(tag), kGameKeyByte))
        return nullptr;
    // Held by unique_ptr so that the failure returns below free a half-loaded body.
    auto body = std::make_unique<CActorModel>();
    body->SetCamera(CPlayerStatus::GetCamera());
    const PackEntryData data = pack.ReadEntryData(modelFile);
    if (!data || !body->LoadFromPack(data.bytes, modelFile, data.size, modelResources, nullptr, &pack))
        return nullptr;
    if (!body->LoadColourSets("Textures.col", &pack, modelResources))
        return nullptr;
    const Vec3 v = *body->GetMoveVector();
    body->SetCollisionParams(&v, 0.625f, 250.0f, 1.0f, 1.0f);
    return body.release();
}

bool CRacer::LoadVoicesInFolder(std::int32_t character, const char* tag)
{
    CqenPackFile pack;
    if (!pack.OpenKeyed("Data.gpk", Crc32String(tag), kGameKeyByte))
        return false;
    // The new voices gather here first. One missing or unreadable file refuses the whole set, and
    // the racer keeps its old voices.
    std::unique_ptr<CSoundHandle> loaded[RACER_VOICE_COUNT];
    for (int i = 0; i < RACER_VOICE_COUNT; ++i) {
        char name[64];
        if (!FormatVoiceFileName(character, i, name, sizeof name))
            return false;
        const PackEntryData data = pack.ReadEntryData(name);
        loaded[i] = std::make_unique<CSoundHandle>();
        if (!data || !loaded[i]->LoadFromMemory(data.bytes, name, data.size, 4, 2))
            return false;
    }
    // Nothing can fail from here on, so the old set can go.
    ReleaseVoices();
    for (int i = 0; i < RACER_VOICE_COUNT; ++i)
        m_voices[i] = loaded[i].release();
    m_hasVoices = true;
    return true;
}

// Loads a character's body and voices as one step: both are replaced, or neither.
bool CRacer::Load(std::int32_t character, CResourceList* modelResources)
{
    if (character < 0 || character >= kCharacterCount || modelResources == nullptr)
        return false;
    CFolderKeeper keep;
    if (!keep.Valid())
        return false;
    const char* folder = kCharacterFolders[character];
    // The old body stays until the new one has loaded whole; voices the same.
    CActorModel* loaded = EnterFolders("Character\\Player", folder)
                              ? LoadModelInFolder(kCharacterModels[character], folder, modelResources)
                              : nullptr;
    if (loaded == nullptr)
        return false;
    // Climbs out of Character\Player\<folder>, three levels, because the voice path starts from
    // the same directory. Voices are loaded last since that call replaces the old set itself;
    // after it, nothing can fail.
    if (!SetCurrentDirectoryA("..\\..\\..") || !EnterFolders("Sound\\Voice", folder) ||
        !LoadVoicesInFolder(character, folder)) {
        // The racer has not taken this body yet, so it must be freed here.
        delete loaded;
        return false;
    }
    SetBody(loaded);
    m_character = character;
    return true;
}

// Opens the pack in the current directory; folder serves only as the key tag, not as a path.
// Voices and m_character stay as they are.
bool CRacer::LoadModelFromPack(const char* modelFile, const char* folder, CResourceList* modelResources)
{
    if (modelResources == nullptr)
        return false;
    CFolderKeeper keep;
    CActorModel* loaded = LoadModelInFolder(modelFile, folder, modelResources);
    if (loaded == nullptr)
        return false;
    SetBody(loaded);
    return true;
}

bool CRacer::Load(const char* modelFile, CResourceList* modelResources)
{
    return LoadShared(modelFile, modelResources);
}

// Reads a loose model file instead of a pack. The colours come from a text list, and the voices
// and character number are left alone.
bool CRacer::LoadShared(const char* modelFile, CResourceList* modelResources)
{
    if (modelFile == nullptr || modelResources == nullptr)
        return false;
    auto body = std::make_unique<CActorModel>();
    body->SetCamera(CPlayerStatus::GetCamera());
    if (!body->LoadFromFile(modelFile, modelResources, nullptr, nullptr) ||
        !body->ConvertColourList("Textures.txt", modelResources))
        return false;
    SetBody(body.release());
    // Works on m_body, so it has to follow SetBody.
    SetCollisionFromBody();
    return true;
}

// Takes on the other racer's body, voices, character and control, but stays where it stands and
// keeps its own camera.
bool CRacer::CopyFrom(const CRacer& other)
{
    // Going on with itself would delete the body before it could be used as the source.
    if (&other == this)
        return true;
    Vec3 position;
    Vec3 rotation;
    if (m_body != nullptr) {
        // Saved by value because SetBody deletes the body these pointers lead into.
        position = *m_body->GetPositionPtr();
        rotation = *m_body->GetRotationPtr();
    }
    // Effects may follow vectors of the body about to go.
    SetBody(other.m_body != nullptr ? other.m_body->Clone() : nullptr);
    ShareVoices(&other);
    m_character = other.m_character;
    m_control = other.m_control;
    if (m_body != nullptr) {
        m_body->SetPositionV(&position);
        m_body->SetRotationV(&rotation);
        // other.m_body cannot be null here, since this body was cloned from it.
        m_body->SetMotion(other.m_body->GetMotion(), 1);
        m_body->SetCamera(CPlayerStatus::GetCamera());
    }
    return true;
}

// Parks a copy for ApplyPendingCopy to carry out later. The model is borrowed, so it must stay
// alive until then; a skipColourCount below 0 leaves out the colour search.
bool CRacer::RequestCopyFrom(const CRacer* model, std::int32_t skipColourCount)
{
    if (model == nullptr || g_EventQueue == nullptr)
        return false;
    EnterCriticalSection(&g_NetLock);
    // Asking for model 2 and then model 4 before the event is handled posts one event, and model 4
    // is copied.
    const bool first = m_pendingModel == nullptr;
    m_pendingModel = model;
    m_pendingColourCount = skipColourCount;
    // One event per racer is enough: the last request wins.
    if (first)
        g_EventQueue->PostPointer(EVENT_APPLY_RACER_COPY, static_cast<IPendingCopy*>(this));
    LeaveCriticalSection(&g_NetLock);
    return true;
}

// The character number is the index into the shared model list. A null entry there is refused by
// RequestCopyFrom.
bool CRacer::RequestCopyFromCharacter(std::int32_t character, std::int32_t skipColourCount)
{
    CList<CRacer*>* models = GetRacerModels();
    if (character < 0 || character >= kCharacterCount || models == nullptr ||
        static_cast<std::uint32_t>(character) >= models->GetCount())
        return false;
    return RequestCopyFrom(models->GetAt(static_cast<std::uint32_t>(character)), skipColourCount);
}

bool CRacer::ApplyPendingCopy()
{
    EnterCriticalSection(&g_NetLock);
    const CRacer* model = m_pendingModel;
    const std::int32_t count = m_pendingColourCount;
    // Cleared under the same lock as the read, so a request made while the copy runs finds the
    // field empty and posts its own event.
    m_pendingModel = nullptr;
    m_pendingColourCount = -1;
    LeaveCriticalSection(&g_NetLock);
    if (model == nullptr)
        return false;
    // Done outside this lock section, because cloning a body and 14 voices would hold up others
    // waiting for the lock.
    CopyFrom(*model);
    // With a count of 0 no racer is compared, but the stored colour is still applied to the new
    // body.
    if (count >= 0)
        SkipTakenColour(count, 1);
    return true;
}

// Clones the handles so that both racers can delete their own. A null or voiceless source leaves
// this racer silent.
bool CRacer::ShareVoices(const CRacer* other)
{
    if (other == this)
        return true;
    ReleaseVoices();
    if (other == nullptr || !other->m_hasVoices)
        return true;
    for (int i = 0; i < RACER_VOICE_COUNT; ++i)
        m_voices[i] = other->m_voices[i] != nullptr ? other->m_voices[i]->Clone() : nullptr;
    m_hasVoices = true;
    return true;
}

void CRacer::ReleaseVoices()
{
    for (CSoundHandle*& v : m_voices) {
        delete v;
        v = nullptr;
    }
    m_hasVoices = false;
}

void CRacer::PlayVoiceIndex(int voice)
{
    if (m_hasVoices && voice >= 0 && voice < RACER_VOICE_COUNT)
        PlayVoice(m_voices[voice]);
}

// An unknown character number falls back to the first effect, so the result is not null.
const char* CRacer::BackEffectName() const
{
    static const char* const kBack[kCharacterCount] = {"back_kaelin_01", "back_torva_01", "back_fross_01",
                                                       "back_velsa_01",  "back_miren_01", "back_ilde_01"};
    return m_character >= 0 && m_character < kCharacterCount ? kBack[m_character] : kBack[0];
}

// Hands over pointers to the body's and racer's own vectors, not copies, so that the effect can
// follow. That is why SetBody releases effects before it deletes a body.
void CRacer::PlayFollowing(const char* name, bool rotated, bool atCentre)
{
    if (m_body == nullptr)
        return;
    const Vec3* at = atCentre ? m_body->GetWorldCenterPtr() : m_body->GetPositionPtr();
    PlayOwnEffect(name, at, rotated ? &m_heading : nullptr, nullptr);
}

// Prepares the racer for a scene: kinds 3, 4 and 6 pose it standing still, while 7 and 8 start it
// at the left, moving, in ACTION_OUT. Other kinds get just the common reset.
bool CRacer::ResetForScene(std::int32_t kind, CRacer** racers, std::int32_t slot)
{
    // The slot can come from a peer.
    if (slot < 0 || slot > 3)
        return false;
    m_racers = racers;
    m_effects.ReleaseAll();
    m_spellCard->Bind(slot, racers, CPlayerStatus::GetCamera());
    Reset();
    // The looping barrier sound is stopped while its buffer number is still known; m_guardSound is
    // set to -1 below.
    if (m_guardSound >= 0) {
        if (CSoundHandle* s = GetSound(SOUND_BARRIER_LOOP))
            s->StopBuffer(static_cast<DWORD>(m_guardSound));
    }
    std::memset(&m_inputBlock, 0, sizeof m_inputBlock);
    // Set before the placing and heading calls, which work out the racer's place from it.
    m_index = slot;
    m_peerLost = 0;
    m_invincibleFor = 0.0f;
    m_guardSound = -1;
    SetSlotVariant(0);
    const bool challenge = GetGameMode() == GAME_MODE_CHALLENGE;
    if (challenge) {
        m_baseMotion = MOTION_C_MOVE;
        m_animSpeed = 1.0f;
    } else {
        m_baseMotion = MOTION_MOVE;
    }
    switch (kind) {
    case 3:
    case 4:
    case 6:
        SetAction(ACTION_FREE);
        m_vy = m_vx = 0.0f;
        SetMotionState(MOTION_SELECT);
        PlaceForScene(kind);
        SetSceneHeading(kind);
        break;
    case 7:
    case 8:
        m_contactTarget = -1;
        SetAction(ACTION_OUT);
        m_attackPhase = 0;
        m_vy = 0.0f;
        m_vx = 0.25f;
        m_pressCount = 0;
        m_actionLock = 0;
        m_knockOut = 1;
        m_returnSlot = slot;
        m_guardUp = 0;
        m_upReady = 1;
        m_barrierOn = false;
        m_appealQueued = 0;
        m_flowMode = 0;
        SetMotionState(m_baseMotion);
        // Challenge mode goes without the wind and back effects.
        if (!challenge) {
            PlayFollowing("wind_01", true, false);
            PlayFollowing(BackEffectName(), true, false);
        }
        SetBodyPosition(-7.0f, 1.25f, 0.0f);
        SetSceneHeading(kind);
        break;
    default:
        break;
    }
    m_ready = 0;
    if (m_body != nullptr) {
        m_body->SetAlpha(1.0f);
        // The velocity goes in before SetCollisionFromBody, which passes the body's move vector on
        // to the collision.
        m_body->SetMoveVectorXYZ(m_vx, m_vy, 0.0f);
        SetCollisionFromBody();
    }
    return true;
}

void CRacer::PlaceForScene(std::int32_t kind)
{
    switch (kind) {
    case 3:
        PlaceBodyAtScreen(850.0f, 365.0f, 5.0f, g_ScreenScaleX, g_ScreenScaleY);
        break;
    case 4:
        // Slots stand 256 apart, so slot 2 is at x 637. The outer slots 0 and 3 have depth 5.75
        // against 5 for the inner two.
        PlaceBodyAtScreen(125.0f + 256.0f * static_cast<float>(m_index), 440.0f,
                          5.0f + (m_index == 0 || m_index == 3 ? 0.75f : 0.0f), g_ScreenScaleX, g_ScreenScaleY);
        break;
    case 6:
        // Puts slots 0 to 3 at x -2.25, -0.75, 0.75 and 2.25, centred on zero.
        SetBodyPosition(-2.25f + 1.5f * static_cast<float>(m_index), -0.75f, 0.0f);
        break;
    default:
        break;
    }
}

void CRacer::SetSceneHeading(std::int32_t kind)
{
    switch (kind) {
    case 3:
        SetBodyRotation(0.0f, 20.0f, 0.0f);
        break;
    case 4:
    case 6: {
        // Skips the middle step so that the row turns symmetrically: slots 0 to 3 get -30, -15, 15
        // and 30 degrees.
        const int n = m_index <= 1 ? m_index : m_index + 1;
        SetBodyRotation(0.0f, -30.0f + 15.0f * static_cast<float>(n), 0.0f);
        break;
    }
    case 7:
    case 8:
        SetBodyRotation(0.0f, -90.0f, 0.0f);
        break;
    default:
        break;
    }
}

// Applies one colour to the whole body except the designated slot, which SetSlotVariant controls.
// An out-of-range colour changes nothing.
bool CRacer::SetColour(std::int32_t colour)
{
    if (m_body == nullptr)
        return false;
    ColourSets* sets = m_body->GetColourSets();
    if (colour < 0 || colour >= sets->variationCount)
        return false;
    for (std::uint32_t i = 0; i < sets->slotCount; ++i)
        if (static_cast<std::int32_t>(i) != sets->designated)
            sets->slots[i].current = colour;
    m_colour = colour;
    return true;
}

bool CRacer::SetSlotVariant(std::int32_t variant)
{
    if (m_body == nullptr)
        return false;
    ColourSets* sets = m_body->GetColourSets();
    // A designated index outside the slot list means there is no separate slot to vary.
    if (sets->designated < 0 || static_cast<std::uint32_t>(sets->designated) >= sets->slotCount)
        return false;
    ColourSlot& slot = sets->slots[sets->designated];
    if (variant < 0 || variant >= slot.count)
        return false;
    slot.current = variant;
    m_slotVariant = variant;
    return true;
}

// Null covers an empty slot, an absent racer and this racer itself, so callers need a single test.
CRacer* CRacer::OtherRacer(int i) const
{
    if (m_racers == nullptr || i < 0 || i > 3)
        return nullptr;
    CRacer* r = m_racers[i];
    return r != nullptr && r != this && r->m_control != RACER_ABSENT ? r : nullptr;
}

// Two racers clash when they share both character and colour; the same number on another character
// is fine. Slots from count upward are not compared.
bool CRacer::ColourTakenByOthers(std::int32_t colour, std::int32_t count) const
{
    for (int i = 0; i < count && i < 4; ++i) {
        const CRacer* r = OtherRacer(i);
        if (r != nullptr && r->m_character == m_character && r->m_colour == colour)
            return true;
    }
    return false;
}

// Steps to the nearest free colour, wrapping at the ends, and returns whether it changed. With
// four variants, start 3 and colours 3 and 0 taken, going forward tries 3, then 0, and stops at 1.
bool CRacer::SkipTakenColour(std::int32_t count, std::int32_t forward)
{
    const std::int32_t variants = m_body != nullptr ? m_body->GetColourSets()->variationCount : 0;
    if (variants <= 0)
        return false;
    const std::int32_t start = m_colour;
    std::int32_t c = m_colour;
    // Runs under g_NetLock from the join: at most one full cycle, and the
    // colour stays when every variant is taken.
    for (std::int32_t step = 0; step < variants && ColourTakenByOthers(c, count); ++step)
        c = forward ? (c + 1 >= variants ? 0 : c + 1) : (c - 1 < 0 ? variants - 1 : c - 1);
    if (ColourTakenByOthers(c, count))
        c = start;
    SetColour(c);
    return m_colour != start;
}

// Buttons 8 and 12 step the colour forward, 9 and 13 back, passing over colours taken by others. A
// null block means the racer's own input.
bool CRacer::ChangeColourByInput(const PadState* block)
{
    const PadState* pad = block != nullptr ? block : &m_inputBlock;
    const auto wasPressed = [pad](int b) { return CInputManager::WasPressedIn(pad, b) != 0; };
    const std::int32_t variants = m_body != nullptr ? m_body->GetColourSets()->variationCount : 0;
    if (variants < 2)
        return false;
    bool pressed = false;
    if (wasPressed(8) || wasPressed(12)) {
        PlaySe(GetSound(SOUND_SELECT), 0);
        m_colour = m_colour + 1 >= variants ? 0 : m_colour + 1;
        SkipTakenColour(4, 1);
        pressed = true;
    } else if (wasPressed(9) || wasPressed(13)) {
        PlaySe(GetSound(SOUND_SELECT), 0);
        m_colour = m_colour - 1 < 0 ? variants - 1 : m_colour - 1;
        SkipTakenColour(4, 0);
        pressed = true;
    }
    // Runs without a press too, so a body swapped in since the last call gets the stored colour.
    SetColour(m_colour);
    return pressed;
}

bool CRacer::IsSpellActive() const
{
    return m_spellCard->IsActive();
}

void CRacer::SetSpellCutIn(const CImageSprite* image)
{
    m_spellCard->SetCutInImage(image);
}

bool CRacer::WasPressed(int button) const
{
    return CInputManager::WasPressedIn(&m_inputBlock, button) != 0;
}

bool CRacer::IsHeld(int button) const
{
    return CInputManager::IsHeldIn(&m_inputBlock, button) != 0;
}

void CRacer::RefreshInputBlock()
{
    CInputManager::ComputeStick(&m_inputBlock);
    CInputManager::UpdateTimers(&m_inputBlock);
}

// Runs one frame and returns false for an absent racer. The order matters: contacts are found and
// resolved before actions and movement, and effects come after them.
bool CRacer::Update()
{
    if (m_control == RACER_ABSENT)
        return false;
    // Computer racers keep the input block they have, and nobody's is refreshed after the goal or
    // in the preview.
    if (!IsGoalReached() && GetRaceRule() != RACE_RULE_PREVIEW && m_control != RACER_COMPUTER) {
        if (GetGameMode() == GAME_MODE_ONLINE) {
            // Written only into the other half until the flip: no lock needed.
            UnpackNetInput(g_NetFrameRecords[g_NetRecordIndex & 1]);
        } else if (m_input != nullptr) {
            if (const PadState* pad = m_input->GetPadState(m_index))
                m_inputBlock = *pad;
        }
    }
    CheckContact();
    ResolveContact();
    UpdateAction();
    CheckScreenBounds();
    UpdateBarrierButton();
    // After the goal or an arcade result the racer no longer steers or acts, but contacts, motion
    // and effects run on.
    if (!IsGoalReached() && GetArcadeResult() == 0) {
        Move();
        Flap();
        UseButtons();
    }
    RecoverRoll();
    UpdateMotion();
    UpdateBonusEffects();
    ClearActionEffects();
    // Updated after the movement, so effects that follow the body see this frame's position.
    m_effects.Update();
    m_spellCard->Update();
    CheckOthersOut(nullptr);
    // Cleared at the end, so a contact target does not carry over into the next frame.
    m_contactTarget = -1;
    return true;
}

// Draws the body first, then queues its effects and the spell card on the render list. Returns
// false when absent or without a body.
bool CRacer::Draw()
{
    if (m_control == RACER_ABSENT || m_body == nullptr)
        return false;
    m_body->Draw();
    m_effects.Draw(m_renderList);
    m_spellCard->Draw(m_renderList);
    return true;
}
