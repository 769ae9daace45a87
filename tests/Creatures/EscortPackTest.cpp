// Pilot fish and sharksuckers end to end on the generated packs: the three sharks with their
// escorts and riders for a minute, the groups' behaviour without sharks or without their
// prototypes, and a series of pictures of a shark with its company.
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "CreaturesTestSupport.h"
#include "Creatures/PilotFish.h"
#include "Creatures/SharkBoid.h"
#include "Creatures/SharkFlock.h"
#include "Creatures/SeaCreatures.h"
#include "Creatures/Sharksucker.h"
#include "Engine/StateManager.h"
#include "Placement.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "SharkTestSupport.h"
#include "common/GlBackend.h"
#include "common/GoldenPicture.h"
#include "common/SuiteFolders.h"
#include "platform/CRT.h"
#include "platform/Testing.h"
#include "platform/Win32.h"

namespace pelagor::test {
namespace {

class EscortPackTest : public SharkSceneTest {
protected:
    void SetUp() override {
        SharkSceneTest::SetUp();
        if (HasFatalFailure()) return;
        if (!FindResourceA(nullptr, "PELAGOR_SHARK.SSS", RT_RCDATA) || !FindResourceA(nullptr, "UNITS.SSS", RT_RCDATA))
            FAIL() << "the build embedded no creature packs";
        platform::testing::RecordDeviceCalls(false);
        ASSERT_TRUE(m_tuning.LoadControlFile());
        m_scene->LoadScene("Pelagor_Shark.SSS", nullptr);
        m_scene->LoadScene("Units.SSS", nullptr);
    }

    // The sharks, two seconds of warm-up, then the company as the application sets it up.
    void MakeCompany(const std::vector<const char*>& sharks, unsigned fishPerShark, unsigned riders) {
        for (const char* name : sharks) m_flock.CreateShark(m_scene.get(), 0, name);
        m_flock.SetupShark(&m_tuning, m_scene.get());
        m_flock.ReadTuning(&m_tuning, 0);
        for (int step = 0; step < 200; ++step) {
            AdvanceSeconds(0.01);
            m_flock.Update(0.01f, step % 4 == 0, 0);
        }
        m_riders.ReadTuning(&m_tuning);
        m_riders.Create(m_scene.get(), "Sharksucker01", riders, &m_flock);
        m_riders.m_pSharkFlock = &m_flock;
        m_riders.BindBones();
        m_riders.ReadTuning(&m_tuning);
        m_pilots.CreateFish(m_scene.get(), "Pilotfish01", unsigned(sharks.size()) * fishPerShark, &m_flock);
        m_pilots.BindBones(m_scene.get(), &m_flock);
        m_pilots.ReadTuning(&m_tuning);
    }

    // One frame: the sharks in four sub-steps, then the riders and the escorts.
    void StepFrame(int tracking = 1) {
        for (int step = 0; step < 4; ++step) {
            AdvanceSeconds(0.01);
            m_flock.Update(0.01f, step == 0, tracking);
        }
        m_riders.Update(0.04f);
        m_pilots.Update(0.04f);
    }

    static bool FiniteTree(Object* root) {
        bool finite = IsFiniteMatrix(root->GetWorldMatrix());
        root->ForEachDescendant([&](Object* o) { finite = finite && IsFiniteMatrix(o->GetWorldMatrix()); });
        return finite;
    }

