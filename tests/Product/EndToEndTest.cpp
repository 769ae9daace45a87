// The renderer program end to end on the OpenGL back end, on a small display so that the
// sanitized program draws few pixels; testing mode's scene clock, not the wall clock, spaces the
// shots. "/TESTINGMODE=2,2,1" at the lowest and the highest quality writes two screenshots of the
// sea floor, rocks and the moving surface in fog, and the log holds the whole loading sequence and
// no error. "/TESTINGMODE=2,3,1" at quality 4 in both camera modes writes two pictures of the sea
// with its creatures moving.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/OpenGLHere.h"
#include "common/SuiteFolders.h"
#include "AppCommon/RegistryUtils.h"
#include "JpegReader.h"
#include "common/TempFolders.h"
#include "platform/Paths.h"
#include "platform/Direct3D9.h"
#include "platform/Testing.h"
#include "platform/Win32.h"

namespace pelagor::test {
namespace {

struct PictureStats {
    double mean[3] = {};  // red, green, blue
    double deviation = 0;  // of the brightness
};

PictureStats Measure(const DecodedJpeg& picture) {
    PictureStats s;
    const size_t pixels = size_t(picture.width) * size_t(picture.height);
    double sum = 0, sumSquares = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = &picture.rgb[i * 3];
        for (int c = 0; c < 3; ++c) s.mean[c] += p[c];
        const double brightness = (p[0] + p[1] + p[2]) / 3.0;
        sum += brightness;
        sumSquares += brightness * brightness;
    }
    for (double& m : s.mean) m /= double(pixels);
    const double meanBrightness = sum / double(pixels);
    s.deviation = std::sqrt(std::max(0.0, sumSquares / double(pixels) - meanBrightness * meanBrightness));
    return s;
}

double MeanDifference(const DecodedJpeg& a, const DecodedJpeg& b) {
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return sum / double(a.rgb.size());
}

// The renderer's display: the smallest whose modes the product takes.
constexpr char kSmallDisplay[] = "640x480";

// The log's lines that report a failure; the debug overlay's missing font is expected (no loose
// font file is installed). A refused bone row ("... too big ... BoneMatrices") is a creature drawn
// unbent and counts at every quality.
std::vector<std::string> ErrorLines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find("CDebugInfo: FAILED to find any fonts") != std::string::npos) continue;
        // The music player looks for an audio library that does not exist here, then plays on.
        if (line.find("Loading bass library FAILED!") != std::string::npos) continue;
        for (const char* bad : {"ERROR", "Error", "FAILED", "Failed"})
            if (line.find(bad) != std::string::npos) {
                lines.push_back(line);
                break;
            }
    }
    return lines;
}

class EndToEndTest : public PelagorTest {
protected:
    // Runs the renderer in `folder` and returns its exit code.
    static DWORD RunRenderer(const std::string& folder, const std::string& arguments) {
        std::string commandLine = "\"" + platform::ToWindowsPath(pelagor::test::RendererProgram()) + "\" " + arguments;
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        const std::string directory = platform::ToWindowsPath(folder);
        if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(),
                            &startup, &process))
            return DWORD(-1);
        // The sanitized program takes minutes on a loaded machine: wait nearly as long as ctest
        // lets the test run, and leave no program behind when even that is not enough.
        DWORD code = DWORD(-1);
        if (WaitForSingleObject(process.hProcess, 28 * 60 * 1000) == WAIT_TIMEOUT) {
            TerminateProcess(process.hProcess, code);
            WaitForSingleObject(process.hProcess, 10 * 1000);
            ADD_FAILURE() << "the renderer ran for 28 minutes: " << arguments;
        } else {
            GetExitCodeProcess(process.hProcess, &code);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return code;
    }
    std::string LogText() const {
        std::ifstream in(Home() + "/drive_c/Windows/System32/Pelagor.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(EndToEndTest, TestingModeShowsTheSeaAtLowestAndHighestQuality) {
    setenv("PELAGOR_DRAW_BACKEND", "gl", 1);
    setenv("PELAGOR_DISPLAYS", kSmallDisplay, 1);
    if (!OpenGLDrawsHere()) GTEST_SKIP() << "no OpenGL context on this machine";
    for (const char* quality : {"2: 0", "2: 4"}) {
        SCOPED_TRACE(quality);
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Pelagor 3D Screensaver",
                                      "GraphicsQuality", quality, true),
                  S_OK);
        TempDir shots;
        std::remove((Home() + "/drive_c/Windows/System32/Pelagor.log").c_str());  // one run's log
        ASSERT_EQ(RunRenderer(shots.Path(), "/TESTINGMODE=2,2,1"), 0u);
        std::string log = LogText();
        std::erase(log, '\r');  // the log file ends its lines as Windows does
        size_t at = 0;
        for (const char* line : {"Loading scene...", "InitCameras", "InitSharkss", "InitSharkFishes",
                                 "InitPilotFishes", "InitCaustic", "InitWater", "InitSunRays", "Init boids",
                                 "InitAmbientControl", "InitLeaves", "Init sounds"}) {
            at = log.find(std::string(line) + "\n", at);
            ASSERT_NE(at, std::string::npos) << line << "\n" << log;
        }
        EXPECT_EQ(ErrorLines(log), std::vector<std::string>{});
        std::vector<DecodedJpeg> pictures;
        for (const char* name : {"Pelagor01.jpg", "Pelagor02.jpg"}) {
            pictures.push_back(ReadJpeg(shots.Path() + "/" + name));
            ASSERT_EQ(pictures.back().width, 640) << name;
            ASSERT_EQ(pictures.back().height, 480) << name;
            const PictureStats s = Measure(pictures.back());
            EXPECT_GT(s.deviation, 4.0) << name << ": one colour";
            EXPECT_GT(s.mean[2], s.mean[0]) << name << ": not blue-green";
            EXPECT_GT(s.mean[1], s.mean[0]) << name << ": not blue-green";
            // Kept for a person to look at.
            std::ifstream in(shots.Path() + "/" + name, std::ios::binary);
            std::ofstream(std::string("EndToEnd-q") + quality[3] + "-" + name, std::ios::binary) << in.rdbuf();
        }
        // The same frame encodes to the same bytes; from "Camera01" the surface fills little of the
        // view (the floor and the fog most of it), so the moving water changes a small part.
        EXPECT_GT(MeanDifference(pictures[0], pictures[1]), 0.05) << "the water stands still";
    }
}

