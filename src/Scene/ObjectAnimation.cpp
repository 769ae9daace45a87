// Key-frame animation of Object: the keys built from a pack with their slot table, starting
// and stopping, and the per-frame evaluation.
#include <algorithm>
#include <cmath>
#include <limits>

#include "PackMatrix.h"
#include "Scene/Object.h"
#include "ScenePack/Scene.pb.h"
#include "Utils/Log.h"

namespace {

// Pack animations are authored at 30 frames a second: a smallest gap of about 33 ms is one frame.
constexpr float kThirtyHzFrameMs = 33.333332f;

// Callers and packs give milliseconds; key times and the animation window are held in seconds.
float Seconds(double ms) { return float(ms * 0.001); }

D3DXMATRIX IdentityKey() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

}  // namespace

// Turns the pack's frames into keys and a table of equal time slots, each naming the key in force,
// so SlotIndex finds a key by division instead of a search. The first key is stored before the
// track is checked: a rejected track leaves one key, fewer than the two StartAnimation needs.
void Object::BuildKeysFromPack(const ScenePack::ObjectProperties& properties) {
    const int n = properties.matrixframe_size();
    if (n == 0) {
        LogMessage(GetMainLog(), "Object %s has no matrix frame: it keeps the identity\n", m_name.c_str());
        return;
    }
    m_pKeyMatrices->push_back(MatrixFromPack(properties.matrixframe(0).matrix()));
    m_pKeyTimes->push_back(0.0f);
    m_slotTable.assign(1, 0);
    m_slotStep = 0;
    if (n == 1) return;

    // A zero or negative gap would divide by zero and a tiny one blow up the slot table:
    // either way the track is broken, and the object keeps its first key only.
    int64_t smallestGap = std::numeric_limits<int32_t>::max();
    for (int i = 1; i < n; ++i) {
        const int64_t gap = int64_t(properties.matrixframe(i).time()) - properties.matrixframe(i - 1).time();
        if (gap <= 0) {
            LogMessage(GetMainLog(), "Object %s: key-frame times do not increase (%d after %d), animation dropped\n",
                       m_name.c_str(), properties.matrixframe(i).time(), properties.matrixframe(i - 1).time());
            return;
        }
        smallestGap = std::min(smallestGap, gap);
    }
    // At 30 Hz, times in whole milliseconds give gaps of 33 or 34, so a smallest gap of 32 to 34
    // is measured with the exact frame length. Otherwise the smallest gap itself is one slot.
    const float slotWidth = std::llabs(smallestGap - 33) <= 1 ? kThirtyHzFrameMs : float(smallestGap);
    std::vector<int64_t> slotsPerKey(size_t(n), 0);
    int64_t slotCount = 1;
    for (int i = 1; i < n; ++i) {
        const int64_t gap = int64_t(properties.matrixframe(i).time()) - properties.matrixframe(i - 1).time();
        // Rounding absorbs the millisecond error: a gap of 67 over 33.33 is 2.01 and becomes 2
        // slots.
        slotsPerKey[size_t(i)] = int64_t(std::roundf(float(gap) / slotWidth));
        slotCount += slotsPerKey[size_t(i)];
        // Checked while counting, before the table is allocated, so one huge gap cannot demand a
        // huge table.
        if (slotCount > int64_t(kMaxAnimationSlots)) {
            LogMessage(GetMainLog(), "Object %s: key-frame track needs more than %u slots, animation dropped\n",
                       m_name.c_str(), kMaxAnimationSlots);
            return;
        }
    }

    // The step spreads the end time over the slots. Gaps of 100 and 300 ms give 1 + 1 + 3 = 5
    // slots; with an end time of 400 the step is 400 / 4 = 100 ms.
    if (smallestGap == 33)
        m_slotStep = kThirtyHzFrameMs;
    else
        m_slotStep = slotCount >= 2 ? float(m_animTimeEnd) / float(slotCount - 1) : 0.0f;
    m_slotTable.assign(size_t(slotCount), 0);
    // Time of the slot about to be filled, starting at slot 1 because slot 0 already belongs to
    // key 0.
    float s = m_slotStep;
    size_t next = 1;
    for (int i = 1; i < n; ++i) {
        // Slots between two keys name the earlier one. For gaps of 100 and 300 ms the table
        // becomes 0, 1, 1, 1, 2.
        for (int64_t j = 0; j + 1 < slotsPerKey[size_t(i)]; ++j) {
            m_slotTable[next++] = i - 1;
            s += m_slotStep;
        }
        m_slotTable[next++] = i;
        m_pKeyMatrices->push_back(MatrixFromPack(properties.matrixframe(i).matrix()));
        // Key times come from the accumulated step, not from the pack, so they agree with the slot
        // table. With the 33.33 ms step they fall at 33, 67 and 100 ms.
        m_pKeyTimes->push_back(Seconds(std::trunc(std::roundf(s))));
        s += m_slotStep;
    }
}

