#pragma once
// The units acting in one scene: created from a dummy and a geometry object of the scene, cloned
// with the whole object tree under their root, and asked about their neighbours. The manager also
// keeps named custom paths built from pending points and adds node collections to its surface's net.
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Scripting/LuaBinder.h"
#include "Utils/Timer.h"
#include "platform/D3DX9.h"

class CPath;
class CUnit;
class NavigationSurface;
class Object;
class Scene;
class UnitManager;
struct lua_State;

// The process-wide switch under which the manager settles colliding pairs itself; off at start.
// Tests reset it with ResetProcessWide<UnitMovementSwitch>().
struct UnitMovementSwitch {
    bool enabled = false;
};
bool IsUnitMovementEnabled();
void SetUnitMovementEnabled(bool enabled);

// True when a unit of the manager other than `unit` takes a sample along the path within `limit`
// (or the path has no position there); `count` samples.
// Two units the manager predicts to meet, and how far their settling has come.
struct SimpleCollision {
    enum State { kNew = 0, kResolving = 1, kWaiting = 2 };
    CUnit* unitA = nullptr;  // earlier in the manager's vector
    CUnit* unitB = nullptr;
    D3DXVECTOR3 meetingPoint{0.f, 0.f, 0.f};
    int state = kNew;
    float startTime = 0.f;
    float duration = 0.f;
    bool Contains(const CUnit* unit) const { return unitA == unit || unitB == unit; }
};

// Whether the two come within the sum of their radii along their paths in the next 1.5 s, looked
// at every 1/30 s; the meeting point is the midpoint of the first such pair of places.
bool PredictCollision(CUnit* a, CUnit* b, D3DXVECTOR3* meetingPoint, bool nominalSpeeds);
inline bool PredictCollisionNominal(CUnit* a, CUnit* b) { return PredictCollision(a, b, nullptr, true); }

// How often each unit name was passed to the script's AddUnit, across the managers of the states
// still open; never reset but by tests (ResetProcessWide<AddUnitNameCount>()). A name is charged
// to the state that passed it first, and forgotten (given back) when the state closes, or when the
// one unit it named goes.
struct AddUnitNameCount {
    struct Entry {
        int count = 0;
        lua_State* owner = nullptr;  // the state charged, while it is open
        size_t bytes = 0;            // what it was charged
    };
    std::map<std::string, Entry> counts;
};

bool IsPathBlockedByUnits(CPath& path, float limit, const CUnit* unit, const UnitManager* manager, int count);

class UnitManager {
public:
    // The script class "UnitManager". Scripts cannot make one: a host binds its manager with
    // BindUnitManager, and the script object never frees it.
    static constexpr char className[] = "UnitManager";
    static const LuaMethodEntry<UnitManager> methods[];
    static UnitManager* LuaNew(lua_State*) { return nullptr; }
    static void LuaDelete(UnitManager* manager);
    template <int (*F)(UnitManager&, lua_State*)>
    int Script(lua_State* L) {
        return F(*this, L);
    }

    UnitManager();
    ~UnitManager();
    UnitManager(const UnitManager&) = delete;
    UnitManager& operator=(const UnitManager&) = delete;

    void SetScene(Scene* scene) { m_pScene = scene; }
    Scene* GetScene() const { return m_pScene; }
    void SetSurface(NavigationSurface* surface) { m_pSurface = surface; }
    NavigationSurface* GetSurface() const { return m_pSurface; }

    CUnit* CreateUnit(const std::string& dummyName, const std::string& geomName, const std::string& unitName);
    CUnit* CreateScriptUnit(const std::string& dummyName, const std::string& geomName, const std::string& unitName,
                            const std::string& aiFunction, lua_State* L, size_t recordCharge = 0);
    CUnit* CloneUnit(const std::string& sourceName, const std::string& postfix);
    CUnit* CloneScriptUnit(const std::string& sourceName, const std::string& postfix, const std::string& aiFunction,
                           lua_State* L, size_t recordCharge = 0);
    void CloneUnitHierarchy(const std::string& sourceName, const std::string& postfix);
    void CloneObjectHierarchy(Object* root, const std::string& postfix);

    // The frame step: with the movement switch on, collision pairs are found and settled; then
    // every unit's own update.
    void Update(lua_State* L);
    void DetectCollisions();
    // True when the pair is settled and must go.
    bool ResolveCollisionPair(SimpleCollision& pair);
    void ResolveCollisions();
    bool HasCollisionPair(const CUnit* a, const CUnit* b) const;
    const std::list<std::shared_ptr<SimpleCollision>>& GetCollisionPairs() const { return m_collisionPairs; }
    void DrawCollisionPairs();
    CLocalTimer& GetTimer() { return m_timer; }

    CUnit* FindUnit(const std::string& name) const;
    int GetUnitCount() const { return int(m_units.size()); }
    CUnit* GetUnitByIndex(int index) const;
    void DeleteUnit(const std::string& name);
    // Called by a unit's destructor: the unit leaves the manager and every other unit's lists, and
    // a name AddUnit counted once, for it, is forgotten.
    void ForgetUnit(CUnit* unit);

