#pragma once
// Small geometry shared by the meshes, the scene and the animation code: a ray or a sphere
// against a box, direction/angle conversions and angle interpolation. Header-only, so the
// rendering core below the animation library can use it without a link.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/D3DX9.h"

// Floating-point class codes of the Windows run-time library (_fpclass).
#ifndef _FPCLASS_SNAN
#define _FPCLASS_SNAN 0x0001
#define _FPCLASS_QNAN 0x0002
#define _FPCLASS_NINF 0x0004
#define _FPCLASS_NN 0x0008
#define _FPCLASS_ND 0x0010
#define _FPCLASS_NZ 0x0020
#define _FPCLASS_PZ 0x0040
#define _FPCLASS_PD 0x0080
#define _FPCLASS_PN 0x0100
#define _FPCLASS_PINF 0x0200
#endif

namespace GeometryConstants {
constexpr float kMaxFloat = 3.4028235e38f;
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kParallel = 1e-5f;
}  // namespace GeometryConstants

// A direction component this small is treated as parallel to its slab.
inline bool IsNearlyZero(float value) { return std::fabs(value) < GeometryConstants::kParallel; }

inline bool IsNaN(double value) { return std::isnan(value); }
inline bool IsNaN(float value) { return std::isnan(value); }

// The class code _fpclass gives for the value.
inline int FloatClass(double value) {
    const bool negative = std::signbit(value);
    switch (std::fpclassify(value)) {
    case FP_NAN: {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return (bits & (uint64_t(1) << 51)) ? _FPCLASS_QNAN : _FPCLASS_SNAN;
    }
    case FP_INFINITE: return negative ? _FPCLASS_NINF : _FPCLASS_PINF;
    case FP_ZERO: return negative ? _FPCLASS_NZ : _FPCLASS_PZ;
    case FP_SUBNORMAL: return negative ? _FPCLASS_ND : _FPCLASS_PD;
    default: return negative ? _FPCLASS_NN : _FPCLASS_PN;
    }
}
// A float is classed as a float: widening would make a subnormal normal and quieten a signalling NaN.
inline int FloatClass(float value) {
    const bool negative = std::signbit(value);
    switch (std::fpclassify(value)) {
    case FP_NAN: {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return (bits & (uint32_t(1) << 22)) ? _FPCLASS_QNAN : _FPCLASS_SNAN;
    }
    case FP_INFINITE: return negative ? _FPCLASS_NINF : _FPCLASS_PINF;
    case FP_ZERO: return negative ? _FPCLASS_NZ : _FPCLASS_PZ;
    case FP_SUBNORMAL: return negative ? _FPCLASS_ND : _FPCLASS_PD;
    default: return negative ? _FPCLASS_NN : _FPCLASS_PN;
    }
}

inline float CrossLength(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &a, &b);
    return D3DXVec3Length(&cross);
}

// Slab test: true when the ray (t >= 0) meets the box. Only whether it hits, no distance.
inline bool RayIntersectsBox(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const D3DXVECTOR3& boxMin,
                             const D3DXVECTOR3& boxMax) {
    float tmin = -GeometryConstants::kMaxFloat, tmax = GeometryConstants::kMaxFloat;
    for (int axis = 0; axis < 3; ++axis) {
        const float o = (&origin.x)[axis], d = (&direction.x)[axis];
        const float lo = (&boxMin.x)[axis], hi = (&boxMax.x)[axis];
        if (IsNearlyZero(d)) {
            if (lo > o || o > hi) return false;
            continue;
        }
        if ((lo > o && d < 0) || (o > hi && d > 0)) return false;
        const float inverse = 1.0f / d;
        float t1 = (lo - o) * inverse, t2 = (hi - o) * inverse;
        if (t1 > t2) std::swap(t1, t2);
        if (t1 > tmin) tmin = t1;
        if (t2 < tmax) tmax = t2;
        if (tmin > tmax || tmax < 0) return false;
    }
    return true;
}

