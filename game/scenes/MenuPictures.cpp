#include "game/scenes/MenuPictures.h"

#include "game/app/ImageSprite.h"
#include "game/app/SoundHandle.h"

namespace {

template <class T>
T* At(CList<T*>* list, int index)
{
    return list != nullptr && index >= 0 && static_cast<std::uint32_t>(index) < list->GetCount()
               ? list->GetAt(static_cast<std::uint32_t>(index))
               : nullptr;
}

} // namespace

bool CMenuPictures::Load(CList<CImageSprite*>* images, int backgroundImage, int atlasImage,
                         CList<CSoundHandle*>* sounds, int musicSound)
{
    Release();
    CImageSprite* back = At(images, backgroundImage);
    CImageSprite* pictures = At(images, atlasImage);
    if (back == nullptr || pictures == nullptr)
        return false;
    background = back->Clone();
    atlas = pictures->Clone();
    if (CSoundHandle* sound = At(sounds, musicSound))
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
