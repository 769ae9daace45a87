/*
 * Keeps a registry of scene objects, lets the user pick one on screen and prints its description
 * as debug lines. OnInput routes an event to Pick or to a visibility toggle, Pick passes its
 * choice to SetSelected, and Draw describes the selected object anew on each call. Registered
 * objects are not owned; they are entered by AddObject and must be taken out by RemoveObject
 * before they die.
 */
#include "Animation/ObjectInfoOverlay.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "Animation/ObjectInformation.h"
#include "Animation/ViewCamera.h"
#include "DebugDraw.h"
#include "Engine/PackedFont.h"
#include "Engine/TextBatch.h"
#include "Utils/ProcessWide.h"

ObjectInfoOverlay* GetObjectInfoOverlay() { return &ProcessWide<ObjectInfoOverlay>::Get(); }

ObjectInfoOverlay::ObjectInfoOverlay() : m_pFont(std::make_unique<PackedFont>()), m_pTextBatch(std::make_unique<TextBatch>()) {
    m_pFont->LoadFromFile(kFontFile);
    m_pTextBatch->SetFont(m_pFont.get());
}

ObjectInfoOverlay::~ObjectInfoOverlay() = default;

void ObjectInfoOverlay::ReloadFont() {
    auto font = std::make_unique<PackedFont>();
    font->LoadFromFile(kFontFile);
    // The batch is switched to the new font before the old one is freed by the move below, so it
    // is not left pointing at a deleted font.
    m_pTextBatch->SetFont(font.get());
    m_pFont = std::move(font);
}

void ObjectInfoOverlay::AddObject(CObjectInformation* object) {
    object->m_overlayKey = m_nextKey++;
    m_objects.emplace(object->m_overlayKey, object);
}

void ObjectInfoOverlay::RemoveObject(CObjectInformation* object) {
    const auto it = m_objects.find(object->m_overlayKey);
    // The pointer is compared as well as the key, so an object cannot erase another's entry.
    if (it != m_objects.end() && it->second == object) m_objects.erase(it);
}

std::vector<CObjectInformation*> ObjectInfoOverlay::GetObjects() const {
    std::vector<CObjectInformation*> objects;
    objects.reserve(m_objects.size());
    for (const auto& [key, object] : m_objects) objects.push_back(object);
    return objects;
}

void ObjectInfoOverlay::SetSelected(CObjectInformation* object) {
    // The old selection loses its debug bits before the new one gains them; selecting the same
    // object again therefore leaves them set.
    if (m_pSelected) m_pSelected->SetDebugFlags(m_pSelected->GetDebugFlags() & ~kDebugBits);
    m_pSelected = object;
    m_pSelectedObject = object ? object->GetSceneObject() : nullptr;
    if (m_pSelected) m_pSelected->SetDebugFlags(m_pSelected->GetDebugFlags() | kDebugBits);
}

// A null camera is ignored and the previous one stays. The matrices are copies taken at this
// moment.
void ObjectInfoOverlay::SetCamera(IViewCamera* camera) {
    if (!camera) return;
    m_pCamera = camera;
    m_cameraView = camera->GetViewMatrix();
    m_cameraProjection = camera->GetProjectionMatrix();
}

void ObjectInfoOverlay::OnInput(int32_t kind, int32_t x, int32_t y) {
    if (kind == 0) {
        Pick(x, y);
    } else if (kind == 1 && m_pSelected) {
        m_pSelected->SetVisible(!m_pSelected->IsVisible(), true);
    }
}

// Repeated clicks at one point step through the objects under it. With geometry objects at
// distances 5 and 9, the clicks select the first, the second, then the first again.
void ObjectInfoOverlay::Pick(int32_t x, int32_t y) {
    if (x != m_lastPickX || y != m_lastPickY) m_cycleIndex = -1;
    // Nearest first; equal distances keep list order.
    std::multimap<float, int32_t> hits;
    const std::vector<CObjectInformation*> objects = GetObjects();
    for (size_t i = 0; i < objects.size(); ++i) {
        CObjectInformation* object = objects[i];
        float distance = 0.f;
        if (object->IsPickable() && object->PickAtScreenPoint(x, y, &distance) && distance > 0.f)
            hits.emplace(distance, int32_t(i));
    }
    if (hits.empty()) return;
    // If the object chosen last is not among the hits, the nearest one is taken.
    auto chosen = hits.begin();
    for (auto it = hits.begin(); it != hits.end(); ++it) {
        if (it->second != m_cycleIndex) continue;
        auto next = std::next(it);
        chosen = next != hits.end() ? next : hits.begin();
        break;
    }
    m_cycleIndex = chosen->second;
    CObjectInformation* object = objects[size_t(chosen->second)];
    // Choosing the selected object again deselects it, as happens on a second click where it is
    // the sole hit.
    if (m_pSelected && object == m_pSelected) {
        SetSelected(nullptr);
        return;
    }
    SetSelected(object->IsGeomObject() ? object : nullptr);
    m_lastPickX = x;
    m_lastPickY = y;
}

void ObjectInfoOverlay::Draw() {
    if (!m_pSelected || !m_pSelected->IsGeomObject()) return;
    CObjectInfoDescription description;
    m_pSelected->Describe(&description);
    for (const std::string& line : Describe(description, m_pCamera)) DebugPrintLine(line);
}
