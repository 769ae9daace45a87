// The shipped tuning file as the renderer embeds it: every line loads, the values the scene
// depends on are there, and a save of the loaded tree reads back to the same tree.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "Utils/Log.h"
#include "Utils/TuningControl.h"
#include "common/TempFolders.h"
#include "platform/Win32.h"

namespace {

using pelagor::test::PelagorTest;
using pelagor::test::ReadFileBytes;

struct ShippedValue {
    const char* path;
    float shipped;
};

// A few keys of every group; none of these equals the default the test passes, so a key
// missing from the file would show.
const ShippedValue kSample[] = {
    {"Sharkss.Parts.PlavnikDown.Strength.x", 0.22f},
    {"Sharkss.Parts.EyeRotation.AngleLim.x", 0.34f},  // a hidden line
    {"Sharkss.Area.Position.z", -110.0f},
    {"Sharkss.Parameters.CloneParameters.LevelHeight", 68.0f},
    {"Sharkss.Speeds.m_MaxSpeed", 65.0f},
    {"Sharkss.BoneObstacles.Bone_Head02", 20.0f},
    {"Sharkss.Precalculate.NumSteps", 200.0f},
    {"Boids.Herring01.SetToAll.CollisionCheckRadius", 21.0f},
    {"Boids.Scomber01.SetToAll.FlockSpeedFactor", 1.300003f},
    {"Boids.Herring01.AreaPosition.z", -130.0f},
    {"Boids.Herring01.NumBoids_5", 200.0f},
    {"Boids.Scomber01.Bend.MaxAngle", 50.0f},
    {"Boids.Obstacles.Shark02", 1.0f},
    {"PilotFish.Boids.SetToAll.ZAxizMovementFactor", 0.95f},
    {"PilotFish.Animation.AmplitudePosFactor", 0.0026f},
    {"PilotFish.InitParameters.NumPerShark_1", 3.0f},
    {"Camera.Tracking.ChangeTargetTimeMax", 3.499999f},
    {"Camera.TargetNoise.Strength.z", 410.100006f},
    {"Camera.Noise.Main1.Translation.Frequency.z", 0.050003f},  // hidden
    {"Camera.ControlledCamera.XSpeed", 0.002f},
    {"Fog.ColorR", 0.007674f},
    {"Fog.Depth.EndDepth", -2000.0f},
    {"Fog.LeavesDensity", 0.0033f},
    {"Tuning.Colors.ActiveAdd.r", 0.79f},
    {"Tuning.BackgroundDispl.x", 3.0f},
    {"Caustic.Shark.MinBrightnessHeight", -1000.0f},
    {"Caustic.TexCoordMove.y", 0.050003f},
    {"Plankton.ParticleAppearTimeFrom", 0.007f},
    {"Plankton.EmitterAreaRadius", 3000.0f},
    {"Leaves.Leaves.WaveDirY.Y", -0.119f},
    {"Water.Geom.Chopping", 0.00017f},
    {"Water.Material.Bump.Displ1.x", -0.003f},
    {"SharkFish.Sharksucker01.Animation.WaveSpeed", -3.0f},
    {"SharkFish.Sharksucker01.Graphics.Num_5", 5.0f},
    {"Glow.TotalBlur", 110.0f},
    {"Glow.ViewportExtents.Left", 0.4f},
    {"Effects.Scomber.BumpDiffuseLevel", 40.0f},
    {"Ambient.g", 0.79f},
    {"ControlledCamera.AspectRatio", 1.78f},
    {"ControlledCamera.FarPlane", 2100.0f},
    {"Light.Direct01.Color.b", 0.1f},
    {"Debug.VectorsLength", 0.6f},
    {"Sounds.Ambient.MaxVolume", 65.0f},  // hidden
    {"MultipassDepthBias", -0.00001f},
    {"LogoColorG", 161.0f},
    {"NamesTextShadowShiftY", 0.6f},
};

// The lines of a tuning text without the "#" marks, which a save puts on every key no code
// read, and without carriage returns.
std::vector<std::string> Unmarked(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(!line.empty() && line[0] == '#' ? line.substr(1) : line);
    }
    return lines;
}

class ShippedTuningTest : public PelagorTest {};

TEST_F(ShippedTuningTest, LoadsEveryLineSilently) {
    const size_t logMark = GetMainLog()->GetText().size();
    TuningControl tuning;
    EXPECT_TRUE(tuning.LoadControlFile());
    // Duplicate keys, unknown kinds and trailing text are accepted with a message only.
    EXPECT_EQ(GetMainLog()->GetText().substr(logMark), "");
}

TEST_F(ShippedTuningTest, SampleReadsBackItsShippedValue) {
    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadControlFile());
    for (const ShippedValue& key : kSample) {
        SCOPED_TRACE(key.path);
        ASSERT_TRUE(tuning.Exists(key.path));
        EXPECT_EQ(*tuning.GetValue(key.shipped + 1000.0f, key.path), key.shipped);
    }
    // Negative zero survives as such.
    const float headFrequency = *tuning.GetValue(1.0f, "Sharkss.Parts.HeadNoiseSpeedFactor");
    EXPECT_EQ(headFrequency, 0.0f);
    EXPECT_TRUE(std::signbit(headFrequency));
}

TEST_F(ShippedTuningTest, SavedTreeLoadsToTheSameValues) {
    TuningControl shipped;
    ASSERT_TRUE(shipped.LoadControlFile());
    const std::string saved = Home() + "/values.txt";
    ASSERT_TRUE(shipped.Save(saved));

    // The file is in the writer's own layout: the save repeats it line for line.
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(108), "CONTROLFILE");
    ASSERT_NE(resource, nullptr);
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, resource)));
    const std::string original(bytes, SizeofResource(module, resource));
    EXPECT_EQ(Unmarked(ReadFileBytes(saved)), Unmarked(original));

    // Loading the save and saving again changes no value and no description. The save marked
    // every key (none was read), so it is loaded with the marks ignored: hidden keys would hide
    // the whole tree and move the cursor to the root.
    TuningControl reloaded;
    ASSERT_TRUE(reloaded.LoadFile(saved, 1));
    const std::string resaved = Home() + "/values2.txt";
    ASSERT_TRUE(reloaded.Save(resaved));
    EXPECT_EQ(Unmarked(ReadFileBytes(resaved)), Unmarked(ReadFileBytes(saved)));
    for (const ShippedValue& key : kSample) {
        SCOPED_TRACE(key.path);
        EXPECT_EQ(*reloaded.GetValue(key.shipped + 1000.0f, key.path), key.shipped);
    }
}

}  // namespace
