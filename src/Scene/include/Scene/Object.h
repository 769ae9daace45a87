#pragma once
// The base of everything that lives in a scene: name, place in the parent/child tree, local and
// world matrices, key-frame animation of the local matrix on its own timer, per-frame
// modifiers, billboard modes, free-form JSON properties and a debug display.
// Objects own neither their children nor their modifiers. Render thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Utils/Timer.h"
#include "platform/D3DX9.h"

class ObjectModifier;
namespace ScenePack {
class ObjectProperties;
}

// Called when the animation time reaches or crosses the event's time.
using AnimationEventCallback = std::function<void(int value, class Object* object, float animationTime)>;

struct AnimationEvent {
    float time = 0;  // seconds on the animation time line
    AnimationEventCallback callback;
    int32_t value = 0;
};

// One key of Object::GetInitialMatrix.
struct ObjectInitialKey {
    float time = 0;
    D3DXMATRIX matrix;
};

// The camera that billboards turn to, handed over by the scene once a frame.
struct BillboardCamera {
    D3DXMATRIX world;        // the camera's world matrix (position in the fourth row)
    D3DXMATRIX view;         // its view matrix (second column: its up direction)
    D3DXVECTOR3 up;          // its up vector
};
// The scene sets the current camera at the start of each frame; null: billboards stay as they are.
void SetBillboardCamera(const BillboardCamera* camera);
const BillboardCamera* GetBillboardCamera();

class Object {
public:
    // Object kinds of GetType.
    enum { TypeGeometry = 0, TypeLight = 1, TypeCamera = 2, TypeObject = 3 };
    // Pack objects step their animation at 30 frames a second.
    static constexpr float kPackFrameTime = 1.0f / 30.0f;
    // Slot tables longer than this mean a broken key list, not an animation.
    static constexpr uint32_t kMaxAnimationSlots = 1u << 20;

    explicit Object(const std::string& name);
    // From a pack: not linked yet (the loader links by parent name).
    explicit Object(const ScenePack::ObjectProperties& properties);
    // A copy named `name`, linked under the source's parent, without children or modifiers.
    Object(const Object& source, const std::string& name);
    Object& operator=(const Object& other);
    virtual ~Object();

    // Matrices are 16-byte aligned, so objects are too.
    static void* operator new(std::size_t size) { return ::operator new(size, std::align_val_t(16)); }
    static void operator delete(void* p) { ::operator delete(p, std::align_val_t(16)); }

    virtual int GetType() { return TypeObject; }
    virtual bool IsGeometry() { return false; }
    virtual bool HasAlphaMap() { return false; }
    // Extension points nothing overrides yet.
    virtual void Hook3(void*) {}
    virtual void Hook4(void*) {}
    virtual void Hook5(void*) {}
    virtual void UpdateTransform(const D3DXMATRIX& parentWorld);
    virtual void UpdateAnimation() {}
    virtual bool IsVisible() { return true; }
    virtual const D3DXVECTOR3* GetWorldPosition();
    virtual const D3DXVECTOR3* GetLocalPosition();
    // Unfreezes this object and its whole subtree.
    virtual void ClearStaticFlag();
    // Unfreezes this object alone.
    virtual void ClearOwnStaticFlag() { m_bStatic = false; }
    virtual bool SetShowDebugInfo(bool show);
    virtual bool GetShowDebugInfo() { return m_bShowDebugInfo; }

    // Hierarchy. Link refuses (and logs) a child that would make a cycle.
    bool Link(Object* child);
    void Unlink(Object* child);
    void ForEachDescendant(const std::function<void(Object*)>& function);
    const std::vector<Object*>& GetChildren() const { return m_children; }
    bool HasChildren() const { return m_bHasChildren; }
    int GetChildCount() const { return int(m_children.size()); }
    Object* GetParent() const { return m_pParent; }
    const std::string& GetParentName() const { return m_parentName; }
    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetName() const { return m_name; }

    // Transform.
    void SetMatrix(const D3DXMATRIX& matrix);
    const D3DXMATRIX& GetMatrix() const { return m_matLocal; }
    const D3DXMATRIX& GetWorldMatrix() const { return m_matWorld; }
    void SetWorldMatrix(const D3DXMATRIX& matrix) { m_matWorld = matrix; }
    void SetLocalPosition(float x, float y, float z);
    void SetStatic(bool isStatic) { m_bStatic = isStatic; }
    bool IsStatic() const { return m_bStatic; }
    float GetDistanceTo(float x, float y, float z) const;
    float GetLocalDistanceTo(float x, float y, float z) const;

    // Billboards.
    void SetBillboard(bool billboard) { m_bBillboard = billboard; }
    bool IsBillboard() const { return m_bBillboard; }
    void SetBillboardZAxis(bool zAxis) { m_bBillboardZAxis = zAxis; }
    bool IsBillboardZAxis() const { return m_bBillboardZAxis; }
    void SetBillboardCameraRoll(bool roll) { m_bBillboardCameraRoll = roll; }
    bool IsBillboardCameraRoll() const { return m_bBillboardCameraRoll; }
    void SetSphericalBillboard() { m_bBillboardZAxis = false; }

    // Modifiers.
    void AddModifier(ObjectModifier* modifier) { m_modifiers.push_back(modifier); }
    // Safe from inside a modifier's Apply: joins the list after the current ones ran.
    void AddPendingModifier(ObjectModifier* modifier) { m_pendingModifiers.push_back(modifier); }
    void RemoveModifier(ObjectModifier* modifier);
    int GetModifierCount() const { return int(m_modifiers.size()); }
    ObjectModifier* GetModifier(int index) const;
    ObjectModifier* FindModifier(const std::string& name, int ordinal) const;

