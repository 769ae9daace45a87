// How a unit moves: the speed profile, the per-frame steps along its path, detecting and giving
// way to other units of its manager, and placing it.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Animation/NavigationSurface.h"
#include "Animation/Path.h"
#include "Animation/RegularNet.h"
#include "Engine/DebugInfo.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"
#include "Utils/Log.h"
#include "Utils/ProcessWide.h"
#include "platform/CRT.h"

namespace {


// The angle between two vectors, 0..pi.
float MovementAngle(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &a, &b);
    // Neither vector needs unit length, since atan2 uses just the ratio of the two values. A zero
    // vector gives atan2(0, 0), which is 0, so it counts as pointing the same way.
    return std::atan2(D3DXVec3Length(&cross), D3DXVec3Dot(&a, &b));
}

// Height is left out, so two units one above the other count as touching in DetectCollisions.
float FlatDistance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

float RandomUnit() { return float(rand()) / 32767.0f; }

// Stored in target or roundPathPoints, it differs from the point asked for, so the next step takes
// its new-target branch and builds the path again.
const D3DXVECTOR3 kUnsetPoint(CUnit::kUnset, CUnit::kUnset, CUnit::kUnset);

}  // namespace

// One switch for the whole process, not one per manager. While it is on, StepFollowPath skips its
// crowding, collision and oncoming-unit handling; the other step methods do not look at it.
bool IsUnitMovementEnabled() { return ProcessWide<UnitMovementSwitch>::Get().enabled; }
void SetUnitMovementEnabled(bool enabled) { ProcessWide<UnitMovementSwitch>::Get().enabled = enabled; }

// States count from 1, hence the index state - 1. A value outside the range gives an empty string,
// not null.
const char* UnitStateName(int state) {
    static const char* const kNames[] = {"Moving", "Resolve", "Avoid"};
    return state >= CUnit::kMoving && state <= CUnit::kAvoid ? kNames[state - 1] : "";
}

float CUnit::Now() { return float(timer.GetTime()); }

// Undoes a step that ended in a collision. The path, state and resolveTime are not put back.
void CUnit::Restore(const Remembered& r) {
    pathDistance = r.pathDistance;
    position = r.position;
    direction = r.direction;
}

// Two speed profiles: the automatic one depends on where the unit is on its path, the other moves
// speed towards destinationSpeed over time. Without acceleration the speed stays as it was set,
// but collisionDetected is still cleared.
void CUnit::UpdateSpeed() {
    collisionDetected = false;
    if (!useAcceleration) return;
    const float L = path.GetLength();
    // Both distances are divisors below, hence the lower bound.
    const float a = std::max(accelerationDistance, kMinSpeedDistance), b = std::max(decelerationDistance, kMinSpeedDistance);
    if (accelerationType == kAutomatic) {
        float accelerationEnd = a, decelerationLength = b;
        // A path too short for both ramps is shared out in the ratio a to b. With a = 3, b = 1 and
        // L = 2 the ramps take 1.5 and 0.5; both reach s / a = r / b = 0.5 where they meet, so the
        // speed peaks halfway between minSpeed and maxSpeed without a jump.
        if (!(L > a + b)) {
            accelerationEnd = a * L / (a + b);
            decelerationLength = L - accelerationEnd;
        }
        const float s = pathDistance, r = L - s;
        speed = maxSpeed;
        if (s < accelerationEnd) speed = (1.0f - s / a) * minSpeed + (s / a) * maxSpeed;
        if (r < decelerationLength) speed = (1.0f - r / b) * minSpeed + (r / b) * maxSpeed;
        return;
    }
    if (speed == destinationSpeed) {
        startSpeed = destinationSpeed;
        return;
    }
    const float span = maxSpeed - minSpeed, dt = float(timer.GetDelta());
    // The rate comes from v * v = 2 * acceleration * distance. With minSpeed 0, maxSpeed 4 and a =
    // 2 it is 16 * 0.25 = 4 per second, which reaches 4 after 2 units of travel. The clamp lands
    // exactly on destinationSpeed, which the equality tests rely on.
    if (speed < destinationSpeed) speed = std::min(destinationSpeed, speed + std::fabs(dt * span * span * (0.5f / a)));
    else speed = std::max(destinationSpeed, speed - std::fabs(dt * span * span * (0.5f / b)));
    if (speed == destinationSpeed) startSpeed = destinationSpeed;
}