    bool IsPlaceTaken(const D3DXVECTOR3& point, const CUnit* unit) const;
    bool IsUnitOverlapping(const CUnit* unit) const;
    CUnit* FindNearestUnit(const CUnit* unit) const;
    D3DXVECTOR3 GetRandomCollectionPosition(const std::string& collection) const;

    void SetUsageFrustumCulling(bool on);
    void SetBoundingBoxScale(float scale);
    void SetOutputDebugInfo(bool on);
    bool GetOutputDebugInfo() const { return m_outputDebugInfo; }
    void SetCloneUnitMeshes(bool on) { m_cloneUnitMeshes = on; }
    bool GetCloneUnitMeshes() const { return m_cloneUnitMeshes; }

    // The script object of the manager; no reference (-1) unless a host sets one.
    void SetScriptReference(lua_State* L, int ref) {
        m_pScriptState = L;
        m_scriptRef = ref;
    }
    int GetScriptReference() const { return m_scriptRef; }
    lua_State* GetScriptState() const { return m_pScriptState; }

    // Custom paths.
    void AddCustomPathPoint(const D3DXVECTOR3& point) { m_pendingPathPoints.push_back(point); }
    void ReversePathPoints();
    const std::vector<D3DXVECTOR3>& GetPendingPathPoints() const { return m_pendingPathPoints; }
    void ClearPendingPathPoints() { m_pendingPathPoints.clear(); }
    // The work of building a path of that type from the pending points and of sampling it, in
    // instructions' worth (see LuaLimits::ChargeWorkAhead).
    uint64_t CustomPathWork(const std::string& type) const;
    // What the manager keeps for its script: the pending points and the custom paths.
    size_t KeptBytes() const;
    // Charges the change to `bytes` to the state's memory bound; false, with nothing changed,
    // when the growth passes it.
    bool ChargeKept(lua_State* L, size_t bytes);
    size_t GetKeptCharge() const { return m_keptCharge; }
    void BuildCustomPath(const std::string& name, const std::string& type);
    void RebuildCustomPath(const std::string& name, const std::string& type);
    void BuildCustomPathPoints(const std::string& name, bool rebuild);
    void BuildCustomPathPolyline(const std::string& name, bool rebuild);
    void BuildCustomPathPointsSurface(const std::string& name, bool rebuild);
    void BuildCustomPathFilletRect(const std::string& name, bool rebuild);
    void SetPathLoop(const std::string& name, bool loop);
    CPath* GetCustomPath(const std::string& name) const;
    float GetCustomPathLength(const std::string& name) const;
    void ClearCustomPaths();
    void DrawCustomPaths();
    void DrawCustomPathsIfDebug();

    // Node collections of the surface's net.
    void AddNodesToCollectionByPosition(const std::string& collection, const D3DXVECTOR3& point, float radius);
    void AddNodesToCollectionByBoundingBox(const std::string& collection, const std::string& objectName);

private:
    using PathBuild = bool (*)(CPath* path, const std::vector<D3DXVECTOR3>& points);
    bool CheckCloneArguments(const std::string& sourceName, const std::string& postfix, const char* function) const;
    void Register(CUnit* unit);
    // The new unit's dummy when its names are usable (each fault logged), else null.
    Object* FindNewUnitDummy(const std::string& dummyName, const std::string& geomName,
                             const std::string& unitName);
    void SetUp(CUnit* unit, Object* dummy, const std::string& geomName, const std::string& unitName);
    bool BuildPathFrom(const std::string& name, bool rebuild, const std::vector<D3DXVECTOR3>& points,
                       PathBuild build, const char* failure);
    bool CheckPathBuild(const std::string& name, const char* function, bool refuseTaken);
    bool BuildByType(const std::string& name, const std::string& type, bool rebuild);

    std::vector<CUnit*> m_units;  // sorted by id
    Scene* m_pScene = nullptr;
    NavigationSurface* m_pSurface = nullptr;
    int m_nextUnitId = 1;
    lua_State* m_pScriptState = nullptr;
    int m_scriptRef = -1;
    CLocalTimer m_timer;
    std::map<std::string, CPath*> m_customPaths;
    std::vector<D3DXVECTOR3> m_pendingPathPoints;
    size_t m_keptCharge = 0;  // charged to the script state's memory bound (ChargeKept)
    bool m_outputDebugInfo = false;
    bool m_cloneUnitMeshes = true;
    std::list<std::shared_ptr<SimpleCollision>> m_collisionPairs;
};

// The host's side of unit scripting: registers "Unit" and "UnitManager" in the state, stores the
// manager's script object as the global `global` and makes it the manager's script reference, so
// every unit's coroutine step resumes through it. Either the state or the manager may go first.
void BindUnitManager(lua_State* L, UnitManager* manager, const char* global);
// The main thread of a state BindUnitManager bound, also from its coroutines; null for another state.
lua_State* UnitNamesOwner(lua_State* L);
