/*
 * Keeps scene objects in a tree and brings their world matrices up to date frame by frame. Update
 * starts at one object and, for each descendant, advances its animation, combines its local matrix
 * with the parent's finished world matrix, then applies its modifiers. The static flag lets an
 * object skip the transform step until a move or an animation start clears it. Link refuses
 * cycles, and the tree walks depend on that to end.
 */
#include "Scene/Object.h"

#include <algorithm>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>

#include "PackMatrix.h"
#include "Scene/ObjectModifier.h"
#include "ScenePack/Scene.pb.h"
#include "Utils/Log.h"
#include "Utils/SqrtTable.h"

namespace {

D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// Only the translation row takes part, so rotation and scale have no effect: a matrix placed at
// (3, 4, 0) measured from the origin passes 9 + 16 + 0 = 25 to TableSqrt.
float TableDistance(const D3DXMATRIX& m, float x, float y, float z) {
    const float dx = m._41 - x, dy = m._42 - y, dz = m._43 - z;
    return TableSqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

Object::AnimationState::AnimationState() : blendFrom(Identity()), timer(1.0f, 0.0, GetGlobalTimer()) {}

// The key vectors and the JSON value exist from the start, though empty, so the other methods can
// dereference them without a null check.
Object::Object(const std::string& name)
    : m_matLocal(Identity()),
      m_matWorld(Identity()),
      m_name(name),
      m_pKeyMatrices(std::make_shared<std::vector<D3DXMATRIX>>()),
      m_pKeyTimes(std::make_shared<std::vector<float>>()),
      m_pUserProperties(std::make_unique<nlohmann::json>()) {}

Object::Object(const ScenePack::ObjectProperties& properties) : Object(properties.name()) {
    m_parentName = properties.parentname();
    m_bBillboardZAxis = true;
    // Only the first three characters count; a name shorter than that does not match.
    if (m_name.compare(0, 3, "bb3") == 0) {
        m_bBillboard = true;
        m_bBillboardCameraRoll = true;
    }
    m_frameTime = kPackFrameTime;
    // The end time must be set before BuildKeysFromPack, which divides it by the slot count to get
    // the slot step.
    m_animTimeStart = uint32_t(properties.animtimestart());
    m_animTimeEnd = uint32_t(properties.animtimeend());
    BuildKeysFromPack(properties);
    if (!m_pKeyMatrices->empty()) m_matLocal = m_pKeyMatrices->front();
    if (properties.has_metadata()) ReadMetadata(properties.metadata());
}

// The JSON value is allocated before the assignment because operator= writes through that pointer.
// The children and modifiers it copies are then dropped, as they belong to the source.
Object::Object(const Object& source, const std::string& name)
    : m_pUserProperties(std::make_unique<nlohmann::json>()) {
    *this = source;
    m_name = name;
    m_children.clear();
    m_bHasChildren = false;
    m_modifiers.clear();
    // The assignment copied the parent pointer but not an entry in that parent's child list; Link
    // adds it. Its Unlink call finds no entry for the new object and changes nothing.
    if (m_pParent) m_pParent->Link(this);
}

// m_pLinkedTo is left out: assignment does not enter this object in the parent's child list, and
// that pointer stands for a real entry there.
Object& Object::operator=(const Object& other) {
    if (this == &other) return *this;
    m_matLocal = other.m_matLocal;
    m_matWorld = other.m_matWorld;
    m_anim = other.m_anim;
    m_children = other.m_children;
    m_bStatic = other.m_bStatic;
    m_name = other.m_name;
    m_modifiers = other.m_modifiers;
    m_pendingModifiers = other.m_pendingModifiers;
    m_pParent = other.m_pParent;
    m_parentName = other.m_parentName;
    m_animTimeStart = other.m_animTimeStart;
    m_animTimeEnd = other.m_animTimeEnd;
    // The keys are shared, not duplicated: AddKey or ClearKeys on either object shows in both
    // until MakeAnimationUnique is called. The user properties below are copied by value.
    m_pKeyMatrices = other.m_pKeyMatrices;
    m_pKeyTimes = other.m_pKeyTimes;
    m_slotStep = other.m_slotStep;
    m_slotTable = other.m_slotTable;
    m_bHasChildren = other.m_bHasChildren;
    m_bBillboard = other.m_bBillboard;
    m_bBillboardZAxis = other.m_bBillboardZAxis;
    m_bBillboardCameraRoll = other.m_bBillboardCameraRoll;
    m_frameTime = other.m_frameTime;
    m_lastAnimationTime = other.m_lastAnimationTime;
    m_events = other.m_events;
    m_bReversed = other.m_bReversed;
    m_bShowDebugInfo = other.m_bShowDebugInfo;
    *m_pUserProperties = *other.m_pUserProperties;
    return *this;
}

Object::~Object() = default;

// Comments inside the JSON count as errors here; on any parse error the properties end up as JSON
// null.
void Object::ReadMetadata(const std::string& text) {
    // Bad metadata costs the object its properties, never the load.
    try {
        *m_pUserProperties = nlohmann::json::parse(text, nullptr, true, false);
    } catch (const nlohmann::json::exception& error) {
        LogMessage(GetMainLog(), "Object %s: metadata is not valid JSON (%s)\n", m_name.c_str(), error.what());
        *m_pUserProperties = nullptr;
    }
}

// Points straight at the matrix's translation row, so the result follows later changes and is
// valid only while the object lives.
const D3DXVECTOR3* Object::GetWorldPosition() { return reinterpret_cast<const D3DXVECTOR3*>(&m_matWorld._41); }
const D3DXVECTOR3* Object::GetLocalPosition() { return reinterpret_cast<const D3DXVECTOR3*>(&m_matLocal._41); }

// Trees are walked with a stack of their own: a pack may chain objects deeper than the thread's
// stack could recurse.
template <class Visit>
void Object::WalkSubtree(Visit visit) {
    // Each entry holds an object and the index of its next child to visit.
    std::vector<std::pair<Object*, size_t>> stack{{this, 0}};
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        if (next >= node->m_children.size()) {
            stack.pop_back();
            continue;
        }
        // The index is advanced before emplace_back, which may reallocate the stack and leave
        // `node` and `next` dangling. The stack size passed to the visitor is the depth: 1 for a
        // direct child, 2 for a grandchild.
        Object* child = node->m_children[next++];
        visit(child, stack.size());
        stack.emplace_back(child, 0);
    }
}

// Descendants' world matrices derive from this one, so a descendant left static would stay at its
// old place.
void Object::ClearStaticFlag() {
    ClearOwnStaticFlag();
    WalkSubtree([](Object* object, size_t) { object->ClearOwnStaticFlag(); });
}

bool Object::SetShowDebugInfo(bool show) {
    m_bShowDebugInfo = show;
    return true;
}

// Walks up from here and down the child's subtree in step, so the shorter of the two walks
// decides: neither a deep parent nor a large child makes building a tree quadratic.
bool Object::WouldMakeCycle(const Object* child) const {
    const Object* up = this;
    const Object* down = child;
    std::vector<std::pair<const Object*, size_t>> path;
    for (;;) {
        // Running out of ancestors proves there is no cycle. When this object is a root, that
        // happens in the second round, however large the child's subtree is.
        if (!up) return false;
        if (up == child) return true;
        up = up->m_pLinkedTo;
        if (down == this) return true;
        path.emplace_back(down, 0);
        down = nullptr;
        // Finds the next object of the subtree depth first, dropping exhausted ones. An empty path
        // means the whole subtree was seen without meeting this object.
        while (!down && !path.empty()) {
            auto& [node, next] = path.back();
            if (next < node->m_children.size()) down = node->m_children[next++];
            else path.pop_back();
        }
        if (!down) return false;
    }
}

bool Object::Link(Object* child) {
    // A cycle would make every walk of the tree endless.
    if (WouldMakeCycle(child)) {
        LogMessage(GetMainLog(), "Object %s cannot be linked under %s: it would become its own ancestor\n",
                   child->m_name.c_str(), m_name.c_str());
        return false;
    }
    // Done after the cycle check, so a refused link leaves the child where it was. Linking to the
    // same parent again moves the child to the end of the list instead of listing it twice.
    if (child->m_pParent) child->m_pParent->Unlink(child);
    m_bHasChildren = true;
    child->m_pParent = this;
    child->m_pLinkedTo = this;
    child->m_parentName = m_name;
    m_children.push_back(child);
    return true;
}

// Clears m_pLinkedTo, which the cycle check climbs, while m_pParent keeps naming the last parent.
// An object that is not in the list is left untouched.
void Object::Unlink(Object* child) {
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end()) return;
    (*it)->m_pLinkedTo = nullptr;
    m_children.erase(it);
    m_bHasChildren = !m_children.empty();
}

