/*
 * Turns a sound's place in space, or its plain pan, into a gain for the left and the right
 * channel. Spatialize finds where the source lies from the listener, multiplies the distance and
 * cone gains into one loudness and spreads that over the two sides by the position along the
 * listener's right axis. GainFromVolume converts hundredths of a decibel for both the cone and the
 * pan. No state is kept between calls.
 */
#include "Spatial.h"

#include <algorithm>
#include <cmath>

namespace platform::dsound {

namespace {

struct Vec {
    float x, y, z;
};
Vec V(const D3DVECTOR& v) { return {v.x, v.y, v.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Length(Vec a) { return std::sqrt(Dot(a, a)); }
Vec Normalized(Vec a, Vec fallback) {
    const float l = Length(a);
    return l > 1e-12f ? a * (1.0f / l) : fallback;
}

// With a minimum of 1 and roll-off 1, distance 4 gives 1 / (1 + 3) = 0.25. Past the maximum the
// gain stays at its last value unless muteAtMax cuts it to silence.
float DistanceGain(float distance, const DS3DBUFFER& source, float rolloff, bool muteAtMax) {
    const float minD = std::max(source.flMinDistance, 1e-7f);
    const float maxD = std::max(source.flMaxDistance, minD);
    if (muteAtMax && distance > maxD) return 0.0f;
    const float d = std::clamp(distance, minD, maxD);
    // Each doubling of the distance past the minimum halves the amplitude (roll-off 1).
    return minD / (minD + rolloff * (d - minD));
}

// 1 inside the inner cone, the outside volume beyond the outer one, blended in decibels between.
float ConeGain(Vec toListener, const DS3DBUFFER& source) {
    const DWORD inside = std::min<DWORD>(source.dwInsideConeAngle, 360);
    const DWORD outside = std::max<DWORD>(std::min<DWORD>(source.dwOutsideConeAngle, 360), inside);
    if (inside >= 360) return 1.0f;
    const Vec axis = Normalized(V(source.vConeOrientation), {0, 0, 1});
    const Vec dir = Normalized(toListener, axis);
    // Cone angles span the whole cone, so the angle off the axis is doubled: 45 degrees off
    // compares as 90. The clamp keeps rounding from pushing acos out of its domain.
    const float angle = 2.0f * std::acos(std::clamp(Dot(axis, dir), -1.0f, 1.0f)) * 57.29578f;
    if (angle <= float(inside)) return 1.0f;
    if (angle >= float(outside) || outside == inside) return GainFromVolume(source.lConeOutsideVolume);
    const float t = (angle - float(inside)) / float(outside - inside);
    return GainFromVolume(LONG(t * float(source.lConeOutsideVolume)));
}

}  // namespace

// A volume of -600 gives 10^-0.3, about half the amplitude.
float GainFromVolume(LONG v) { return v <= DSBVOLUME_MIN ? 0.0f : std::pow(10.0f, float(v) / 2000.0f); }

StereoGain GainFromPan(LONG pan) {
    if (pan < 0) return {1.0f, GainFromVolume(pan)};
    if (pan > 0) return {GainFromVolume(-pan), 1.0f};
    return {};
}

StereoGain Spatialize(const DS3DBUFFER& source, const DS3DLISTENER& listener, bool muteAtMaxDistance) {
    if (source.dwMode == DS3DMODE_DISABLE) return {};
    const bool headRelative = source.dwMode == DS3DMODE_HEADRELATIVE;
    Vec front{0, 0, 1}, top{0, 1, 0};
    if (!headRelative) {
        front = Normalized(V(listener.vOrientFront), front);
        // Taking out the part of top that lies along front leaves the two at right angles, which
        // the cross product below needs for a unit right axis.
        top = Normalized(V(listener.vOrientTop) - front * Dot(V(listener.vOrientTop), front), top);
    }
    const Vec right = Cross(top, front);
    const Vec rel = headRelative ? V(source.vPosition) : V(source.vPosition) - V(listener.vPosition);
    const float distance = Length(rel);
    const float gain = DistanceGain(distance, source, listener.flRolloffFactor, muteAtMaxDistance) *
                       ConeGain(rel * -1.0f, source);
    // Position across the head, -1 (left) .. 1 (right); in head-relative mode rel is already in
    // the listener's axes.
    const float across = distance > 1e-6f ? std::clamp(Dot(rel, right) / distance, -1.0f, 1.0f) : 0.0f;
    // The angle runs from 0 to a quarter turn. Dead centre gives 1.414 * 0.707 = 1 on both sides;
    // full right gives 0 on the left, and the cap holds the right at 1.
    const float theta = (across + 1.0f) * 0.7853982f;
    return {gain * std::min(1.0f, 1.4142135f * std::cos(theta)), gain * std::min(1.0f, 1.4142135f * std::sin(theta))};
}

}  // namespace platform::dsound
