// The title (scene 1): on the first entry after boot the maker logo on a
// white screen, then the opening film (unless it is switched off), then the
// main menu: the background, the logo, the version, three drifting strips,
// seven items and now and then a racer flying across. Choosing an item sets
// the game mode and changes the scene. Every later entry goes straight to
// the menu.
#pragma once

#include "engine/core/List.h"
#include "game/base/Scene.h"
#include "game/scenes/MenuPictures.h"

#include <cstdint>
#include <memory>

class CCamera;
class CImageSprite;
class CInputManager;
class CMovie;
class CRacer;
class CSoundHandle;
class CTexture;

enum TitleItem : std::uint32_t {
    TITLE_ARCADE = 0,
    TITLE_LOCAL_VERSUS = 1,
    TITLE_ONLINE = 2,
    TITLE_CHALLENGE = 3,
    TITLE_RECORDS = 4,
    TITLE_OPTIONS = 5,
    TITLE_QUIT = 6,
};

// Scene-set images and sounds the title uses.
constexpr int kTitleBackImage = 0;
constexpr int kTitleAtlasImage = 1;
constexpr int kTitleBgmSound = 0;
constexpr int kFirstTitleVoice = 49;
constexpr int kRandomTitleVoices = 6;
constexpr int kMakerVoice = 55;
inline constexpr char kOpeningMoviePath[] = "Movie\\OP.mpg";
inline constexpr char kVersionText[] = "Ver.1.01";

class CTitleScene : public CScene {
public:
    static constexpr std::uint32_t kItems = 7;
    static constexpr float kLogoStep = 0.02f;
    static constexpr float kLogoHoldTime = 3.0f;

    CTitleScene();
    ~CTitleScene() override;

    int GetSceneId() const override { return SCENE_TITLE; }
    // Clones the pictures and the music; with the film switched on also
    // opens it and makes its texture. 0 when the film or its texture fails
    // (the title then takes the film-less road) or a picture is missing.
    int Load(void* unused, CList<CImageSprite*>* images, CList<CSoundHandle*>* sounds, CCamera* camera);
    // Ends any match, resets the menu's clocks; on later entries starts the
    // title music and a voice.
    int Init(CRacer* racers);
    int Update(CInputManager* input);
    // 0 without its pictures.
    int Draw();
    int Release();

    std::uint32_t GetCursor() const { return m_cursor; }
    float GetPulse() const { return m_pulse; }
    float GetScroll() const { return m_scroll; }
    float GetLogoAlpha() const { return m_logoAlpha; }
    bool InLogoPhase() const { return m_logoPhase != 0; }
    float GetLogoHold() const { return m_logoHold; }
    float GetFlyerTimer() const { return m_flyerTimer; }
    CRacer* GetFlyer() const { return m_flyer.get(); }
    bool IsMoviePlaying() const { return m_moviePlaying != 0; }
    bool HasMovie() const { return m_movieReady; }
    CImageSprite* GetAtlas() const { return m_pictures.atlas; }

private:
    void UpdateLogo();
    void UpdateMenu(CInputManager* input);
    void UpdateFlyer();
    void StartMenuMusic();
    void StartMovieOrMusic();
    void StopMovie();
    void Choose(std::uint32_t item);
    void DrawMovie();
    void DrawMenu();

    CRacer* m_racerArray = nullptr; // the director's racers
    CMenuPictures m_pictures;
    std::uint32_t m_cursor = 0;
    float m_pulse = 0.0f;
    float m_scroll = 0.0f;
    float m_logoAlpha = 0.0f;
    int m_logoPhase = 1;
    float m_logoHold = 0.0f;
    float m_flyerTimer = 0.0f;
    std::unique_ptr<CRacer> m_flyer;
    std::unique_ptr<CMovie> m_movie;
    std::unique_ptr<CTexture> m_movieTexture;
    int m_moviePlaying = 0;
    // The film opened and its texture made: only then can it play.
    bool m_movieReady = false;
};