    SharkFlock m_flock;
    CPilotFishFlock m_pilots;
    CSharksuckerGroup m_riders;
};

// Whether the fish could take the shark as its new host now (close, alike in heading, on the
// fish's side of its host).
bool EscortCouldMoveTo(const CPilotFish& fish, const SharkBoid& shark) {
    const D3DXVECTOR3 gap = shark.m_position - fish.m_position;
    D3DXVECTOR3 fromHost = fish.m_position - fish.m_pHost->m_position;
    D3DXVECTOR3 toShark = shark.m_position - fish.m_pHost->m_position;
    D3DXVec3Normalize(&fromHost, &fromHost);
    D3DXVec3Normalize(&toShark, &toShark);
    return D3DXVec3Length(&gap) < fish.m_hostChangeDistance &&
           AngleBetween(shark.m_heading, fish.m_heading) < fish.m_hostChangeAngle &&
           AngleBetween(toShark, fromHost) < kCreaturePi / 2;
}

// Near its host: within the area radius of one of the host's body spheres.
bool EscortNearHost(const CPilotFish& fish) {
    for (const SharkBoid::ObstacleBone& bone : fish.m_pHost->m_obstacleBones) {
        const D3DXVECTOR3 gap = fish.m_position - bone.worldPosition;
        if (D3DXVec3Length(&gap) <= bone.areaRadius) return true;
    }
    return false;
}

// 60 s at 25 frames a second, the sharks in 0.01 s sub-steps: the escorts keep to their hosts,
// move over only to a shark that qualifies, and every bone of escorts and riders stays finite;
// the riders hang on their sharks' points.
TEST_F(EscortPackTest, ThreeSharksWithEscortsAndRidersForAMinute) {
    pelagor_srand(64);
    MakeCompany({"Shark01", "Shark02", "Shark03"}, 3, 5);
    ASSERT_EQ(3u, m_flock.m_sharks.size());
    ASSERT_EQ(10u, m_pilots.m_fish.size());
    ASSERT_EQ(6u, m_riders.m_suckers.size());
    for (const CPilotFish* fish : m_pilots.m_fish) {
        ASSERT_NE(nullptr, fish->m_pHost);
        EXPECT_EQ(4u, fish->m_bodyWave.GetBoneCount());
        EXPECT_GT(fish->m_trail.GetSamples().capacity(), 0u);
    }
    for (const CSharksucker* rider : m_riders.m_suckers) EXPECT_EQ(5u, rider->m_bodyWave.GetBoneCount());
    int fishFrames = 0, nearHost = 0, changes = 0, longestAway = 0;
    int awayFor[10] = {};
    float farthest = 0;
    for (int frame = 0; frame < 1500; ++frame) {
        for (int step = 0; step < 4; ++step) {
            AdvanceSeconds(0.01);
            m_flock.Update(0.01f, step == 0, 1);
        }
        m_riders.Update(0.04f);
        std::map<const CPilotFish*, std::vector<const SharkBoid*>> couldMove;
        for (const CPilotFish* fish : m_pilots.m_fish)
            for (const SharkBoid* shark : m_flock.m_sharks)
                if (shark != fish->m_pHost && EscortCouldMoveTo(*fish, *shark)) couldMove[fish].push_back(shark);
        std::vector<const SharkBoid*> hosts;
        for (const CPilotFish* fish : m_pilots.m_fish) hosts.push_back(fish->m_pHost);
        m_pilots.Update(0.04f);
        for (size_t i = 0; i < hosts.size(); ++i) {
            const CPilotFish& fish = *m_pilots.m_fish[i];
            if (fish.m_pHost != hosts[i]) {
                ++changes;
                const auto& allowed = couldMove[&fish];
                EXPECT_NE(allowed.end(), std::find(allowed.begin(), allowed.end(), fish.m_pHost))
                    << "fish " << i << " moved to a shark that did not qualify at frame " << frame;
            }
            if (frame >= 25) {
                ++fishFrames;
                nearHost += EscortNearHost(fish);
                awayFor[i] = EscortNearHost(fish) ? 0 : awayFor[i] + 1;
                longestAway = std::max(longestAway, awayFor[i]);
                const D3DXVECTOR3 gap = fish.m_position - fish.m_pHost->m_position;
                farthest = std::max(farthest, D3DXVec3Length(&gap));
            }
            if (frame < 25) continue;  // from the tuning's speed to its host's
            ASSERT_GE(fish.m_speed, 0.5f * 40 - 1e-3f);
            ASSERT_LE(fish.m_speed, 2 * 65 + 1e-3f);
        }
        if (frame % 100 == 0) {
            for (const CPilotFish* fish : m_pilots.m_fish) ASSERT_TRUE(FiniteTree(fish->m_pRoot)) << frame;
            for (const CSharksucker* rider : m_riders.m_suckers) ASSERT_TRUE(FiniteTree(rider->m_pRoot)) << frame;
        }
    }
    // Near a body sphere of the host most of the time (about 70%); a fish that strays, or has
    // just moved over from 150 units away, is back within ten seconds.
    EXPECT_GT(nearHost, fishFrames * 2 / 3) << nearHost << " of " << fishFrames << " fish-frames near the host";
    EXPECT_LT(longestAway, 250);
    EXPECT_LT(farthest, 200);
    RecordProperty("HostChanges", changes);
    int riding = 0;
    for (const CSharksucker* rider : m_riders.m_suckers) {
        if (!rider->m_pShark) {
            EXPECT_FALSE(rider->m_pMesh->IsVisible());
            continue;
        }
        ++riding;
        EXPECT_TRUE(rider->m_pMesh->IsVisible());
        EXPECT_EQ(rider->m_pShark->m_sharksuckerPoints[size_t(rider->m_point)], rider->m_pRoot->GetParent());
        const D3DXVECTOR3 gap = *rider->m_pRoot->GetWorldPosition() - *rider->m_pRoot->GetParent()->GetWorldPosition();
        EXPECT_LT(D3DXVec3Length(&gap), 1e-3f);
    }
    // "Num.min" 0 and "Num.max" 1: none or one a shark.
    EXPECT_LE(riding, 3);
}

// Sharks drawn first with a camera that sees the whole sea from far above, then with one that
// looks up at the surface and sees none of them: the culling of their skinned meshes tells how
// long each was out of view. Seen, every shark keeps its riders; unseen past the switch time, each
// gets a new set once and keeps it while it stays out of view.
TEST_F(EscortPackTest, RidersAreReDealtOnlyOnSharksTheCameraDoesNotSee) {
    pelagor_srand(5);
    *m_tuning.GetValue(0, "SharkFish.Sharksucker01.Num.min") = 1;  // so that a new set differs
    MakeCompany({"Shark01", "Shark02"}, 1, 6);
    using RiderSet = std::set<std::tuple<const CSharksucker*, int32_t, float>>;
    const auto ridersOf = [this](const SharkBoid* shark) {
        RiderSet riders;
        for (const CSharksucker* rider : m_riders.m_suckers)
            if (rider->m_pShark == shark) riders.insert({rider, rider->m_point, rider->m_scale});
        return riders;
    };
    std::vector<RiderSet> dealt;
    for (const SharkBoid* shark : m_flock.m_sharks) dealt.push_back(ridersOf(shark));
    using namespace pelagor::packs;
    ScenePackWriter cameras;
    Lens wide;
    wide.fov = 2.6f;
    const struct {
        const char* name;
        Vec3 eye, target;
        int redeals;
    } views[] = {{"above", {80, 50, 900}, {80, 50, -100}, 0}, {"up", {80, 50, 900}, {80, 50, 2000}, 1}};
    for (const auto& view : views) {
        SCOPED_TRACE(view.name);
        auto* camera = new Camera(*AddKitCamera(cameras, view.name, LookingAt(view.eye, view.target), wide));
        m_scene->AddObject(camera);
        m_scene->SetCurrentCamera(camera);
        std::vector<int> redeals(dealt.size(), 0);
        for (int frame = 0; frame < 150; ++frame) {  // 6 s, three times the switch time
            StepFrame();
            m_scene->GetRoot()->Update();
            m_device->BeginScene();
            m_scene->Render();
            m_device->EndScene();
            for (size_t i = 0; i < dealt.size(); ++i) {
                const RiderSet now = ridersOf(m_flock.m_sharks[i]);
                redeals[i] += now != dealt[i];
                dealt[i] = now;
            }
        }
        EXPECT_EQ(std::vector<int>(dealt.size(), view.redeals), redeals);
    }
}

// Frames longer than the sharks take (a slow machine: here 0.25 s): the pilot fish take the same
// time as their sharks, so they keep round them. Given the whole frame they swam ahead of their
// sharks' snouts nearly all the time and turned back to them, head on.
TEST_F(EscortPackTest, OnLongFramesTheEscortsKeepToTheirSharks) {
    pelagor_srand(1);
    SeaCreatures sea(&m_tuning);
    sea.SetScenes(m_scene.get(), nullptr);
    sea.InitSharkFlock(0, false);
    sea.InitPilotFishes(0);
    ASSERT_FALSE(sea.GetSharkFlock().m_sharks.empty());
    int fishFrames = 0, ahead = 0;
    for (int frame = 0; frame < 160; ++frame) {
        AdvanceSeconds(0.25);
        sea.UpdateSharkFlock(0.25f, nullptr);
        sea.UpdateEscorts(0.25f);
        if (frame < 20) continue;  // from their random start headings
        for (const CPilotFish* fish : sea.GetPilotFish().m_fish) {
            const SharkBoid& host = *fish->m_pHost;
            const D3DXVECTOR3 gap = fish->m_position - host.m_position;
            ++fishFrames;
            ahead += D3DXVec3Dot(&gap, &host.m_heading) > 24 * host.m_scale;  // the snout, 24 ahead of the root
        }
    }
    EXPECT_LT(ahead, fishFrames / 3) << ahead << " of " << fishFrames << " fish-frames ahead of the host's snout";
}

// Mended: without sharks the escorts stay hidden and hostless instead of drawing a host from
// nothing; without their prototypes both groups stay empty.
TEST_F(EscortPackTest, WithoutSharksOrPrototypesTheGroupsStayQuiet) {
    SharkFlock none;
    m_pilots.CreateFish(m_scene.get(), "Pilotfish01", 2, &none);
    m_pilots.BindBones(m_scene.get(), &none);
    m_pilots.ReadTuning(&m_tuning);
    ASSERT_EQ(3u, m_pilots.m_fish.size());
    std::vector<D3DXMATRIX> poses;
    for (const CPilotFish* fish : m_pilots.m_fish) {
        EXPECT_EQ(nullptr, fish->m_pHost);
        EXPECT_FALSE(fish->m_pMesh->IsVisible());
        poses.push_back(fish->m_pRoot->GetMatrix());
    }
    for (int i = 0; i < 3; ++i) m_pilots.Update(0.1f);
    for (size_t i = 0; i < poses.size(); ++i)
        EXPECT_TRUE(MatrixNear(poses[i], m_pilots.m_fish[i]->m_pRoot->GetMatrix()));
    const std::string log = NewLog();
    const std::string line = "Pilot fish \"Pilotfish01\": no sharks to escort, the fish stay hidden\n";
    ASSERT_NE(std::string::npos, log.find(line));
    EXPECT_EQ(std::string::npos, log.find(line, log.find(line) + 1)) << "logged once";

    m_flock.CreateShark(m_scene.get(), 0, "Shark01");
    m_flock.SetupShark(&m_tuning, m_scene.get());
    m_flock.ReadTuning(&m_tuning, 0);
    CPilotFishFlock lost;
    CSharksuckerGroup adrift;
    lost.CreateFish(m_scene.get(), "Nofish01", 3, &m_flock);
    lost.BindBones(m_scene.get(), &m_flock);
    lost.ReadTuning(&m_tuning);
    adrift.ReadTuning(&m_tuning);
    adrift.Create(m_scene.get(), "Nosucker01", 3, &m_flock);
    adrift.BindBones();
    EXPECT_TRUE(lost.m_fish.empty());
    EXPECT_TRUE(adrift.m_suckers.empty());
    for (int i = 0; i < 3; ++i) {
        StepFrame();
        lost.Update(0.04f);
        adrift.Update(0.04f);
    }
    // The unit manager says why once each; no clone is tried.
    EXPECT_NE(std::string::npos, NewLog().find("Unit dummy name \"Nofish01Dummy01\" is incorrect"));
    EXPECT_NE(std::string::npos, NewLog().find("Unit dummy name \"Nosucker01Dummy01\" is incorrect"));
    EXPECT_EQ(std::string::npos, NewLog().find("UnitManager::Clone"));
}

// The pictures' water colour and what differs clearly from it.
constexpr D3DCOLOR kEscortWater = 0xff024a5c;

int EscortPixels(const Picture& picture) {
    int count = 0;
    for (uint32_t v : picture.argb) {
        int d = 0;
        for (int shift : {0, 8, 16}) d += std::abs(int((v >> shift) & 0xff) - int((kEscortWater >> shift) & 0xff));
        count += d > 40;
    }
    return count;
}

void WriteEscortPicture(const std::string& path, const Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    image.format = PNG_FORMAT_BGRA;
    png_image_write_to_file(&image, path.c_str(), 0, picture.argb.data(), 0, nullptr);
}

class EscortScreenshotTest : public EscortPackTest {
protected:
    void SetUp() override {
        setenv("LP_NUM_THREADS", "2", 0);
        EscortPackTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        if (!platform::testing::DeviceDrawsPixels(m_device)) GTEST_SKIP() << "no OpenGL context on this machine";
        using namespace pelagor::packs;
        ScenePackWriter lights;
        const Frame sun = LookingAt({40, 20, 300}, {0, 50, 0});
        m_scene->AddObject(new Light(*AddDirectionalLight(lights, "Sun", sun, 0.9f, 0.2f)));
    }
    Picture Draw() {
        m_scene->GetRoot()->Update();
        CStateManager* states = GetStateManager();
        states->SetRenderState(D3DRS_AMBIENT, 0xff73c9d4);
        for (DWORD s = 0; s < 4; ++s) {
            states->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            states->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            states->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        }
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kEscortWater, 1.f, 0);
        m_device->BeginScene();
        m_scene->Render();
        m_device->EndScene();
        return ReadBackBufferOpaque(m_device);
    }

