#pragma once
// One scalar eased toward a target without jumps in its rate: a change of target plans the whole
// approach at once (speed up, hold the maximum rate, brake to a stop) as a short queue of timed
// segments, which Advance plays forward. The value is signed; the rate is a magnitude and each
// segment carries its direction. Render thread only.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>

class CMotionProfile {
public:
    enum Mode : int32_t { Accelerate = 0, Decelerate = 1, Constant = 2 };
    struct Segment {
        int32_t mode;
        float duration;  // seconds
        float factor;    // +1 or -1: which way the segment moves the value
    };

    static float SignOf(float x) { return x >= 0 ? 1.0f : -1.0f; }
    // Time to change a rate from a to b at acceleration c.
    static float TimeToChange(float a, float b, float c) { return std::fabs(b - a) / c; }
    // Distance covered while a rate changes from a to b at acceleration c.
    static float DistanceToChange(float a, float b, float c) { return std::fabs((b * b - a * a) / (2 * c)); }

    // Re-plans toward t; a target equal to the current one (exactly) keeps the plan.
    void SetTarget(float t);
    // Plays the plan forward; one call may finish several segments.
    void Advance(float dt);
    // Appends the approach from x at rate b to g; never clears the queue. Nothing is planned while
    // the max rate is 0: the value then holds still.
    void Plan(float x, float b, float g);

    float GetValue() const { return m_value; }
    float GetTarget() const { return m_target; }
    float GetRate() const { return m_rate; }
    float GetMaxRate() const { return m_maxRate; }
    float GetAcceleration() const { return m_acceleration; }
    float GetDeceleration() const { return m_deceleration; }
    bool IsIdle() const { return m_segments.empty(); }
    const std::deque<Segment>& GetSegments() const { return m_segments; }

    // These keep the rate, so a value in motion starts its next plan at its current speed.
    void SetValue(float v) {
        m_value = v;
        Stop();
    }
    // A negative max rate is stored as 0.
    void SetMaxRate(float maxRate) {
        m_maxRate = std::max(0.0f, maxRate);
        Stop();
    }
    // Only positive values are taken.
    void SetAcceleration(float acceleration) {
        if (!(acceleration > 0)) return;
        m_acceleration = acceleration;
        Stop();
    }
    void SetDeceleration(float deceleration) {
        if (!(deceleration > 0)) return;
        m_deceleration = deceleration;
        Stop();
    }

private:
    // Drops the plan where the value stands.
    void Stop() {
        m_target = m_value;
        m_elapsed = 0;
        m_direction = 1;
        m_segments.clear();
    }

    std::deque<Segment> m_segments;
    float m_elapsed = 0;    // seconds spent in the front segment
    float m_direction = 1;  // factor of the segment played last
    float m_target = 0;
    float m_value = 0;
    float m_rate = 0;
    float m_maxRate = 0;
    float m_acceleration = 1;
    float m_deceleration = 1;
};