bool CUnit::AdvanceOnPath(float* step) {
    *step = float(timer.GetDelta()) * speed;
    // On failure pathDistance has already moved on while position and direction are untouched, so
    // the callers reset it. The step is written before that, so it can be passed to
    // CheckCollisions either way.
    pathDistance += *step;
    float s = pathDistance;
    // A circle path gives x and y only: the unit keeps its height.
    D3DXVECTOR3 p = position;
    if (!path.GetPosition(&s, &p)) return false;
    pathDistance = s;
    position = p;
    direction = path.GetDirection();
    return true;
}

void CUnit::CheckCollisions(const Remembered& before, float step) {
    // The first colliding unit is asked to move away; if it does, this step stands. Otherwise the
    // step is undone first, so that the way around starts from the place held before the
    // collision.
    if (!DetectCollisions() || PushAside(collidingUnits.front())) return;
    Restore(before);
    ResolveCollision(step);
}

// One frame towards T over the surface. A frame that sees a new target just builds the path;
// movement begins with the next call. Setting target to kUnsetPoint anywhere below is therefore a
// request to rebuild from the current place.
void CUnit::StepFollowPath(const D3DXVECTOR3& T) {
    UpdateSpeed();
    // Zero means no pause. A paused unit returns before it moves, though UpdateSpeed has already
    // run for the frame.
    if (pauseUntil != 0.0f) {
        if (Now() < pauseUntil) return;
        pauseUntil = 0.0f;
    }
    const bool managed = IsUnitMovementEnabled();
    const float now = Now();
    if (!managed) {
        const float f = kCollisionFactorRate * float(timer.GetDelta());
        // The factor scales the radii in DetectCollisions: it shrinks while others are near or a
        // collision is being resolved, letting units pass closer, and grows back otherwise.
        // nearOtherUnit and metUnits still hold the previous frame's findings here, so they must
        // be cleared after this block.
        collisionFactor += nearOtherUnit || state == kResolve ? -f : f;
        if (collisionFactor >= kFactorThreshold) crowdedSince = 0.0f;
        else if (crowdedSince == 0.0f) crowdedSince = now + kCrowdedWait;
        collisionFactor = std::clamp(collisionFactor, 0.0f, 1.0f);
        if (slowDownUntil == 0.0f && crowdedSince != 0.0f && now > crowdedSince) {
            crowdedSince = 0.0f;
            // If a unit met is already held, this one keeps its speed, so that neighbours do not
            // all slow down together. The wait then starts afresh while the factor stays under the
            // threshold.
            const bool anyHeld = std::any_of(metUnits.begin(), metUnits.end(), [](const CUnit* u) { return u->held; });
            if (!anyHeld) {
                // The factor lies between 0.5 and 0.75 for a random value of 0 to 1.
                SlowDown(RandomUnit() * 0.25f + 0.5f);
                slowDownUntil = now + kSlowDownLength;
            }
        }
        // The time must be up and the surroundings clear; a unit still near another stays slowed
        // past slowDownUntil.
        if (slowDownUntil != 0.0f && now > slowDownUntil && !nearOtherUnit) {
            slowDownUntil = 0.0f;
            collisionFactor = 1.0f;
            Release();
        }
    } else {
        collisionFactor = 1.0f;
    }
    nearOtherUnit = false;
    metUnits.clear();
    // The steps below may change position.z, so the height from before them is kept for
    // ApplyTransform.
    const float height = position.z;
    if (std::fabs(T.x - target.x) > kTargetEpsilon || std::fabs(T.y - target.y) > kTargetEpsilon) {
        target = T;
        arrived = false;
        if (!path.AddSurfacePoint(position, target)) {
            if (debugOutput) {
                debugStrings.push_back("___Debug_Error: Failed to build path");
                const D3DXCOLOR red(1, 0, 0, 1);
                DrawPathMarker(position, red, 10.0f);
                DrawPathMarker(target, red, 10.0f);
                GetDebugInfo()->AddLine(position, target, red);
            }
            // The unset target makes the next call try again even for the same T. Until then the
            // unit reads as arrived.
            target = kUnsetPoint;
            arrived = true;
            return;
        }
        pathDistance = 0.0f;
        state = kMoving;
    } else if (state == kMoving) {
        const Remembered before = Remember();
        float step;
        if (!AdvanceOnPath(&step)) {
            position = target;
            arrived = true;
            pathDistance = 0.0f;
        }
        if (!managed) {
            CheckCollisions(before, step);
            if (CUnit* u = FindOncomingUnit()) {
                state = kAvoid;
                // The unit with the higher id chooses for both. GetAvoidSide also stores the side
                // in this unit, so the two share one number; as they face each other, turning the
                // same way takes them apart.
                if (u->id < id) u->avoidSide = GetAvoidSide(u);
                avoidEndTime = now + kAvoidLength;
            }
        }
    } else if (state == kResolve) {
        const Remembered before = Remember();
        float step;
        if (!AdvanceOnPath(&step)) {
            // The arc ended before its time did, so the way to the target is built from here. The
            // zero resolveTime then ends the state further down in this same call, unless the
            // collision check starts a new arc with its own time.
            if (!path.AddSurfacePoint(position, target)) {
                state = kMoving;
                arrived = false;
            }
            pathDistance = 0.0f;
            resolveTime = 0.0f;
        }
        if (!managed) CheckCollisions(before, step);
        resolveTime -= float(timer.GetDelta());
        if (resolveTime <= 0.0f) {
            const bool rebuilt = path.AddSurfacePoint(position, target);
            state = kMoving;
            pathDistance = 0.0f;
            resolveTime = 0.0f;
            // Sends the next call through the new-target branch, which builds the path from
            // wherever the unit then stands.
            if (rebuilt) target = kUnsetPoint;
        }
    } else if (state == kAvoid) {
        // The heading turns just while a unit is still oncoming; after that the unit goes straight
        // on until the time or the deviation limit ends the state.
        if (FindOncomingUnit()) avoidSide == 1 ? TurnDirectionPositive() : TurnDirectionNegative();
        const Remembered before = Remember();
        const float step = float(timer.GetDelta()) * speed;
        // The distance along the path runs on although the unit has left it, giving the point
        // where it would have been, against which the deviation is measured.
        pathDistance += step;
        float s = pathDistance;
        D3DXVECTOR3 onPath = position;
        path.GetPosition(&s, &onPath);
        D3DXVec3Normalize(&direction, &direction);
        position += direction * step;
        const D3DXVECTOR3 off = position - onPath;
        if (D3DXVec3Length(&off) > kAvoidDeviation * radius) {
            target = kUnsetPoint;
            state = kMoving;
            pathDistance = 0.0f;
            // Zero also makes the time test below true, so the state ends in this call.
            avoidEndTime = 0.0f;
        }
        CheckCollisions(before, step);
        // This follows the collision check, so once the time is up the return to kMoving overrides
        // a kResolve set there.
        if (now > avoidEndTime) {
            target = kUnsetPoint;
            avoidEndTime = 0.0f;
            pathDistance = 0.0f;
            state = kMoving;
        }
    }
    ApplyTransform(height);
}