    GlBackendForTest m_glBackend;  // made before the device, which reads the environment
};

// One shark with a rider on every point and its three escorts, seen from below and to one side
// while a camera follows it (escort-screenshots/ in the working folder, for a look): the riders
// sit on the belly and the flanks and bend as the body swims; the escorts stay in the picture.
TEST_F(EscortScreenshotTest, RidersOnTheBellyAndFlanksBendWithTheBody) {
    pelagor_srand(7);
    *m_tuning.GetValue(0, "SharkFish.Sharksucker01.Num.min") = 5;
    MakeCompany({"Shark01"}, 3, 4);
    const SharkBoid& shark = *m_flock.m_sharks[0];
    ASSERT_EQ(5u, shark.m_sharksuckerPoints.size());
    for (const CSharksucker* rider : m_riders.m_suckers) ASSERT_EQ(&shark, rider->m_pShark);
    using namespace pelagor::packs;
    ScenePackWriter cameras;
    mkdir("escort-screenshots", 0755);
    std::map<const CSharksucker*, std::pair<float, float>> bends;  // lowest and highest
    int belly = 0, flank = 0, pictured = 0;
    for (int shot = 0; shot < 8; ++shot) {
        for (int frame = 0; frame < 12; ++frame) StepFrame(0);
        // From 90 units below and to the shark's left, a little ahead of it.
        const D3DXVECTOR3 p = shark.m_position, h = shark.m_heading;
        const Vec3 target{p.x + h.x * 10, p.y + h.y * 10, p.z - 5};
        const Vec3 eye{target.x - h.y * 60 + h.x * 20, target.y + h.x * 60 + h.y * 20, target.z - 70};
        auto* camera = new Camera(*AddKitCamera(cameras, "Below" + std::to_string(shot), LookingAt(eye, target)));
        m_scene->AddObject(camera);
        m_scene->SetCurrentCamera(camera);
        const Picture picture = Draw();
        char name[64];
        std::snprintf(name, sizeof name, "escort-screenshots/below_%02d.png", shot);
        WriteEscortPicture(name, picture);
        pictured += EscortPixels(picture) > 2000;
        for (const CSharksucker* rider : m_riders.m_suckers) {
            auto& [low, high] = bends.try_emplace(rider, 0.0f, 0.0f).first->second;
            low = std::min(low, rider->m_bend.GetValue());
            high = std::max(high, rider->m_bend.GetValue());
            // Where it hangs, in the shark's own frame (+x its left, +z its back).
            D3DXMATRIX inverse;
            D3DXMatrixInverse(&inverse, nullptr, &shark.m_pRoot->GetWorldMatrix());
            D3DXVECTOR3 at;
            D3DXVec3TransformCoord(&at, rider->m_pRoot->GetWorldPosition(), &inverse);
            if (at.z < -2 && std::fabs(at.x) < std::fabs(at.z)) ++belly;
            else if (std::fabs(at.x) >= std::fabs(at.z)) ++flank;
            ASSERT_LT(D3DXVec3Length(&at), 60) << "a rider off its shark";
        }
    }
    EXPECT_EQ(8, pictured);
    EXPECT_GT(belly, 0);
    EXPECT_GT(flank, 0);
    EXPECT_EQ(8 * 5, belly + flank);
    // Every rider bent as the body swam.
    // Every rider on the body bent as the body swam (the head only nods, which bends none).
    for (const auto& [rider, range] : bends) {
        const std::string bone = shark.FindSharksuckerAttachment(rider->m_point)->bone->GetName();
        if (bone.find("Bone_Body") == std::string::npos) continue;
        EXPECT_GT(range.second - range.first, 0.005f) << rider->m_pRoot->GetName() << " on " << bone;
    }
}

// Each shark kind at rest, a rider on every point at the largest scale the tuning deals, seen in
// profile from its left just under the belly and from below (golden/escort_riders_<shark>_<view>):
// every rider's back lies on the skin along its length, no water between.
TEST_F(EscortScreenshotTest, RidersLieOnTheSkinOfEverySharkKind) {
    pelagor_srand(7);
    *m_tuning.GetValue(0, "SharkFish.Sharksucker01.Num.min") = 5;
    *m_tuning.GetValue(0, "SharkFish.Sharksucker01.Scale.min") = 0.7f;
    const std::vector<const char*> kinds = {"Shark01", "Shark02", "Shark03"};
    for (const char* name : kinds) m_flock.CreateShark(m_scene.get(), 0, name);
    m_flock.SetupShark(&m_tuning, m_scene.get());
    m_flock.ReadTuning(&m_tuning, 0);
    ASSERT_EQ(kinds.size(), m_flock.m_sharks.size());
    // Far apart, so each picture shows one shark.
    for (size_t k = 0; k < kinds.size(); ++k) {
        D3DXMATRIX at;
        D3DXMatrixTranslation(&at, 400.0f * float(k), 0, 0);
        m_flock.m_sharks[k]->m_pRoot->SetMatrix(at);
    }
    m_riders.ReadTuning(&m_tuning);
    m_riders.Create(m_scene.get(), "Sharksucker01", 14, &m_flock);  // the unit and 14 clones
    m_riders.BindBones();
    m_riders.ReadTuning(&m_tuning);
    ASSERT_EQ(15u, m_riders.m_suckers.size());
    for (const CSharksucker* rider : m_riders.m_suckers) ASSERT_NE(nullptr, rider->m_pShark);
    m_riders.Update(0);
    using namespace pelagor::packs;
    ScenePackWriter cameras;
    struct View {
        const char* name;
        Vec3 eye, target;  // in the shark's frame: +x its left, +y backwards, +z up
    };
    const View views[] = {{"side", {70, 42, -9}, {0, 42, -7}}, {"below", {25, 45, -70}, {0, 45, -4}}};
    for (size_t k = 0; k < kinds.size(); ++k) {
        for (const View& view : views) {
            const Vec3 shift{400.0f * float(k), 0, 0};
            auto* camera = new Camera(*AddKitCamera(cameras, std::string(kinds[k]) + view.name,
                                                    LookingAt(view.eye + shift, view.target + shift)));
            m_scene->AddObject(camera);
            m_scene->SetCurrentCamera(camera);
            EXPECT_TRUE(MatchesGoldenIn(SuiteGoldenFolder(), Draw(),
                                        std::string("escort_riders_") + kinds[k] + "_" + view.name, 6));
        }
    }
}

}  // namespace
}  // namespace pelagor::test
