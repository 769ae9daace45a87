#pragma once
// Sharksuckers: small fish that ride on the sharks. Each hangs at one of a shark's sharksucker
// points, bends with the shark's body there and ripples with a body wave whose pace follows the
// shark's speed. While a shark is out of view long enough its riders are taken off and a new
// random set is put on, so the viewer never sees one jump. The application reads the tuning,
// creates the group, binds the bones, reads the tuning again (and on every "SharkFish" change)
// and updates the group once per frame. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Creatures/FishBodyWave.h"
#include "Creatures/MotionProfile.h"
#include "Creatures/SharkBoid.h"
#include "platform/D3DX9.h"

class CSharksuckerGroup;
class GeomObject;
class Object;
class Scene;
class SharkFlock;
class TuningControl;
class UnitManager;

class CSharksucker {
public:
    CSharksucker(CSharksuckerGroup* group, Object* root, Object* firstChild, GeomObject* mesh,
                 const std::string& name, Scene* scene);
    CSharksucker(const CSharksucker&) = delete;
    CSharksucker& operator=(const CSharksucker&) = delete;

    // Its keys under "SharkFish." + its name: the wave's pace and shape.
    void ReadTuning(TuningControl* tuning);
    // Shown and hung at the shark's point of that index.
    void AttachTo(SharkBoid* shark, int32_t point);
    // Hidden and back under the scene's root.
    void Detach();
    // Only while attached.
    void Update(float dt);

    CSharksuckerGroup* m_pGroup;
    Object* m_pRoot;
    Object* m_pFirstChild;
    GeomObject* m_pMesh;
    std::string m_name;
    float m_sharkSpeedFactor = 10, m_sharkSpeedFactorMax = 5;
    SharkBoid* m_pShark = nullptr;  // not owned; null while free
    int32_t m_point = -1;
    // Read from the tuning; nothing moves by them.
    float m_noiseFrequency = 0, m_noiseScale = 0;
    float m_noiseStrengthX = 0, m_noiseStrengthY = 0, m_noiseStrengthZ = 0;
    CMotionProfile m_bend;  // radians
    Scene* m_pScene;
    CFishBodyWave m_bodyWave;
    std::vector<Object*> m_bones;
    float m_scale = 1;

private:
    // The bend the shark's body has at the point, spread over the wave's bones.
    float TargetBend() const;
};

class CSharksuckerGroup {
public:
    CSharksuckerGroup();
    ~CSharksuckerGroup();
    CSharksuckerGroup(const CSharksuckerGroup&) = delete;
    CSharksuckerGroup& operator=(const CSharksuckerGroup&) = delete;

    void ReadTuning(TuningControl* tuning);
    // The prototype unit of that name and count clones, all hidden, then dealt to every shark.
    void Create(Scene* scene, const std::string& name, unsigned count, SharkFlock* sharks);
    void BindBones();
    // A random number of free sharksuckers on a random choice of the shark's points.
    void AttachToShark(SharkBoid* shark);
    void Update(float dt);

    std::vector<CSharksucker*> m_suckers;  // owned
    // Per shark: its hidden time, or -1 once its riders were re-dealt while out of view.
    std::vector<float> m_switchTimers;
    SharkFlock* m_pSharkFlock = nullptr;
    float m_switchTime = 5;
    float m_scaleMax = 1, m_scaleMin = 0.3f;
    int32_t m_countMin = 0, m_countMax = 3;

private:
    std::unique_ptr<UnitManager> m_pUnits;
};