void Object::StartAnimation(uint32_t startMs, uint32_t endMs, float speed, int32_t loopCount, bool recursive,
                            bool rewind, uint32_t offsetMs) {
    // With fewer than two keys or an empty range this object does not start, but the call still
    // goes on to its children.
    if (GetKeyCount() >= 2 && startMs != endMs) {
        m_anim.loopCount = loopCount;
        m_anim.windowStart = Seconds(startMs);
        // Each branch subtracts the smaller number from the larger, so the unsigned difference
        // cannot wrap. With start 800, end 200 and the last key at 1.0 s, the window lasts 1.0 -
        // 0.6 = 0.4 s.
        m_anim.windowDuration = startMs < endMs ? Seconds(double(endMs - startMs))
                                                : m_pKeyTimes->back() - Seconds(double(startMs - endMs));
        m_anim.timer.SetSpeed(speed);
        m_anim.started = true;
        m_anim.timer.SetTime(Seconds(offsetMs));
        m_anim.rewindAtEnd = rewind;
        // FireEvents compares against this time; starting it at the window's beginning keeps the
        // previous playback position from firing events.
        m_lastAnimationTime = m_anim.windowStart;
        m_anim.blending = false;
        m_anim.blendDuration = 0;
    }
    if (recursive)
        for (Object* child : m_children)
            if (child->m_anim.startFromParent)
                child->StartAnimation(startMs, endMs, speed, loopCount, recursive, rewind, offsetMs);
    // UpdateTransform skips static objects before evaluating their keys, so without this the
    // animation would not show.
    if (m_bStatic) ClearStaticFlag();
}

void Object::StartAnimationBlended(uint32_t startMs, uint32_t endMs, float speed, float blendSeconds,
                                   int32_t loopCount, bool recursive, bool rewind, uint32_t offsetMs) {
    if (blendSeconds < 0.005f) {
        StartAnimation(startMs, endMs, speed, loopCount, recursive, rewind, offsetMs);
        return;
    }
    const bool willStart = GetKeyCount() >= 2 && startMs != endMs;
    // Not recursive, so that the loop below can start the children with the blend as well. It must
    // also come before the blend fields are set, because StartAnimation clears them.
    StartAnimation(startMs, endMs, speed, loopCount, false, rewind, offsetMs);
    if (willStart) {
        // The pose held at this moment is where the blend begins.
        m_anim.blendFrom = m_matLocal;
        m_anim.blending = true;
        m_anim.blendDuration = blendSeconds;
    }
    if (recursive)
        for (Object* child : m_children)
            if (child->m_anim.startFromParent)
                child->StartAnimationBlended(startMs, endMs, speed, blendSeconds, loopCount, recursive, rewind,
                                             offsetMs);
}

// Without a reset the object stays in its current pose. Unlike starting, stopping reaches children
// whatever their startFromParent setting.
void Object::StopAnimation(bool recursive, bool resetToFirstKey) {
    if (GetKeyCount() >= 2) {
        if (resetToFirstKey) {
            m_matLocal = m_pKeyMatrices->front();
            if (m_bStatic) ClearStaticFlag();
        }
        m_anim.started = false;
    }
    if (recursive)
        for (Object* child : m_children) child->StopAnimation(recursive, resetToFirstKey);
}

void Object::SetAnimationSpeed(float speed) {
    m_anim.timer.SetSpeed(speed);
    for (Object* child : m_children) child->SetAnimationSpeed(speed);
}