// "/TESTINGMODE=2,3,1" at quality 4, following the sharks with "Camera01" or from the rocking
// "Camera02": the full loading sequence without an error, and two pictures, the first as the
// three-second fade-in ends, the second a second later, in which the sea moves, the creatures with
// it (kept for a person to look at). A second apart the pictures differ far more than the
// threshold asks (a mean difference of 6-8 measured).
class CreaturesEndToEndTest : public EndToEndTest {
protected:
    void RunSixPictures(const char* staticCamera, const std::string& keptAs) {
        setenv("PELAGOR_DRAW_BACKEND", "gl", 1);
        setenv("PELAGOR_DISPLAYS", kSmallDisplay, 1);
        if (!OpenGLDrawsHere()) GTEST_SKIP() << "no OpenGL context on this machine";
        const char* key = "Software\\Quorvane\\Pelagor 3D Screensaver";
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, key, "GraphicsQuality", "2: 4", true), S_OK);
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, key, "UseStaticCamera", staticCamera, true), S_OK);
        TempDir shots;
        std::remove((Home() + "/drive_c/Windows/System32/Pelagor.log").c_str());
        ASSERT_EQ(RunRenderer(shots.Path(), "/TESTINGMODE=2,3,1"), 0u);
        std::string log = LogText();
        std::erase(log, '\r');
        size_t at = 0;
        for (const char* line : {"Loading scene...", "InitCameras", "InitSharkss", "InitSharkFishes",
                                 "InitPilotFishes", "InitCaustic", "InitWater", "InitSunRays", "Init plankton",
                                 "Init boids", "InitAmbientControl", "InitLeaves", "Init sounds"}) {
            at = log.find(std::string(line) + "\n", at);
            ASSERT_NE(at, std::string::npos) << line << "\n" << log;
        }
        EXPECT_EQ(ErrorLines(log), std::vector<std::string>{});
        std::vector<DecodedJpeg> pictures;
        for (int i = 1; i <= 2; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "Pelagor%02d.jpg", i);
            pictures.push_back(ReadJpeg(shots.Path() + "/" + name));
            ASSERT_EQ(pictures.back().width, 640) << name;
            EXPECT_GT(Measure(pictures.back()).deviation, 4.0) << name << ": one colour";
            std::ifstream in(shots.Path() + "/" + name, std::ios::binary);
            std::ofstream("Creatures-" + keptAs + "-" + name, std::ios::binary) << in.rdbuf();
        }
        for (size_t i = 1; i < pictures.size(); ++i)
            EXPECT_GT(MeanDifference(pictures[i - 1], pictures[i]), 0.5) << "picture " << i + 1 << " stands still";
    }
};

TEST_F(CreaturesEndToEndTest, TrackingCameraFollowsTheSharks) { RunSixPictures("2: 0", "tracking"); }

TEST_F(CreaturesEndToEndTest, StaticCameraRocksOverTheScene) { RunSixPictures("2: 1", "static"); }

}  // namespace
}  // namespace pelagor::test
