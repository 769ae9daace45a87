// The manager's frame step and its collision pairs: units predicted to meet are paired, and each
// pair is settled by slowing, stopping or detouring one of the two until the danger is over.
#include <lua.hpp>

#include <algorithm>
#include <cmath>

#include "Animation/NavigationSurface.h"
#include "Animation/Path.h"
#include "Animation/RegularNet.h"
#include "Engine/DebugInfo.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "Utils/Log.h"

namespace {

// A prediction covers 1.5 seconds in steps of a thirtieth, or about 45 samples along each path.
constexpr float kLookAhead = 1.5f;
constexpr float kLookStep = 1.0f / 30.0f;
constexpr float kCrossingMin = 0.3490659f;  // 20 degrees
constexpr float kCrossingMax = 2.617994f;   // 150 degrees
const D3DXVECTOR3 kUp(0.0f, 0.0f, 1.0f);

// A held unit counts with the speed it had before, so a prediction can ask what would happen if it
// were let go.
float NominalSpeed(const CUnit* unit) { return unit->held ? unit->savedSpeed : unit->speed; }

// The two cross products remove the vertical part: (1, 0, 1) gives (0, -1, 0) and then (1, 0, 0).
// A vertical direction ends as a zero vector.
D3DXVECTOR3 HorizontalHeading(const D3DXVECTOR3& direction) {
    D3DXVECTOR3 across, heading;
    D3DXVec3Cross(&across, &direction, &kUp);
    D3DXVec3Cross(&heading, &kUp, &across);
    D3DXVec3Normalize(&heading, &heading);
    return heading;
}

// Uses the straight distance and not the path: 6 units away at speed 2 gives 3 seconds. With speed
// 0 and some distance left the result is infinite, so a standing unit counts as the later one.
float ArrivalTime(const D3DXVECTOR3& meetingPoint, const CUnit* unit) {
    const D3DXVECTOR3 d = meetingPoint - unit->position;
    return D3DXVec3Length(&d) / unit->speed;
}

}  // namespace

// Walks both paths in equal time steps and reports the first sample where the units' circles
// overlap, with the midpoint as meeting place. Units further apart than twenty times their joint
// radius are dismissed at once: with radii of 1 each, beyond 40. If either path has no position at
// a sample, no collision is predicted. The first sample is the present, so units that already
// overlap are found too.
bool PredictCollision(CUnit* a, CUnit* b, D3DXVECTOR3* meetingPoint, bool nominalSpeeds) {
    const float r = a->radius + b->radius;
    const D3DXVECTOR3 apart = a->position - b->position;
    if (D3DXVec3Length(&apart) > 20.0f * r) return false;
    float sA = a->pathDistance, sB = b->pathDistance, t = 0.0f;
    const float vA = nominalSpeeds ? NominalSpeed(a) : a->speed, vB = nominalSpeeds ? NominalSpeed(b) : b->speed;
    do {
        // GetPosition receives these copies by pointer, so the running distances stay as the loop
        // set them.
        float lookA = sA, lookB = sB;
        D3DXVECTOR3 pA = a->position, pB = b->position;
        if (!a->path.GetPosition(&lookA, &pA) || !b->path.GetPosition(&lookB, &pB)) return false;
        const D3DXVECTOR3 d = pA - pB;
        if (r * r > D3DXVec3LengthSq(&d)) {
            if (meetingPoint) *meetingPoint = (pA + pB) * 0.5f;
            return true;
        }
        sA += vA * kLookStep;
        sB += vB * kLookStep;
        t += kLookStep;
    } while (t < kLookAhead);
    return false;
}

void UnitManager::Update(lua_State* L) {
    const int top = L ? lua_gettop(L) : 0;
    if (IsUnitMovementEnabled()) {
        // Pairs are settled before the units update, so a stop or detour already holds in this
        // frame. With movement disabled, existing pairs stay frozen.
        DetectCollisions();
        ResolveCollisions();
    }
    // A unit's update may delete units: walk a copy.
    const std::vector<CUnit*> units = m_units;
    for (CUnit* unit : units)
        if (std::find(m_units.begin(), m_units.end(), unit) != m_units.end()) {
            unit->Update(L);
            // A unit marked during its own update is deleted only after that update has returned,
            // since its code was still running on the object.
            if (unit->deletePending) delete unit;
        }
    const int after = L ? lua_gettop(L) : 0;
    if (after != top) {
        LogMessage(GetMainLog(), "ERROR: Function UnitManager:Update stack size error. \n");
        LogMessage(GetMainLog(), "       Stack size before %d after %d\n", top, after);
    }
    if (m_outputDebugInfo) DrawCustomPaths();
}

void UnitManager::DetectCollisions() {
    // Starting j after i visits each two units once: 10 units make 45 checks. Two units that
    // already share a pair are passed over, so they never get a second one.
    for (size_t i = 0; i < m_units.size(); ++i)
        for (size_t j = i + 1; j < m_units.size(); ++j) {
            if (HasCollisionPair(m_units[i], m_units[j])) continue;
            D3DXVECTOR3 meeting;
            if (!PredictCollision(m_units[i], m_units[j], &meeting, false)) continue;
            auto pair = std::make_shared<SimpleCollision>();
            pair->unitA = m_units[i];
            pair->unitB = m_units[j];
            pair->meetingPoint = meeting;
            m_collisionPairs.push_back(pair);
        }
}