namespace GeometryDetail {
inline float Heading(const D3DXVECTOR3& v) {
    const float h = std::asin(v.y / std::sqrt(v.x * v.x + v.y * v.y));
    if (std::isnan(h)) return 0.f;
    return v.x < 0 ? GeometryConstants::kPi - h : h;
}
inline float Pitch(const D3DXVECTOR3& v) {
    const float p = -std::asin(v.z);
    return std::isnan(p) ? 0.f : p;
}
}  // namespace GeometryDetail

// Heading: angle of (x, y) from +x, in -pi/2 .. 3pi/2. Pitch: -asin(z), so climbing is negative;
// a unit direction is expected. Either output may be null.
inline void DirectionToAngles(const D3DXVECTOR3& direction, float* heading, float* pitch) {
    if (heading) *heading = GeometryDetail::Heading(direction);
    if (pitch) *pitch = GeometryDetail::Pitch(direction);
}

// The unit direction for a heading and pitch: the inverse of DirectionToAngles.
inline void AnglesToDirection(D3DXVECTOR3* out, float heading, float pitch) {
    D3DXMATRIX pitchRotation, headingRotation, rotation;
    D3DXMatrixRotationY(&pitchRotation, pitch);
    D3DXMatrixRotationZ(&headingRotation, heading);
    D3DXMatrixMultiply(&rotation, &pitchRotation, &headingRotation);
    const D3DXVECTOR3 forward(1.f, 0.f, 0.f);
    D3DXVec3TransformCoord(out, &forward, &rotation);
}

// a + w x (the shortest signed difference from a to b); the result is not wrapped.
inline float LerpAngle(float a, float b, float w) {
    float d = b - a;
    if (std::fabs(d) > GeometryConstants::kPi) d = (d < 0 ? 1.f : -1.f) * (GeometryConstants::kTwoPi - std::fabs(d));
    return a + d * w;
}

// Interpolates heading and pitch of the two directions.
inline void LerpDirection(D3DXVECTOR3* out, const D3DXVECTOR3& from, const D3DXVECTOR3& to, float w) {
    D3DXVECTOR3 a, b;
    D3DXVec3Normalize(&a, &from);
    D3DXVec3Normalize(&b, &to);
    const float heading = LerpAngle(GeometryDetail::Heading(a), GeometryDetail::Heading(b), w);
    const float pitch = LerpAngle(GeometryDetail::Pitch(a), GeometryDetail::Pitch(b), w);
    AnglesToDirection(out, heading, pitch);
}

// Touching counts as intersecting.
inline bool SphereIntersectsBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                                const D3DXVECTOR3& centre) {
    float squared = 0.f;
    for (int axis = 0; axis < 3; ++axis) {
        const float c = (&centre.x)[axis], lo = (&boxMin.x)[axis], hi = (&boxMax.x)[axis];
        if (c < lo) squared += (c - lo) * (c - lo);
        else if (c > hi) squared += (c - hi) * (c - hi);
    }
    return squared <= radius * radius;
}

// The box lives in the object's space (matrix: object to world); the sphere is carried into it.
// The radius is measured along world z, so an uneven scale takes its z factor. A matrix that
// cannot be inverted has no volume: nothing touches it.
inline bool SphereIntersectsTransformedBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                                           const D3DXMATRIX& objectMatrix, const D3DXVECTOR3& centre) {
    static const D3DXVECTOR3 unitZ(0.f, 0.f, 1.f);
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &objectMatrix)) return false;
    D3DXVECTOR3 localCentre, localEdge;
    D3DXVec3TransformCoord(&localCentre, &centre, &inverse);
    const D3DXVECTOR3 edge = centre + unitZ * radius;
    D3DXVec3TransformCoord(&localEdge, &edge, &inverse);
    const D3DXVECTOR3 span = localEdge - localCentre;
    return SphereIntersectsBox(boxMin, boxMax, D3DXVec3Length(&span), localCentre);
}
