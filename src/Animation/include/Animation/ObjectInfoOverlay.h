#pragma once
// The process-wide object-information overlay: the list of every registered object, picking by
// screen point (stepping through the objects under one point from near to far), the selection
// with its debug display and visibility toggle, and the selection's description as debug text.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/D3DX9.h"

class CObjectInformation;
struct CObjectInfoDescription;
class IViewCamera;
class Object;
class PackedFont;
class TextBatch;

class ObjectInfoOverlay {
public:
    static constexpr DWORD kDebugBits = 0x3f;
    // The font comes from "NewFont.fnt" in the current folder (a development display: a missing
    // file leaves the font empty) and the text batch draws with it.
    static constexpr const char* kFontFile = "NewFont.fnt";

    ObjectInfoOverlay();
    ~ObjectInfoOverlay();
    ObjectInfoOverlay(const ObjectInfoOverlay&) = delete;
    ObjectInfoOverlay& operator=(const ObjectInfoOverlay&) = delete;

    void AddObject(CObjectInformation* object);
    // Removes the first occurrence, keeping the order of the others.
    void RemoveObject(CObjectInformation* object);
    CObjectInformation* GetSelected() const { return m_pSelected; }
    // The selection as a scene object (null without one): the free-flying camera orbits it.
    Object* GetSelectedObject() const { return m_pSelectedObject; }
    // Clears the debug bits of the previous selection and sets those of the new one (may be null).
    void SetSelected(CObjectInformation* object);
    // Null keeps the previous camera.
    void SetCamera(IViewCamera* camera);
    IViewCamera* GetCamera() const { return m_pCamera; }
    // Kind 0 picks at (x, y), kind 1 toggles the selection's visibility; others do nothing.
    void OnInput(int32_t kind, int32_t x, int32_t y);
    // Prints the selection's description into the debug overlay.
    void Draw();
    // The lines Draw prints for a description.
    static std::vector<std::string> Describe(const CObjectInfoDescription& description, IViewCamera* camera);

    // In the order they were added.
    std::vector<CObjectInformation*> GetObjects() const;
    // A count kept for the overlay's drawing; 0 when the overlay is made.
    int32_t GetCounter() const { return m_counter; }
    void SetCounter(int32_t counter) { m_counter = counter; }
    int32_t GetCycleIndex() const { return m_cycleIndex; }
    // Reads the font file again (a developer may have copied it in since) for the text batch.
    void ReloadFont();
    PackedFont& GetFont() const { return *m_pFont; }
    TextBatch& GetTextBatch() const { return *m_pTextBatch; }

private:
    void Pick(int32_t x, int32_t y);

    std::unique_ptr<PackedFont> m_pFont;
    std::unique_ptr<TextBatch> m_pTextBatch;
    int32_t m_counter = 0;
    IViewCamera* m_pCamera = nullptr;
    // Keyed by the order they were added, so a scene's objects leave in logarithmic time each.
    std::map<uint64_t, CObjectInformation*> m_objects;
    uint64_t m_nextKey = 0;
    int32_t m_cycleIndex = -1;
    D3DXMATRIX m_cameraView = {};
    D3DXMATRIX m_cameraProjection = {};
    int32_t m_lastPickX = 0;
    int32_t m_lastPickY = 0;
    CObjectInformation* m_pSelected = nullptr;
    Object* m_pSelectedObject = nullptr;
};

// The one overlay of the process, created on first use.
ObjectInfoOverlay* GetObjectInfoOverlay();