// Like StepFollowPath but along a straight line, without crowding or oncoming-unit handling, and
// with collisions checked whatever the movement switch says. Targets are compared exactly, so the
// smallest change in x or y builds a new line.
void CUnit::StepMoveTo(const D3DXVECTOR3& T) {
    if (T.x == position.x && T.y == position.y) {
        arrived = true;
        return;
    }
    UpdateSpeed();
    // There is no branch for kAvoid here; a unit left in that state by StepFollowPath would stand
    // still.
    if (state == kAvoid) state = kMoving;
    if (pauseUntil != 0.0f) {
        if (Now() < pauseUntil) return;
        pauseUntil = 0.0f;
    }
    const float height = position.z;
    if (T.x != target.x || T.y != target.y) {
        target = T;
        arrived = false;
        if (!path.SetLine(position, target)) {
            target = kUnsetPoint;
            return;
        }
        pathDistance = 0.0f;
        state = kMoving;
    } else if (state == kMoving) {
        const Remembered before = Remember();
        float step;
        if (!AdvanceOnPath(&step)) {
            position = target;
            arrived = true;
            pathDistance = 0.0f;
        }
        CheckCollisions(before, step);
    } else if (state == kResolve) {
        const Remembered before = Remember();
        float step;
        if (!AdvanceOnPath(&step)) {
            if (!path.SetLine(position, target)) {
                state = kMoving;
                arrived = false;
            }
            pathDistance = 0.0f;
            resolveTime = 0.0f;
        }
        CheckCollisions(before, step);
        resolveTime -= float(timer.GetDelta());
        if (resolveTime <= 0.0f) {
            const bool rebuilt = path.SetLine(position, target);
            state = kMoving;
            pathDistance = 0.0f;
            resolveTime = 0.0f;
            if (rebuilt) target = kUnsetPoint;
        }
    }
    ApplyTransform(height);
}

