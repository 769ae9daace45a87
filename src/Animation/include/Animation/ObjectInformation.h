#pragma once
// The side of a scene object through which the object-information overlay lists, picks,
// selects and describes it. Every geometry object of the scene model derives from it (and
// implements the pure operations); its constructor registers it with the overlay and its
// destructor unregisters it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/D3DX9.h"

class Object;

// What the overlay prints of a selected geometry object (filled by CObjectInformation::Describe).
struct CObjectInfoMesh {
    unsigned faces = 0;
    unsigned vertices = 0;
    DWORD fvf = 0;
    bool hasBones = false;
    bool hasMaterial = false;
    std::string materialName;
    std::string effectName;
    unsigned filledMaps = 0;  // bit i: map slot of type i (0 to 10) is in use
    bool needsTangents = false;
    D3DCOLORVALUE diffuse = {}, ambient = {}, specular = {};
    bool hasMetadata = false;
    std::string metadataJson;  // the material's metadata written as JSON
};

struct CObjectInfoDescription {
    std::string name;
    D3DXVECTOR3 position = D3DXVECTOR3(0.f, 0.f, 0.f);
    // The key-frame animation: running flag, its timer's time, length and start (seconds).
    bool animationRunning = false;
    double animationTime = 0.0;
    double animationLength = 0.0;
    double animationStart = 0.0;
    bool hasParent = false;
    std::string parentName;
    bool visible = true;
    std::vector<CObjectInfoMesh> meshes;
};

class CObjectInformation {
public:
    CObjectInformation();
    virtual ~CObjectInformation();
    CObjectInformation(const CObjectInformation&) = delete;
    CObjectInformation& operator=(const CObjectInformation&) = delete;

    virtual std::string GetName() = 0;
    virtual unsigned GetVertexCount() = 0;
    virtual unsigned GetFaceCount() = 0;
    virtual const float* GetWorldPosition() = 0;
    // True when the ray through the screen point hits the object; the distance of the hit.
    virtual bool PickAtScreenPoint(int x, int y, float* distance) = 0;
    virtual bool IsVisible() = 0;

    // Selection support; a geometry object overrides all five. Others cannot be selected.
    virtual bool IsGeomObject() { return false; }
    // The debug-display flags (the low six bits draw the object's debug geometry).
    virtual DWORD GetDebugFlags() { return 0; }
    virtual void SetDebugFlags(DWORD) {}
    // Sets the visible flag, and with children that of every geometry descendant.
    virtual void SetVisible(bool, bool) {}
    virtual void Describe(CObjectInfoDescription*) {}
    // The scene object this is the information side of; null for anything else.
    virtual Object* GetSceneObject() { return nullptr; }

    bool IsPickable() const { return m_pickable; }
    void SetPickable(bool pickable) { m_pickable = pickable; }

private:
    friend class ObjectInfoOverlay;
    bool m_pickable = true;
    uint64_t m_overlayKey = 0;  // the overlay's key for this object: its place in the overlay's order
};