void Object::ForEachDescendant(const std::function<void(Object*)>& function) {
    // Each object's children are visited together before any of their own children.
    for (Object* child : m_children) function(child);
    WalkSubtree([&function](Object* object, size_t) {
        for (Object* child : object->m_children) function(child);
    });
}

void Object::SetMatrix(const D3DXMATRIX& matrix) {
    m_matLocal = matrix;
    if (m_bStatic) ClearStaticFlag();
}

void Object::SetLocalPosition(float x, float y, float z) {
    m_matLocal._41 = x;
    m_matLocal._42 = y;
    m_matLocal._43 = z;
    m_bStatic = false;
}

float Object::GetDistanceTo(float x, float y, float z) const { return TableDistance(m_matWorld, x, y, z); }
float Object::GetLocalDistanceTo(float x, float y, float z) const { return TableDistance(m_matLocal, x, y, z); }

void Object::RemoveModifier(ObjectModifier* modifier) {
    const auto it = std::find(m_modifiers.begin(), m_modifiers.end(), modifier);
    if (it != m_modifiers.end()) m_modifiers.erase(it);
}

ObjectModifier* Object::GetModifier(int index) const {
    return index < 0 || index >= GetModifierCount() ? nullptr : m_modifiers[size_t(index)];
}

// The ordinal counts only modifiers of that name, from 0: with 1 the second match is returned. A
// negative ordinal finds nothing.
ObjectModifier* Object::FindModifier(const std::string& name, int ordinal) const {
    for (ObjectModifier* modifier : m_modifiers) {
        if (modifier->GetName() != name) continue;
        if (ordinal == 0) return modifier;
        --ordinal;
    }
    return nullptr;
}