bool Object::IsAnimationStarted(bool recursive) const {
    if (m_anim.started || !recursive) return m_anim.started;
    for (const Object* child : m_children)
        if (child->IsAnimationStarted(true)) return true;
    return false;
}

void Object::SetStartAnimationFromParent(bool fromParent, bool recursive) {
    m_anim.startFromParent = fromParent;
    if (recursive)
        for (Object* child : m_children) child->SetStartAnimationFromParent(fromParent, true);
}

// Wraps the timer into the window: with a start of 2 s, a length of 3 s and a timer at 7.5 s, the
// result is 1.5 + 2 = 3.5 s, or 3500 ms. The value is limited to the range of uint32_t before the
// cast, which would otherwise be undefined.
uint32_t Object::GetAnimationTime() {
    if (!m_anim.started || !(m_anim.windowDuration > 0)) return 0;
    const double ms =
        (std::fmod(m_anim.timer.GetTime(), double(m_anim.windowDuration)) + m_anim.windowStart) * 1000.0;
    return ms > 0 ? uint32_t(std::min(ms, double(std::numeric_limits<uint32_t>::max()))) : 0;
}

float Object::GetAnimationProgress() {
    if (!m_anim.started || !(m_anim.windowDuration > 0)) return 0;
    const float t = float(std::fmod(m_anim.timer.GetTime(), double(m_anim.windowDuration))) + m_anim.windowStart;
    return std::clamp((t - m_anim.windowStart) / m_anim.windowDuration, 0.0f, 1.0f);
}

// The result points at a member that the next call overwrites, so copy it if it must last.
const ObjectInitialKey* Object::GetInitialMatrix() const {
    if (m_pKeyMatrices->empty()) {
        m_initialKey.time = 0;
        m_initialKey.matrix = IdentityKey();
    } else {
        m_initialKey.time = m_pKeyTimes->front();
        m_initialKey.matrix = m_pKeyMatrices->front();
    }
    return &m_initialKey;
}

void Object::AddKey(uint32_t timeMs, const D3DXMATRIX& matrix) {
    m_pKeyMatrices->push_back(matrix);
    m_pKeyTimes->push_back(Seconds(timeMs));
}

void Object::ClearKeys() {
    m_pKeyMatrices->clear();
    m_pKeyTimes->clear();
    m_bReversed = false;
}

// Times are mirrored about the last one so that they still increase: 0, 0.1, 0.4 becomes 0, 0.3,
// 0.4. The last time is read before the reversal moves it to the front.
void Object::SetReversed(bool reversed) {
    if (reversed == m_bReversed) return;
    std::reverse(m_pKeyMatrices->begin(), m_pKeyMatrices->end());
    if (!m_pKeyTimes->empty()) {
        const float last = m_pKeyTimes->back();
        std::reverse(m_pKeyTimes->begin(), m_pKeyTimes->end());
        for (float& time : *m_pKeyTimes) time = last - time;
    }
    m_bReversed = reversed;
}

// Call this on a copied object before changing its keys; otherwise the change also reaches the
// objects sharing them.
void Object::MakeAnimationUnique() {
    m_pKeyMatrices = std::make_shared<std::vector<D3DXMATRIX>>(*m_pKeyMatrices);
    m_pKeyTimes = std::make_shared<std::vector<float>>(*m_pKeyTimes);
}

void Object::AddAnimationEvent(float timeSeconds, AnimationEventCallback callback, int32_t value) {
    m_events.push_back(AnimationEvent{timeSeconds, std::move(callback), value});
}

void Object::EvaluateAnimation() {
    if (!m_anim.started) return;
    float t = float(m_anim.timer.GetTime());
    // A timer that has not moved leaves the pose alone and fires no event a second time.
    if (std::fabs(m_anim.lastTimerValue - t) <= 0.00001f) return;
    m_anim.lastTimerValue = t;
    // When the blend is over its length is taken off the timer, so the window plays from its
    // beginning: a blend of 0.5 s seen at 0.52 s continues at 0.02 s.
    if (m_anim.blending && t > m_anim.blendDuration) {
        m_anim.timer.SetTime(t - m_anim.blendDuration);
        m_anim.blending = false;
        m_anim.blendDuration = 0;
        m_anim.blendFrom = IdentityKey();
        t = float(m_anim.timer.GetTime());
        m_anim.lastTimerValue = t;
    }
    const float a = m_anim.windowStart + AnimationOffset(t);
    // Must run before m_lastAnimationTime is replaced, since it needs the previous time. Callbacks
    // therefore run before the new pose is applied.
    FireEvents(a);
    m_lastAnimationTime = a;
    ApplyKeys(a);
}