void UnitManager::ResolveCollisions() {
    for (auto it = m_collisionPairs.begin(); it != m_collisionPairs.end();) {
        if (ResolveCollisionPair(**it)) it = m_collisionPairs.erase(it);
        else ++it;
    }
}

bool UnitManager::HasCollisionPair(const CUnit* a, const CUnit* b) const {
    for (const auto& pair : m_collisionPairs)
        if (pair->Contains(a) && pair->Contains(b)) return true;
    return false;
}

bool UnitManager::ResolveCollisionPair(SimpleCollision& pair) {
    CUnit* A = pair.unitA;
    CUnit* B = pair.unitB;
    const auto onDetour = [](const CUnit* u) { return u->state == CUnit::kResolve; };
    if (pair.state == SimpleCollision::kNew) {
        // If one unit is already on a detour, the other stops and the pair waits for it. When both
        // are, B is the one stopped.
        if (onDetour(A) || onDetour(B)) {
            pair.state = SimpleCollision::kWaiting;
            (onDetour(A) ? B : A)->Stop();
            return false;
        }
        const D3DXVECTOR3 hA = HorizontalHeading(A->direction), hB = HorizontalHeading(B->direction);
        // Rounding can push the product past 1 and make the angle NaN, which fails both
        // comparisons below and lands with the parallel and head-on cases.
        const float angle = std::acos(D3DXVec3Dot(&hA, &hB));
        const float tA = ArrivalTime(pair.meetingPoint, A), tB = ArrivalTime(pair.meetingPoint, B);
        // On crossing paths the later unit slows down and the other passes first; at equal times
        // it is A.
        if (angle >= kCrossingMin && angle <= kCrossingMax) {
            (tB > tA ? B : A)->SlowDown(0.5f);
        } else {
            // Without a surface every side-step counts as possible.
            const auto valid = [this](const D3DXVECTOR3& p) {
                return !m_pSurface || m_pSurface->GetNet().IsInsideCompleteCell(p);
            };
            const auto rightOf = [](const CUnit* u) { return D3DXVECTOR3(u->direction.y, -u->direction.x, 0.0f); };
            bool done = false;
            // A tries first unless B is faster: one step to its right, then to its left. If both
            // are blocked or B is faster, B moves aside, to the left whenever its right is
            // blocked, without a test of the left.
            if (!(B->speed > A->speed)) {
                const D3DXVECTOR3 side = rightOf(A);
                if (valid(A->position + side)) {
                    A->Detour(side);
                    done = true;
                } else if (valid(A->position - side)) {
                    A->Detour(-side);
                    done = true;
                }
            }
            if (!done) {
                const D3DXVECTOR3 side = rightOf(B);
                B->Detour(valid(B->position + side) ? side : -side);
            }
        }
        pair.state = SimpleCollision::kResolving;
        pair.startTime = float(m_timer.GetTime());
        pair.duration = std::max(tA, tB);
        return false;
    }
    // Once the detour is over the danger is judged again. If it remains, the pair goes back to
    // kNew and is decided afresh in the next frame.
    if (pair.state == SimpleCollision::kWaiting) {
        if (onDetour(A) || onDetour(B)) return false;
        if (PredictCollisionNominal(A, B)) {
            pair.state = SimpleCollision::kNew;
            return false;
        }
        A->Release();
        B->Release();
        return true;
    }
    // The pair ends when the later arrival time has passed, or after one second if the units would
    // no longer meet at their nominal speeds. With arrivals of 2 and 3 seconds it lasts 3 at most.
    // Testing at reduced speeds would mistake the effect of slowing down for the end of the
    // danger. Both units are released because the pair does not note which one gave way.
    const float elapsed = float(m_timer.GetTime() - double(pair.startTime));
    if (elapsed > pair.duration) {
        A->Release();
        B->Release();
        return true;
    }
    if (elapsed <= 1.0f || PredictCollisionNominal(A, B)) return false;
    A->Release();
    B->Release();
    return true;
}

// Resolving pairs show a red cone, others a yellow one. Both units are dereferenced here, so a
// pair must not outlive either of them.
void UnitManager::DrawCollisionPairs() {
    CDebugInfo* info = GetDebugInfo();
    const D3DXVECTOR3 lift = kUp * 0.5f;
    const D3DXCOLOR white(1, 1, 1, 1);
    for (const auto& pair : m_collisionPairs) {
        const D3DXVECTOR3 meeting = pair->meetingPoint + lift;
        info->AddCone(meeting, pair->state == SimpleCollision::kResolving ? D3DXCOLOR(1, 0, 0, 1) : D3DXCOLOR(1, 1, 0, 1));
        info->AddLine(pair->unitA->position + lift, meeting, white);
        info->AddLine(pair->unitB->position + lift, meeting, white);
    }
}