void Object::UpdateOwn() {
    if (m_bShowDebugInfo) DrawDebugInfo();
    // By index, with the size read again each time, because Apply may change the list.
    for (size_t i = 0; i < m_modifiers.size(); ++i) m_modifiers[i]->Apply(this);
    // Pending modifiers join only after the pass, so they are first applied at the next update.
    if (!m_pendingModifiers.empty()) {
        m_modifiers.insert(m_modifiers.end(), m_pendingModifiers.begin(), m_pendingModifiers.end());
        m_pendingModifiers.clear();
    }
}

void Object::Update() {
    // Every frame: the walk's stack keeps its memory from frame to frame (a nested update, from a
    // modifier, starts one of its own).
    struct Step {
        Object* node;
        size_t next;
    };
    thread_local std::vector<Step> spare;
    std::vector<Step> stack;
    stack.swap(spare);
    stack.clear();
    // The starting object gets only its debug drawing and modifiers; its own animation and world
    // matrix stay as they are.
    UpdateOwn();
    stack.push_back({this, 0});
    while (!stack.empty()) {
        Step& top = stack.back();
        Object* node = top.node;
        // By index: a child's update may link new children here.
        if (!node->m_bHasChildren || top.next >= node->m_children.size()) {
            stack.pop_back();
            continue;
        }
        Object* child = node->m_children[top.next++];
        // The order matters: the transform uses the parent's world matrix, which was finished
        // before the parent was pushed, and the modifiers then see this object's new world matrix.
        child->UpdateAnimation();
        child->UpdateTransform(node->m_matWorld);
        child->UpdateOwn();
        stack.push_back({child, 0});
    }
    stack.swap(spare);
}

// A static object returns before its animation is evaluated. The billboard step comes last because
// it turns the finished world matrix.
void Object::UpdateTransform(const D3DXMATRIX& parentWorld) {
    if (m_bStatic) return;
    EvaluateAnimation();
    D3DXMatrixMultiply(&m_matWorld, &m_matLocal, &parentWorld);
    if (m_bBillboard) ApplyBillboard();
}

void Object::DumpTree(const std::string& indent) {
    LogMessage(GetMainLog(), "%s%s\n", indent.c_str(), m_name.c_str());
    WalkSubtree([&indent](Object* object, size_t depth) {
        LogMessage(GetMainLog(), "%s%s%s\n", indent.c_str(), std::string(depth, '\t').c_str(), object->m_name.c_str());
    });
}
