/*
 * Moves a value to a target along a speed profile that speeds up, holds and brakes, kept as a
 * queue of timed segments. SetTarget empties the queue and has Plan append new segments; Advance
 * then uses them up from the front, changing the rate and the value. The rate is a magnitude, with
 * its sign in m_direction, so turning round takes a full stop and then a second plan.
 */
#include "Creatures/MotionProfile.h"

void CMotionProfile::Plan(float x, float b, float g) {
    if (m_maxRate <= 0) return;  // a constant segment would never end
    const float diff = g - x, s = SignOf(diff), distance = std::fabs(diff);
    const float stop = DistanceToChange(b, 0, m_deceleration);
    if (distance <= stop) {
        m_segments.push_back({Decelerate, TimeToChange(b, 0, m_deceleration), s});
        return;
    }
    const float full = DistanceToChange(b, m_maxRate, m_acceleration) + DistanceToChange(m_maxRate, 0, m_deceleration);
    if (distance > full) {
        m_segments.push_back({Accelerate, TimeToChange(b, m_maxRate, m_acceleration), s});
        m_segments.push_back({Constant, std::max(0.0f, (distance - full) / m_maxRate), s});
        m_segments.push_back({Decelerate, TimeToChange(m_maxRate, 0, m_deceleration), s});
        return;
    }
    // The top rate is never reached, so this solves (peak² - b²) / 2a + peak² / 2d = distance for
    // the rate where braking must begin. With both rates 1, b 0 and distance 4, peak is 2: 2 units
    // up and 2 down.
    const float peak =
        std::sqrt((2 * m_acceleration * distance + b * b) / (m_acceleration / m_deceleration + 1));
    m_segments.push_back({Accelerate, TimeToChange(b, peak, m_acceleration), s});
    m_segments.push_back({Decelerate, TimeToChange(peak, 0, m_deceleration), s});
}

void CMotionProfile::SetTarget(float t) {
    // Repeating the same target leaves the running plan and its elapsed time alone.
    if (t == m_target) return;
    m_target = t;
    m_elapsed = 0;
    m_segments.clear();
    if (m_rate == 0) {
        Plan(m_value, 0, t);
        return;
    }
    const float stop = DistanceToChange(m_rate, 0, m_deceleration);
    if (std::fabs(t - m_value) > stop && SignOf(t - m_value) == m_direction) {
        Plan(m_value, m_rate, t);
        return;
    }
    // Behind, or too close to stop before it: brake to rest past the value, then come back.
    const float stopPoint = stop * m_direction + m_value;
    Plan(m_value, m_rate, stopPoint);
    Plan(stopPoint, 0, t);
}

void CMotionProfile::Advance(float dt) {
    while (dt != 0 && !m_segments.empty()) {
        const Segment segment = m_segments.front();
        float used;
        // A step can span segments: with 0.04 left in this one, a step of 0.1 uses 0.04 and
        // carries 0.06 into the next.
        if (m_elapsed + dt >= segment.duration) {
            used = segment.duration - m_elapsed;
            m_elapsed = 0;
            m_segments.pop_front();
            dt = std::max(0.0f, dt - used);
        } else {
            m_elapsed += dt;
            used = dt;
            dt = 0;
        }
        m_direction = segment.factor;
        if (segment.mode == Accelerate)
            m_rate = std::min(m_maxRate, m_rate + used * m_acceleration);
        else if (segment.mode == Decelerate)
            m_rate = std::max(0.0f, std::min(m_maxRate, m_rate - used * m_deceleration));
        m_value += m_rate * segment.factor * used;
    }
}