// Leads from the current position by way of a path built from P1 and P2, and ends on P2. The two
// points play the part that target has in the other steps: a change in either one rebuilds the
// path.
void CUnit::StepFollowRoundPath(const D3DXVECTOR3& P1, const D3DXVECTOR3& P2) {
    UpdateSpeed();
    if (state == kAvoid) state = kMoving;
    if (pauseUntil != 0.0f) {
        if (Now() < pauseUntil) return;
        pauseUntil = 0.0f;
    }
    const float height = position.z;
    const auto unsetPoints = [this] { roundPathPoints[0] = roundPathPoints[1] = kUnsetPoint; };
    if (P1 != roundPathPoints[0] || P2 != roundPathPoints[1]) {
        roundPathPoints[0] = P1;
        roundPathPoints[1] = P2;
        arrived = false;
        if (!path.BuildRoundPath(position, P1, P2)) {
            unsetPoints();
            return;
        }
        state = kMoving;
    } else if (state == kMoving) {
        const Remembered before = Remember();
        float step;
        if (!AdvanceOnPath(&step)) {
            position = P2;
            arrived = true;
            pathDistance = 0.0f;
        }
        CheckCollisions(before, step);
    } else if (state == kResolve) {
        const Remembered before = Remember();
        float step;
        if (!AdvanceOnPath(&step)) {
            if (!path.BuildRoundPath(position, P1, P2)) {
                unsetPoints();
                state = kMoving;
                arrived = false;
            }
            pathDistance = 0.0f;
            resolveTime = 0.0f;
        }
        CheckCollisions(before, step);
        resolveTime -= float(timer.GetDelta());
        if (resolveTime <= 0.0f) {
            const bool rebuilt = path.BuildRoundPath(position, P1, P2);
            state = kMoving;
            pathDistance = 0.0f;
            resolveTime = 0.0f;
            // After a successful rebuild the points stay, so the next call carries on along the
            // new path; after a failed one they are unset and the next call tries again.
            if (!rebuilt) unsetPoints();
        }
    }
    ApplyTransform(height);
}

// Follows whatever path the unit holds, with no target, pause or collision check. At the end of
// the path the position stays as it was and arrived is set.
void CUnit::MoveOnPath() {
    UpdateSpeed();
    state = kMoving;
    const float height = position.z;
    float d = pathDistance + float(timer.GetDelta()) * speed;
    D3DXVECTOR3 p = position;
    if (path.GetPosition(&d, &p)) {
        position = p;
        direction = path.GetDirection();
        arrived = false;
    } else {
        arrived = true;
    }
    pathDistance = d;
    ApplyTransform(height);
}

// Builds without moving. An unchanged target returns true at once and keeps the present path; a
// failure unsets the target, so asking again for the same point tries again.
bool CUnit::BuildSurfacePath(const D3DXVECTOR3& T) {
    if (!(std::fabs(T.x - target.x) > kTargetEpsilon || std::fabs(T.y - target.y) > kTargetEpsilon)) return true;
    target = T;
    arrived = false;
    if (!path.AddSurfacePoint(position, target)) {
        target = kUnsetPoint;
        return false;
    }
    state = kMoving;
    pathDistance = 0.0f;
    return true;
}

// Both checks work on copies, so a refusal leaves the unit's own position, direction and
// pathDistance unchanged.
bool CUnit::SetPathPosition(float d) {
    D3DXVECTOR3 p = position;
    float s = d;
    if (!path.GetPosition(&s, &p)) {
        LogMessage(GetMainLog(), "Warning unable to set new path position, failed to get position from path.\n");
        LogMessage(GetMainLog(), "\tUnit name: \"%s\"\n", name.c_str());
        return false;
    }
    if (manager && manager->IsPlaceTaken(p, this)) {
        LogMessage(GetMainLog(), "Warning unable to set new path position, collisions detected.\n");
        LogMessage(GetMainLog(), "\tUnit name: \"%s\"\n", name.c_str());
        return false;
    }
    pathDistance = d;
    position = p;
    direction = path.GetDirection();
    arrived = d == path.GetLength();
    // The result is ignored; the call is made for what it writes to position.
    if (IsSurfaceMode()) surface->IsValidPosition(position.x, position.y, &position);
    ApplyTransform(position.z);
    return true;
}

