/*
 * Clones a background, an atlas and an optional sound out of lists it does not own, and deletes
 * the clones on the next load or release.
 */
#include "game/scenes/MenuPictures.h"

#include "game/base/ImageSprite.h"
#include "game/base/SoundHandle.h"

bool CMenuPictures::Load(CList<CImageSprite*>* images, int backgroundImage, int atlasImage,
                         CList<CSoundHandle*>* sounds, int musicSound)
{
    Release();
    CImageSprite* back = scenelayout::ListAt(images, backgroundImage);
    CImageSprite* pictures = scenelayout::ListAt(images, atlasImage);
    // Both images are checked before the first clone, so a failed load leaves all three pointers
    // null.
    if (back == nullptr || pictures == nullptr)
        return false;
    background = back->Clone();
    atlas = pictures->Clone();
    if (CSoundHandle* sound = scenelayout::ListAt(sounds, musicSound))
        music = sound->Clone();
    return true;
}

void CMenuPictures::Release()
{
    delete background;
    background = nullptr;
    delete atlas;
    atlas = nullptr;
    delete music;
    music = nullptr;
}
