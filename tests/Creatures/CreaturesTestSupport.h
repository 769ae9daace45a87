#pragma once
// Shared by the creature tests: the deterministic global timer moved by hand, bone chains of
// plain objects, and matrix comparisons.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Scene/Object.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"
#include "common/TempFolders.h"
#include "platform/D3DX9.h"

namespace pelagor::test {

constexpr float kCreaturePi = 3.1415927f;

class CreaturesTest : public PelagorTest {
protected:
    // Before the fixtures' members start their clocks on the global timer, which starts at 0
    // whatever an earlier test left: the float steps of AdvanceSeconds stay exact to 1e-7 s.
    CreaturesTest() {
        SetDebugTimerMode(1);
        GetGlobalTimer()->SetTime(0.0f);
    }
    void SetUp() override {
        PelagorTest::SetUp();
        SetDebugTimerMode(1);
        m_logStart = GetMainLog()->GetText().size();
    }
    // Every local timer follows the global one; not calling this is a paused clock.
    static void AdvanceSeconds(double seconds) {
        CTimer* timer = GetGlobalTimer();
        timer->SetTime(float(timer->GetTime() + seconds));
    }
    std::string NewLog() const { return GetMainLog()->GetText().substr(m_logStart); }

private:
    size_t m_logStart = 0;
};

// Objects at the given world positions, each one's local matrix its own translation (they hang
// under no parent, so local and world agree once updated).
class BoneChain {
public:
    explicit BoneChain(const std::vector<D3DXVECTOR3>& positions) {
        for (size_t i = 0; i < positions.size(); ++i) {
            auto bone = std::make_unique<Object>("Bone" + std::to_string(i));
            D3DXMATRIX m;
            D3DXMatrixTranslation(&m, positions[i].x, positions[i].y, positions[i].z);
            bone->SetMatrix(m);
            bone->SetWorldMatrix(m);
            pointers.push_back(bone.get());
            owned.push_back(std::move(bone));
        }
    }
    std::vector<std::unique_ptr<Object>> owned;
    std::vector<Object*> pointers;
};

inline D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

inline ::testing::AssertionResult MatrixNear(const D3DXMATRIX& expected, const D3DXMATRIX& actual,
                                             float tolerance = 1e-5f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(std::fabs(expected.m[r][c] - actual.m[r][c]) <= tolerance))
                return ::testing::AssertionFailure() << "element " << r << "," << c << ": expected "
                                                     << expected.m[r][c] << ", got " << actual.m[r][c];
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult VectorNear(const D3DXVECTOR3& expected, const D3DXVECTOR3& actual,
                                             float tolerance = 1e-5f) {
    const D3DXVECTOR3 gap = actual - expected;
    if (D3DXVec3Length(&gap) <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected (" << expected.x << ", " << expected.y << ", " << expected.z
                                         << "), got (" << actual.x << ", " << actual.y << ", " << actual.z << ")";
}

inline bool IsFiniteMatrix(const D3DXMATRIX& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m.m[r][c])) return false;
    return true;
}

}  // namespace pelagor::test
