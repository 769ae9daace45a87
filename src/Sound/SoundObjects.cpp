// The process-wide list of sounds and what is done to all of them at once.
#include "Sound/SoundObject.h"
#include "Utils/ProcessWide.h"

CSoundObjects& GetSoundObjects() { return ProcessWide<CSoundObjects>::Get(); }

void UpdateAllSounds() {
    // By index: an update may not add sounds, but the list must not be held by iterator.
    auto& list = g_SoundObjects();
    for (size_t i = 0; i < list.size(); ++i) list[i]->Update();
}

void UpdateAllSoundPositions(float scale) {
    GetSoundObjects().m_fPositionScale = scale;
    auto& list = g_SoundObjects();
    for (size_t i = 0; i < list.size(); ++i) list[i]->UpdatePosition();
}

SoundObject* FindSoundObject(Object* object) {
    for (SoundObject* sound : g_SoundObjects())
        if (sound->GetAttachedObject() == object) return sound;
    return nullptr;
}