// Uses two ranges. With both radii 1 and both factors 0.5, a unit nearer than 4 is noted as near,
// and one nearer than 1 collides. Colliding units are listed in manager order, so the front one is
// not necessarily the nearest. nearOtherUnit and metUnits are only added to here; StepFollowPath
// clears them.
bool CUnit::DetectCollisions() {
    collidingUnits.clear();
    for (int i = 0; manager && i < manager->GetUnitCount(); ++i) {
        CUnit* r = manager->GetUnitByIndex(i);
        if (!r || r == this) continue;
        const float d = FlatDistance(position, r->position);
        if (d < 2.0f * (radius + r->radius)) {
            nearOtherUnit = true;
            metUnits.insert(r);
        }
        if (d < radius * collisionFactor + r->radius * r->collisionFactor) collidingUnits.push_back(r);
    }
    if (!collidingUnits.empty()) return collisionDetected = true;
    // Nothing collides now, so a unit that had been stuck raises resumePending once, on the change
    // from blocked to free.
    if (blocked) {
        blocked = false;
        resumePending = true;
    }
    return collisionDetected = false;
}

void CUnit::ResolveCollision(float step) {
    if (collidingUnits.empty()) return;
    CUnit* p = collidingUnits.front();
    // A unit already avoiding has picked its side, and taking the same number sends both round the
    // same way. For one still moving, the side is chosen here.
    const int side = p->state == kMoving ? GetAvoidSide(p) : p->avoidSide;
    bool ok;
    // The unit with the lower id gives way: it gets an arc but takes no step along it, then pauses
    // while the other passes.
    if (allowPriorityWhileResolving && p->id > id) {
        ok = StartAvoiding(0.0f, p, side);
        pauseUntil = Now() + kPriorityPause;
    } else {
        ok = StartAvoiding(step, p, side);
    }
    state = kResolve;
    // resumePending marks the change from blocked to free, so blocked must be read before it is
    // overwritten.
    if (blocked && ok) resumePending = true;
    blocked = !ok;
}

int CUnit::GetAvoidSide(CUnit* other) {
    const D3DXVECTOR3 v = other->position - position, right(direction.y, -direction.x, 0.0f);
    // Side 1 means the other unit is to the right or straight ahead, 2 to the left. Heading (0, 1)
    // gives right = (1, 0): another at (1, 1) is 45 degrees from it, side 1, and at (-1, 1) 135
    // degrees, side 2. The result is stored as well as returned.
    return avoidSide = MovementAngle(right, v) > D3DX_PI / 2 ? 2 : 1;
}

bool CUnit::StartAvoiding(float step, CUnit* other, int side) {
    const Remembered before = Remember();
    pathDistance = 0.0f;
    const float alpha = MovementAngle(direction, other->position - position);
    const D3DXVECTOR3 away = position - other->position;
    const float r = kArcRadiusFactor * D3DXVec3Length(&away);
    // The more directly the other unit lies ahead, the longer the arc: alpha 0 gives half a
    // circle, alpha 60 degrees a third of that, with kMinArcAngle as the lower bound. The random
    // factor varies it between 0.8 and 1.2.
    const float arc = (RandomUnit() * 0.40000004f + 0.8f) * std::max(kMinArcAngle, D3DX_PI - 2.0f * alpha);
    // The circle keeps itself the radius factor outside the start point.
    path.SetCircle(position, other->position, side, arc);
    // r * arc / speed is the time for the whole arc; half of it means the unit heads for its
    // target again about midway.
    resolveTime = r * arc / speed * 0.5f;
    pathDistance = step;
    float s = pathDistance;
    D3DXVECTOR3 p = position;
    if (path.GetPosition(&s, &p)) {
        position = p;
        direction = path.GetDirection();
        if (!manager || !manager->IsUnitOverlapping(this)) return true;
    }
    // The unit goes back, but the circle and resolveTime stay as set, and ResolveCollision enters
    // kResolve in either case.
    Restore(before);
    return false;
}