    // Key-frame animation; times in milliseconds unless named otherwise.
    void StartAnimation(uint32_t startMs, uint32_t endMs, float speed, int32_t loopCount, bool recursive, bool rewind,
                        uint32_t offsetMs);
    void StartAnimationBlended(uint32_t startMs, uint32_t endMs, float speed, float blendSeconds, int32_t loopCount,
                               bool recursive, bool rewind, uint32_t offsetMs);
    void StopAnimation(bool recursive, bool resetToFirstKey);
    void SetAnimationSpeed(float speed);
    float GetAnimationSpeed() { return float(m_anim.timer.GetSpeed()); }
    bool IsAnimationStarted(bool recursive) const;
    void SetStartAnimationFromParent(bool fromParent, bool recursive);
    uint32_t GetAnimationTime();
    float GetAnimationProgress();
    // Overwritten by every call.
    const ObjectInitialKey* GetInitialMatrix() const;
    bool HasAnimation() const { return GetKeyCount() > 1; }
    int GetKeyCount() const { return int(m_pKeyMatrices->size()); }
    const std::vector<float>& GetKeyTimes() const { return *m_pKeyTimes; }
    const std::vector<D3DXMATRIX>& GetKeyMatrices() const { return *m_pKeyMatrices; }
    void AddKey(uint32_t timeMs, const D3DXMATRIX& matrix);
    void ClearKeys();
    void SetReversed(bool reversed);
    bool IsReversed() const { return m_bReversed; }
    void MakeAnimationUnique();
    void AddAnimationEvent(float timeSeconds, AnimationEventCallback callback, int32_t value);
    void ClearAnimationEvents() { m_events.clear(); }
    float GetFrameTime() const { return m_frameTime; }
    float GetSlotStep() const { return m_slotStep; }
    const std::vector<int32_t>& GetSlotTable() const { return m_slotTable; }
    uint32_t GetAnimTimeStart() const { return m_animTimeStart; }
    uint32_t GetAnimTimeEnd() const { return m_animTimeEnd; }
    void SetAnimTimeEnd(uint32_t endMs) { m_animTimeEnd = endMs; }
    // The first step of UpdateTransform: may rewrite the local matrix.
    void EvaluateAnimation();

    // JSON user properties: null unless the pack gave valid metadata.
    const nlohmann::json& GetUserProperties() const { return *m_pUserProperties; }
    nlohmann::json& GetUserProperties() { return *m_pUserProperties; }

    // Per frame.
    void Update();
    void DrawDebugInfo();
    void DumpTree(const std::string& indent);

protected:
    alignas(16) D3DXMATRIX m_matLocal;
    alignas(16) D3DXMATRIX m_matWorld;

private:
    struct AnimationState {
        alignas(16) D3DXMATRIX blendFrom;
        bool started = false;
        int32_t loopCount = 0;
        float windowDuration = 0;
        float windowStart = 0;
        bool rewindAtEnd = false;
        float lastTimerValue = 0;
        CLocalTimer timer;
        bool startFromParent = true;
        bool blending = false;
        float blendDuration = 0;
        AnimationState();
    };

    void BuildKeysFromPack(const ScenePack::ObjectProperties& properties);
    void ReadMetadata(const std::string& text);
    // True when linking child under this object would make the child its own ancestor.
    bool WouldMakeCycle(const Object* child) const;
    // Calls visit(object, depth below this one) for every descendant, parents first.
    template <class Visit>
    void WalkSubtree(Visit visit);
    void UpdateOwn();
    float AnimationOffset(float t);
    void FireEvents(float a);
    size_t SlotIndex(float a) const;
    void ApplyKeys(float a);
    void ApplyBillboard();

    AnimationState m_anim;
    std::vector<Object*> m_children;
    bool m_bStatic = false;
    std::string m_name;
    std::vector<ObjectModifier*> m_modifiers;
    std::vector<ObjectModifier*> m_pendingModifiers;
    Object* m_pParent = nullptr;
    // The parent whose child list holds this object (m_pParent outlives an Unlink).
    Object* m_pLinkedTo = nullptr;
    std::string m_parentName;
    uint32_t m_animTimeStart = 0;
    uint32_t m_animTimeEnd = 0;
    std::shared_ptr<std::vector<D3DXMATRIX>> m_pKeyMatrices;
    std::shared_ptr<std::vector<float>> m_pKeyTimes;
    float m_slotStep = 0;
    std::vector<int32_t> m_slotTable;
    bool m_bHasChildren = false;
    bool m_bBillboard = false;
    bool m_bBillboardZAxis = false;
    bool m_bBillboardCameraRoll = false;
    float m_frameTime = 0;
    float m_lastAnimationTime = 0;
    std::vector<AnimationEvent> m_events;
    bool m_bReversed = false;
    bool m_bShowDebugInfo = false;
    std::unique_ptr<nlohmann::json> m_pUserProperties;
    mutable ObjectInitialKey m_initialKey;
};

// Element by element: a * t + b * (1 - t).
D3DXMATRIX BlendMatrices(const D3DXMATRIX& a, const D3DXMATRIX& b, float t);
class CLog;
// Four lines "%f %f %f %f\n", one per row.
void DumpMatrix(CLog* log, const D3DXMATRIX& matrix);
// (1 - t) * a + t * b: the value at t = 1 is the second argument.
inline float Lerp(float t, float b, float a) { return (1 - t) * a + t * b; }
inline float Sign(float x) { return x < 0 ? -1.0f : 1.0f; }
// The unsigned angle between two vectors.
float AngleBetween(const D3DXVECTOR3& u, const D3DXVECTOR3& v);
