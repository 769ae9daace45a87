#pragma once
// The last few positions of a swimming fish, kept at an even spacing along its path whatever
// the frame rate, turned into one eased bend angle: how much the path turns between its newer
// and older half, spread over the fish's bones, signed by the side (about world z) on which the
// older half lies. Render thread only.
#include <boost/circular_buffer_fwd.hpp>

#include <cstdint>
#include <memory>

#include "Creatures/MotionProfile.h"
#include "platform/D3DX9.h"

class CTrail {
public:
    typedef boost::circular_buffer<D3DXVECTOR3> Samples;

    CTrail();
    ~CTrail();
    CTrail(CTrail&&) noexcept;
    CTrail& operator=(CTrail&&) noexcept;

    // On the bend: max rate, then acceleration, then deceleration (the last two only when > 0).
    void SetSpeedLimits(float maxRate, float acceleration, float deceleration);
    void SetLength(float length) { m_length = length; }
    void SetBoneCount(uint32_t count) { m_boneCount = count; }
    void SetMaxBend(float radians) { m_maxBend = radians; }
    // Drops every sample and keeps at most `capacity` from now on; the bend keeps its value.
    void Reset(int32_t capacity);
    // Kept when the trail is empty or p lies at least length / capacity from the newest sample.
    void AddSample(const D3DXVECTOR3& p);
    // Re-targets the bend from the samples and eases it by dt seconds.
    void Update(float dt);
    float GetBend() const { return m_bend.GetValue(); }

    // Newest first.
    const Samples& GetSamples() const { return *m_pSamples; }
    const CMotionProfile& GetBendProfile() const { return m_bend; }
    // The bend the samples ask for, before easing.
    float TargetBend() const;

private:
    std::unique_ptr<Samples> m_pSamples;
    int32_t m_capacity = 0;
    float m_length = 0;
    uint32_t m_boneCount = 0;
    CMotionProfile m_bend;
    float m_maxBend = 1.5707964f;
};
