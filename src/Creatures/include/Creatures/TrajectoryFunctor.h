#pragma once
// Questions about the path a creature has swum, so that its body can be laid along it: where the
// path, walked back from a cursor, first reaches a given distance from a point, and which way it
// runs at a given arc length behind its newest end.
#include <boost/circular_buffer_fwd.hpp>

#include <cstddef>

#include "platform/D3DX9.h"

class CTrajectoryFunctorInterface {
public:
    virtual D3DXVECTOR3 PointAtDistance(float distance, const D3DXVECTOR3& origin) = 0;
    virtual D3DXVECTOR3 DirectionAtDistance(float distance) = 0;
    virtual void Rewind() = 0;

protected:
    // Never destroyed through the interface.
    ~CTrajectoryFunctorInterface() = default;
};

// A creature's past positions, newest at the front; a full buffer forgets its oldest.
typedef boost::circular_buffer<D3DXVECTOR3> CTrajectory;
constexpr size_t kTrajectoryCapacity = 2000;

// Reads the trajectory its owner keeps (not owned; it must outlive the functor).
class DolphineTrajectoryFunctor : public CTrajectoryFunctorInterface {
public:
    DolphineTrajectoryFunctor() = default;
    explicit DolphineTrajectoryFunctor(const CTrajectory* trajectory) : m_pTrajectory(trajectory) {}
    virtual ~DolphineTrajectoryFunctor() = default;

    void SetTrajectory(const CTrajectory* trajectory) {
        m_pTrajectory = trajectory;
        m_cursor = kPastEnd;
    }
    // The first crossing of the sphere of that radius around the origin, going from the cursor
    // toward older points; (0, 0, 0) when there is none. Each search resumes where the last stopped.
    D3DXVECTOR3 PointAtDistance(float distance, const D3DXVECTOR3& origin) override;
    // The direction of travel at that arc length behind the newest point; (0, 0, 0) past the end.
    D3DXVECTOR3 DirectionAtDistance(float distance) override;
    // Puts the cursor on the newest point (past the end when there is none).
    void Rewind() override;

    static constexpr size_t kPastEnd = size_t(-1);
    // An index from the front, or kPastEnd.
    size_t GetCursor() const { return m_cursor; }

private:
    const CTrajectory* m_pTrajectory = nullptr;
    size_t m_cursor = kPastEnd;
};