// Three conditions: the headings are nearly opposite, this unit is aimed at the other, and the
// distance is within kOncomingRange of its own radii. The aim and range are judged from this unit
// alone, so the answer can differ when asked the other way round.
bool CUnit::IsOncoming(const CUnit* o) const {
    if (std::fabs(MovementAngle(direction, o->direction) - D3DX_PI) > kOncomingCone) return false;
    D3DXVECTOR3 toOther = o->position - position;
    const float distance = D3DXVec3Length(&toOther);
    D3DXVec3Normalize(&toOther, &toOther);
    return MovementAngle(direction, toOther) <= kOncomingAim && distance <= kOncomingRange * radius;
}

CUnit* CUnit::FindOncomingUnit() {
    if (!allowAvoidingCollisions || !manager) return nullptr;
    CUnit* nearest = nullptr;
    float best = FLT_MAX;
    for (int i = 0; i < manager->GetUnitCount(); ++i) {
        CUnit* o = manager->GetUnitByIndex(i);
        // Both units must allow avoiding, since the one that finds the other may also set its
        // side.
        if (!o || o == this || !o->allowAvoidingCollisions || !IsOncoming(o)) continue;
        const D3DXVECTOR3 d = o->position - position;
        if (D3DXVec3Length(&d) < best) {
            best = D3DXVec3Length(&d);
            nearest = o;
        }
    }
    return nearest;
}

// Moves the other unit sideways off this one's line. A unit with a lower id than the other may not
// push, so its caller goes around instead.
bool CUnit::PushAside(CUnit* o) {
    if (!pushLowerPriority || id < o->id) return false;
    D3DXVECTOR3 v = o->position - position;
    v.z = 0.0f;
    const float dist = D3DXVec3Length(&v);
    D3DXVec3Normalize(&v, &v);
    D3DXVECTOR3 d(direction.x, direction.y, 0.0f);
    D3DXVec3Normalize(&d, &d);
    const float alpha = MovementAngle(d, v);
    D3DXVECTOR3 w(d.y, -d.x, 0.0f);
    if (MovementAngle(w, v) > D3DX_PI / 2) w = -w;
    // j is how far ahead the other unit lies, H the distance wanted. At the origin heading along
    // +x, with the other at (3, 1) and H = 5: j = 3, m = 4, and w points to the side it is already
    // on, so it is sent to (3, 4), exactly 5 away.
    const float j = std::cos(alpha) * dist, H = (o->radius + radius) * kPushDistanceFactor;
    // A unit already farther than H sideways stays where it is across the line.
    const float m = std::sqrt(std::max(0.0f, H * H - j * j));
    return o->MoveAsideTo(position + d * j + w * m);
}

// The unit jumps to the place in one go, or stays put if it is taken. The pause keeps it from
// walking straight back, and the unset target has its path rebuilt from the new place afterwards.
bool CUnit::MoveAsideTo(D3DXVECTOR3 p) {
    if (IsSurfaceMode()) surface->IsValidPosition(p.x, p.y, &p);
    if (manager && manager->IsPlaceTaken(p, this)) return false;
    const float height = position.z;
    position = p;
    state = kMoving;
    target = kUnsetPoint;
    pauseUntil = Now() + kPushedPause;
    pathDistance = 0.0f;
    resolveTime = 0.0f;
    ApplyTransform(height);
    return true;
}

void CUnit::TurnDirectionPositive() {
    D3DXMATRIX turn;
    // The angle is per frame, so rotationSpeed is in radians per second; a positive turn takes +x
    // towards +y.
    D3DXMatrixRotationZ(&turn, float(timer.GetDelta()) * rotationSpeed);
    D3DXVec3TransformNormal(&direction, &direction, &turn);
}

void CUnit::TurnDirectionNegative() {
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, -float(timer.GetDelta()) * rotationSpeed);
    D3DXVec3TransformNormal(&direction, &direction, &turn);
}

