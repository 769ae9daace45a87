#pragma once
// Shared by the shark tests: a shark skeleton of plain objects named as the shark models name
// them, registered in a scene, and the shipped tuning.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>

#include "Creatures/SharkBoid.h"
#include "Engine/BufferManager.h"
#include "Graphics/DeviceFixture.h"
#include "Graphics/EffectManager.h"
#include "Scene/Object.h"
#include "Scene/Scene.h"
#include "Utils/Timer.h"
#include "Utils/ProcessWideTesting.h"
#include "Utils/TuningControl.h"

namespace pelagor::test {

struct SharkRestBone {
    const char* name;
    const char* parent;  // "" for the dummy
    D3DXVECTOR3 at;      // world position at rest
};

// Snout at y = 0, tail toward +y, as the models lie.
inline const SharkRestBone kSharkSkeleton[] = {
    {"Bone_Body01", "", {0, 24, 0}},
    {"Bone_Body02", "Bone_Body01", {0, 35, 0}},
    {"Bone_Body03", "Bone_Body02", {0, 46, 0}},
    {"Bone_Body04", "Bone_Body03", {0, 57, 0}},
    {"Bone_Body05", "Bone_Body04", {0, 67, 0}},
    {"Bone_Head01", "Bone_Body01", {0, 15, 1}},
    {"Bone_Head02", "Bone_Head01", {0, 6, 2}},
    {"Bone_Jaw01", "Bone_Head01", {0, 14, -4}},
    {"Bone_LHand01", "Bone_Body01", {5, 23, -4}},
    {"Bone_LHand02", "Bone_LHand01", {15, 29, -8}},
    {"Bone_RHand01", "Bone_Body01", {-5, 23, -4}},
    {"Bone_RHand02", "Bone_RHand01", {-15, 29, -8}},
    {"Bone_Spin01", "Bone_Body02", {0, 39, 8}},
    {"Bone_Spin02", "Bone_Spin01", {0, 43, 17}},
    {"Bone_UTale01", "Bone_Body05", {0, 78, 1}},
    {"Bone_UTale02", "Bone_UTale01", {0, 87, 6}},
    {"Bone_UTale03", "Bone_UTale02", {0, 95, 10}},
    {"Bone_DTale01", "Bone_Body05", {0, 79, -2}},
    {"EyeLeft01", "Bone_Head01", {3, 10, 2}},
    {"EyeRight01", "Bone_Head01", {-3, 10, 2}},
    // Sharksucker points: on Head01 (inner), Head02 (first of the chain), Body05 (last), Body02.
    {"_SharksuckerPoint01", "Bone_Head01", {0, 19, -6}},
    {"_SharksuckerPoint02", "Bone_Head02", {0, 8, 3}},
    {"_SharksuckerPoint03", "Bone_Body05", {0, 68, -5}},
    {"_SharksuckerPoint04", "Bone_Body02", {2, 36, -6}},
};

// The upper tail lobe's turn about the body's axis (radians), as the tail bend writes it.
inline float UpperLobeTurn(const SharkBoid& shark) { return std::asin(-shark.m_tailBones[0].bone->GetMatrix()._13); }

// The tip of the upper tail lobe in the shark's own frame (+x its left, +y backwards).
inline D3DXVECTOR3 TailTipInShark(const SharkBoid& shark) {
    D3DXMATRIX inverse, tip;
    D3DXMatrixInverse(&inverse, nullptr, &shark.m_pRoot->GetWorldMatrix());
    D3DXMatrixMultiply(&tip, &shark.m_tailBones[2].bone->GetWorldMatrix(), &inverse);
    return D3DXVECTOR3(tip._41, tip._42, tip._43);
}

class SharkSceneTest : public DeviceTest {
protected:
    // Before the fixtures' members start their clocks on the global timer, which starts at 0
    // whatever an earlier test left: the float steps of AdvanceSeconds stay exact.
    SharkSceneTest() {
        SetDebugTimerMode(1);
        GetGlobalTimer()->SetTime(0.0f);
    }
    void SetUp() override {
        DeviceTest::SetUp();
        SetDebugTimerMode(1);
        m_scene = std::make_unique<Scene>(m_device);
    }
    void TearDown() override {
        m_scene.reset();
        // Effects and shared buffers of a loaded pack must not outlive this test's device.
        ResetProcessWide<EffectManager>();
        ResetProcessWide<CVertexBufferManager>();
        ResetProcessWide<CIndexBufferManager>();
        DeviceTest::TearDown();
    }
    static void AdvanceSeconds(double seconds) {
        CTimer* timer = GetGlobalTimer();
        timer->SetTime(float(timer->GetTime() + seconds));
    }

    // The dummy name + "Dummy01" + suffix and every bone but the omitted ones; returns the dummy.
    Object* AddSkeleton(const std::string& name, const std::string& suffix, const std::set<std::string>& omit = {}) {
        auto* dummy = new Object(name + "Dummy01" + suffix);
        m_scene->AddObject(dummy);
        for (const SharkRestBone& rest : kSharkSkeleton) {
            if (omit.count(rest.name)) continue;
            Object* parent = *rest.parent ? m_scene->FindObject(name + rest.parent + suffix) : dummy;
            if (!parent) continue;
            D3DXVECTOR3 parentAt(0, 0, 0);
            for (const SharkRestBone& p : kSharkSkeleton)
                if (std::string(p.name) == rest.parent) parentAt = p.at;
            auto* bone = new Object(name + rest.name + suffix);
            D3DXMATRIX local;
            D3DXMatrixTranslation(&local, rest.at.x - parentAt.x, rest.at.y - parentAt.y, rest.at.z - parentAt.z);
            bone->SetMatrix(local);
            parent->Link(bone);
            m_scene->AddObject(bone);
        }
        dummy->Update();
        return dummy;
    }

    std::unique_ptr<Scene> m_scene;
    TuningControl m_tuning;
};

}  // namespace pelagor::test
