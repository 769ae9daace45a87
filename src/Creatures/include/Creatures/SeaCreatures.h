#pragma once
// The sea's creatures in one place: the sharks cloned over their height levels, run ahead and
// stepped in fixed sub-steps among the main scene's obstacle shapes; the two fish schools sized by
// the graphics quality; the pilot fish and the sharksuckers. The application makes it on its
// tuning, hands it its two scenes and calls the set-up and per-frame steps; the camera stays the
// application's. The scenes hold the creatures' objects: they are released before this. Main
// thread only.
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Creatures/PilotFish.h"
#include "Creatures/SharkFlock.h"
#include "Creatures/Sharksucker.h"

class BoidFlock;
class Camera;
class GeomObject;
class IObstacle;
class Scene;
class TuningControl;

struct BoidSchool {
    std::unique_ptr<BoidFlock> flock;
    std::string name;
    std::string debugKey;  // its debug drawing switch
};

class SeaCreatures {
public:
    explicit SeaCreatures(TuningControl* tuning);
    ~SeaCreatures();
    SeaCreatures(const SeaCreatures&) = delete;
    SeaCreatures& operator=(const SeaCreatures&) = delete;

    // The units scene holds the creatures' models, the main scene the obstacle shapes and the
    // camera cylinders; either may be null.
    void SetScenes(Scene* units, Scene* main);

    // --- Sharks ---
    // Clones, obstacles, the tuning (again once the sharks exist) and the run-ahead.
    void InitSharkFlock(int quality, bool staticCamera);
    void CreateSharkClones();
    // The camera's cylinder is "Camera_Cylinder02" in static camera mode, else "..01".
    void CreateSharkObstacles(bool staticCamera);
    void ReadSharkTuning(int quality);
    // One frame's sub-steps; the cylinder "Camera_Cylinder02" follows the camera in x and y.
    void UpdateSharkFlock(float dt, Camera* camera);

    // --- Fish schools ---
    // Builds one school; false (with a log line) when the units scene has no such object.
    bool GenerateBoids(const std::string& name, int quality, const std::function<void()>& afterEachClone = {});
    // `betweenParts` runs after each clone and each school is made (a close during loading ends
    // the set-up there).
    void InitBoids(int quality, const std::function<void()>& betweenParts = {});
    void ReadBoidsTuning();
    void UpdateBoids();

    // --- Escorts and riders (after the sharks) ---
    void InitSharkFishes(int quality);
    void InitPilotFishes(int quality);
    void ReadPilotFishTuning();
    void ReadSharksuckerTuning();
    // At most the time the sharks took in the frame (kLongestSharkFrame).
    void UpdateEscorts(float dt);

    SharkFlock& GetSharkFlock() { return m_SharkFlock; }
    const std::vector<std::unique_ptr<BoidSchool>>& GetSchools() const { return m_Schools; }
    CPilotFishFlock& GetPilotFish() { return m_PilotFish; }
    CSharksuckerGroup& GetSharksuckers() { return m_Sharksuckers; }
    const std::string& GetCameraCylinderName() const { return m_CameraCylinderName; }

private:
    // The main scene's object; a missing one is logged once.
    GeomObject* CameraCylinder(const char* name);

    TuningControl* m_pTuning;
    Scene* m_pUnitsScene = nullptr;
    Scene* m_pMainScene = nullptr;
    SharkFlock m_SharkFlock;
    std::vector<std::unique_ptr<IObstacle>> m_OwnedObstacles;
    float m_fSharkStepAccumulator = 0;
    std::vector<std::unique_ptr<BoidSchool>> m_Schools;
    CPilotFishFlock m_PilotFish;
    CSharksuckerGroup m_Sharksuckers;
    std::string m_CameraCylinderName = "Camera_Cylinder01";
    std::vector<std::string> m_MissingCylindersLogged;
};

// The most of a frame's time the sharks take: the float just below 0.1 s.
constexpr float kLongestSharkFrame = 0.099999994f;

// The sharks' steps out of one frame's time: a short frame is one step; a longer one (at most
// kLongestSharkFrame) adds to the accumulator, which is spent in steps of 0.01 s, the last taking
// a remainder below 0.02 s. `run`(step, first step of the frame). All in single precision.
template <class Run>
void SharkSubSteps(float& accumulator, float dt, Run&& run) {
    constexpr float kStep = 0.01f;
    if (dt <= kStep) {
        run(dt, true);
        return;
    }
    accumulator += std::min(dt, kLongestSharkFrame);
    float step = kStep;
    for (int k = 0; accumulator >= step; ++k) {
        if (accumulator - step < step) step = accumulator;
        run(step, k == 0);
        accumulator -= step;
    }
}

// The escorts' count: the five keys of the format ("%d" for 1 to 5) made sure of with their
// defaults, then the one for the quality read (created with 0 when missing); below 1 counts as 1,
// anything else is truncated.
unsigned EscortCount(TuningControl& tuning, const char* format, const std::array<float, 5>& defaults, int quality);