bool CUnit::SetPositionChecked(D3DXVECTOR3 p) {
    // Occupancy is tested at the point as given, before the surface may adjust it.
    if (manager && manager->IsPlaceTaken(p, this)) {
        LogMessage(GetMainLog(), "Error in function Unit:SetPosition. Failed to set new position, position already occupied.\n");
        LogMessage(GetMainLog(), "\tUnit name: \"%s\"\n", name.c_str());
        return false;
    }
    if (IsSurfaceMode() && !surface->IsValidPosition(p.x, p.y, &p)) {
        LogMessage(GetMainLog(), "Error in function Unit:SetPosition. Trying to set incorrect position. Position must be on surface\n");
        LogMessage(GetMainLog(), "\tUnit name: \"%s\"\n", name.c_str());
        return false;
    }
    position = p;
    ApplyTransform(position.z);
    return true;
}

// Skips the occupancy test and ignores the surface's verdict, so the unit may end up overlapping
// another.
void CUnit::SetPositionUnchecked(const D3DXVECTOR3& p) {
    position = p;
    if (IsSurfaceMode()) surface->IsValidPosition(p.x, p.y, &position);
    ApplyTransform(position.z);
}

bool CUnit::SetRandomPositionAround(const D3DXVECTOR3& c, float r) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        const float a = RandomUnit() * 2.0f * D3DX_PI;
        // Points lie on the circle of radius r itself, not inside it. After ten refused tries the
        // unit stays where it was.
        D3DXVECTOR3 p(c.x + std::cos(a) * r, c.y + std::sin(a) * r, c.z);
        if (manager && manager->IsPlaceTaken(p, this)) continue;
        if (IsSurfaceMode() && !surface->IsValidPosition(p.x, p.y, &p)) continue;
        position = p;
        ApplyTransform(position.z);
        return true;
    }
    return false;
}

// Finds a place without moving the unit. After five failed tries it returns false and leaves
// *point unwritten.
bool CUnit::RandomFreeSurfacePosition(D3DXVECTOR3* point) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!surface || !surface->IsInitialised()) continue;
        const NetNode* node = surface->GetNet().GetRandomNode();
        // A net without nodes gives no node: that try ends.
        if (!node) continue;
        D3DXVECTOR3 p = node->GetPosition();
        if (manager && manager->IsPlaceTaken(p, this)) continue;
        if (IsSurfaceMode() && !surface->IsValidPosition(p.x, p.y, &p)) continue;
        *point = p;
        return true;
    }
    return false;
}

void CUnit::SlowDown(float factor) {
    // A second call must not run, or the reduced speed would be saved as the one to return to.
    if (held || onDetour) return;
    savedSpeed = speed;
    held = true;
    speed *= factor;
}

void CUnit::Stop() {
    if (onDetour) return;
    // A unit already slowed keeps its first saved speed: 4 slowed to 2 and then stopped goes back
    // to 4 on Release.
    if (!held) savedSpeed = speed;
    held = true;
    speed = 0.0f;
}

void CUnit::Release() {
    if (held) speed = savedSpeed;
    if (onDetour) {
        // The detour replaced the unit's path, so the way to the target is built again from here.
        path.AddSurfacePoint(position, target);
        state = kMoving;
        pathDistance = 0.0f;
    }
    held = false;
    onDetour = false;
}

void CUnit::Detour(const D3DXVECTOR3& o) {
    if (onDetour) return;
    const D3DXVECTOR3 first = position + o;
    // Three points in a line along the heading, starting at the offset o. The kResolve state walks
    // them until resolveTime runs out, but onDetour stays set until Release, and SlowDown and Stop
    // do nothing meanwhile.
    path.BuildCustomPath({first, first + direction, first + 2.0f * direction});
    onDetour = true;
    state = kResolve;
    pathDistance = 0.0f;
    resolveTime = kDetourResolveTime;
}

// Samples evenly spaced points instead of the whole path: length 10, limit 4 and count 4 test
// distances 1, 2, 3 and 4, not the start. A negative limit counts as blocked, a count below 1 as
// free, and a point the path cannot give as blocked.
bool IsPathBlockedByUnits(CPath& path, float limit, const CUnit* unit, const UnitManager* manager, int count) {
    if (limit < 0.0f) return true;
    if (count < 1) return false;
    const float step = std::min(path.GetLength(), limit) / float(count);
    for (int k = 1; k <= count; ++k) {
        float s = float(k) * step;
        D3DXVECTOR3 p = unit ? unit->position : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        if (!path.GetPosition(&s, &p)) return true;
        if (manager && manager->IsPlaceTaken(p, unit)) return true;
    }
    return false;
}
