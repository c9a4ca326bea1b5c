// What a menu screen holds of the scene set: its background, its picture
// atlas and its music, each its own clone, freed together.
#pragma once

#include "engine/core/List.h"
#include "game/scenes/SceneLayout.h"

class CImageSprite;
class CSoundHandle;

class CMenuPictures {
public:
    CMenuPictures() = default;
    ~CMenuPictures() { Release(); }
    CMenuPictures(const CMenuPictures&) = delete;
    CMenuPictures& operator=(const CMenuPictures&) = delete;

    // Clones the two images and the sound; false, and nothing kept, when an
    // image is missing (a missing sound leaves the screen silent).
    bool Load(CList<CImageSprite*>* images, int backgroundImage, int atlasImage, CList<CSoundHandle*>* sounds,
              int musicSound);
    void Release();
    bool IsLoaded() const { return background != nullptr && atlas != nullptr; }

    CImageSprite* background = nullptr;
    CImageSprite* atlas = nullptr;
    CSoundHandle* music = nullptr;
};