// Stays at the window's start while blending. A loop count of -1 plays without end; otherwise,
// with a 2 s window and a count of 3, play stops once the timer reaches 6 s, at the window's end
// or, with rewind, at its start.
float Object::AnimationOffset(float t) {
    if (m_anim.blending) return 0;
    const float duration = m_anim.windowDuration;
    if (!(duration > 0)) return 0;  // a window of no length has nothing to play
    float d = std::fmod(t, duration);
    // fmod keeps the sign of its first argument, so a negative timer is brought back into the
    // window.
    if (d < 0) d += duration;
    // Compared as floating point: a huge pass count must not overflow an integer.
    if (m_anim.loopCount != -1 && std::floor(double(t) / duration) >= double(m_anim.loopCount)) {
        m_anim.started = false;
        d = m_anim.rewindAtEnd ? 0.0f : duration;
    }
    return d;
}

void Object::FireEvents(float a) {
    const float p = m_lastAnimationTime;
    const float windowEnd = m_anim.windowStart + m_anim.windowDuration;
    // By index: a callback may add or clear events.
    for (size_t i = 0; i < m_events.size(); ++i) {
        const float e = m_events[i].time;
        if (e < m_anim.windowStart || e > windowEnd) continue;
        // Playing forward, an event fires when it lies after the previous time and not after the
        // current one. After a wrap it fires in the tail or the head: going from 1.9 to 0.1 fires
        // events at 1.95 and 0.05 but not at 1.0.
        const bool crossed = (a > p && e > p && a >= e) || (p > a && (e > p || a >= e)) || a == e;
        if (crossed && m_events[i].callback) m_events[i].callback(m_events[i].value, this, a);
    }
}

size_t Object::SlotIndex(float a) const {
    // The table must not be empty, or this subtraction would wrap; ApplyKeys checks that first.
    const size_t last = m_slotTable.size() - 1;
    // A track may end past its last slot, and a step of 0 has no slots at all: clamp.
    if (!(m_slotStep > 0)) return last;
    // Seconds over a step in milliseconds: 0.25 s with a step of 100 ms gives 2.5, so slot 2.
    const float slot = a / m_slotStep * 1000.0f;
    // Written as a negation so that NaN, like a negative value, ends here and does not reach the
    // cast.
    if (!(slot >= 0)) return 0;
    return slot >= float(last) ? last : size_t(slot);
}

void Object::ApplyKeys(float a) {
    const std::vector<D3DXMATRIX>& keys = *m_pKeyMatrices;
    const std::vector<float>& times = *m_pKeyTimes;
    if (keys.empty()) return;
    const size_t last = keys.size() - 1;
    if (a >= Seconds(m_animTimeEnd) || m_slotTable.empty()) {
        m_matLocal = keys[last];
        return;
    }
    // The keys can be cleared or replaced without rebuilding the table, so its entry is limited to
    // the keys that exist.
    const size_t k = size_t(std::clamp<int64_t>(m_slotTable[SlotIndex(a)], 0, int64_t(last)));
    if (k == last) {
        m_matLocal = keys[last];
    } else if (m_anim.blending) {
        // The divisor is not zero: blending is switched on only with a duration of at least 0.005
        // s.
        const float f = std::clamp(float(m_anim.timer.GetTime()) / m_anim.blendDuration, 0.0f, 1.0f);
        m_matLocal = BlendMatrices(keys[k + 1], m_anim.blendFrom, f);
    } else {
        const float gap = times[k + 1] - times[k];
        // Share of the way to the next key: at 0.25 s between keys at 0.1 and 0.4 s it is 0.5.
        // Keys with equal times would divide by zero, so they use 1.
        const float f = gap > 0 ? (a - times[k]) / gap : 1.0f;
        m_matLocal = BlendMatrices(keys[k + 1], keys[k], f);
    }
}
