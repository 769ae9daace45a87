// The flock's and each shark's numbers from the "Sharkss" tuning keys, read again on every change.
#include <cmath>

#include "Creatures/Obstacle.h"
#include "Creatures/SharkBoid.h"
#include "Creatures/SharkFlock.h"
#include "Scene/Object.h"
#include "Utils/RandomFloat.h"
#include "Utils/TuningControl.h"
#include "TuningValues.h"

// Flock-wide numbers are read once and copied into each shark. The sharks then read their own
// keys, and the obstacles are bound last. A null control leaves all values as they were.
void SharkFlock::ReadTuning(TuningControl* tuning, int) {
    if (!tuning) return;
    m_areaDimension = TuningNodeVector(tuning, "Sharkss.Area.Dimension");
    m_areaPosition = TuningNodeVector(tuning, "Sharkss.Area.Position");
    m_areaSubdivisions = TuningNodeVector(tuning, "Sharkss.Area.NumSubdivisions");
    const std::string all = "Sharkss.Boids.SetToAll.";
    const float centerOfMass = TuningValue(tuning, 1, all + "CenterOfMassFactor");
    const float flockSpeed = TuningValue(tuning, 1, all + "FlockSpeedFactor");
    const float collision = TuningValue(tuning, 2, all + "CollisionFactor");
    const float collisionRadius = TuningValue(tuning, 50, all + "CollisionCheckRadius");
    const float area = TuningValue(tuning, 1, all + "AreaDimensionsFactor");
    const float flockDirection = TuningValue(tuning, 20, all + "FlockDirectionFactor");
    const float flockDirectionRadius = TuningValue(tuning, 0, all + "FlockDirectionCheckRadius");
    // The string is the key that is looked up, so its spelling must stay in step with the tuning
    // data.
    const float zMovement = TuningValue(tuning, 1, all + "ZAxizMovementFactor");
    const float obstacleDistance = TuningValue(tuning, 1, all + "ObstacleCheckDistance");
    const float obstacleCorrection = TuningValue(tuning, 1, all + "ObstacleCorrectionFactor");
    for (SharkBoid* shark : m_sharks) {
        shark->m_centerOfMassFactor = centerOfMass;
        shark->m_flockSpeedFactor = flockSpeed;
        shark->m_collisionFactor = collision;
        shark->m_collisionCheckRadius = collisionRadius;
        shark->m_areaDimensionsFactor = area;
        shark->m_flockDirectionFactor = flockDirection;
        shark->m_flockDirectionCheckRadius = flockDirectionRadius;
        shark->m_zMovementFactor = zMovement;
        shark->m_obstacleCheckDistance = obstacleDistance;
        shark->m_obstacleCorrectionFactor = obstacleCorrection;
    }
    m_initialHeight = TuningValue(tuning, -150, "Sharkss.Parameters.CloneParameters.InitialHeight");
    m_levelHeight = TuningValue(tuning, 50, "Sharkss.Parameters.CloneParameters.LevelHeight");
    for (SharkBoid* shark : m_sharks) {
        shark->m_initialHeight = m_initialHeight;
        // The flock keeps the fractional height, while the sharks get a whole number, which
        // SharkBoid::Update multiplies by the level as an integer.
        shark->m_levelHeight = TruncatedTuningValue(m_levelHeight);
    }
    // Each shark reads for itself because the read also draws random numbers: its scale, its speed
    // phase and its mouth timer differ from those of its neighbours.
    for (SharkBoid* shark : m_sharks) shark->ReadTuning(tuning);
    for (IObstacle* obstacle : m_obstacles) obstacle->BindTuning(tuning);
}

// A read is also a restart: it puts the speed back to normal, starts a new phase, draws a new
// scale and resets the mouth timers. Changing one key while the program runs therefore visibly
// changes a shark in other ways too.
void SharkBoid::ReadTuning(TuningControl* tuning) {
    if (!tuning) return;
    const std::string speeds = "Sharkss.Speeds.";
    const float normalSpeed = TuningValue(tuning, 30, speeds + "NormalSpeed");
    m_acceleration = TuningValue(tuning, 10, speeds + "m_Acceleration");
    m_accelerationTimeMax = TuningValue(tuning, 4, speeds + "m_AccelerationTimeMax");
    m_accelerationTimeMin = TuningValue(tuning, 2, speeds + "m_AccelerationTimeMin");
    m_deceleration = TuningValue(tuning, 2, speeds + "m_Deceleration");
    m_decelerationTimeMax = TuningValue(tuning, 20, speeds + "m_DecelerationTimeMax");
    m_decelerationTimeMin = TuningValue(tuning, 10, speeds + "m_DecelerationTimeMin");
    m_maxSpeed = TuningValue(tuning, 60, speeds + "m_MaxSpeed");
    m_minSpeed = TuningValue(tuning, 10, speeds + "m_MinSpeed");
    // Not limited here. UpdateSpeed brings it between the minimum and maximum on the next step.
    m_speed = normalSpeed;

    const std::string catchFish = "Sharkss.CatchFish.";
    m_catchDistance = TuningValue(tuning, 100, catchFish + "CatchBoidDistToArea");
    m_catchCorrectionFactor = TuningValue(tuning, 2, catchFish + "CatchBoidCorrectionFactor");
    m_catchConeAngle = TuningValue(tuning, 30, catchFish + "CatchBoidConeAngle");
    m_catchTimeMax = TuningValue(tuning, 3, catchFish + "CatchBoidTimeMax");
    m_catchTimeMin = TuningValue(tuning, 2, catchFish + "CatchBoidTimeMin");
    m_timeToNextCatchMax = TuningValue(tuning, 25, catchFish + "TimeToNextBoidCatchMax");
    m_timeToNextCatchMin = TuningValue(tuning, 15, catchFish + "TimeToNextBoidCatchMin");
    m_attackJawMaxAngle = TuningValue(tuning, 20, catchFish + "AttackJawMaxAngle");
    m_attackJawMinAngle = TuningValue(tuning, 18, catchFish + "AttackJawMinAngle");
    m_attackJaw2MaxAngle = TuningValue(tuning, 20, catchFish + "AttackJaw2MaxAngle");
    m_attackJaw2MinAngle = TuningValue(tuning, 18, catchFish + "AttackJaw2MinAngle");
    m_catchMaxAngleSpeed = TuningValue(tuning, 80, catchFish + "MaxAngleSpeed");
    m_catchAngleAcceleration = TuningValue(tuning, 80, catchFish + "AngleAcceleration");
    m_catchAngleDeceleration = TuningValue(tuning, 80, catchFish + "AngleDeceleration");
    // Called after the attack angles and rates above have been read, so that the new numbers are
    // in place. A value added for the profiles belongs before this call.
    ConfigureAttackProfiles();

    // A new phase of random length, speeding up or slowing down.
    if (float(rand()) / 32767.0f > 0.5f) {
        // Exactly one of the two timers gets a duration and the other is cleared. UpdateSpeed
        // tests the acceleration timer first, so a leftover value there would hold back a
        // deceleration phase.
        m_accelerationTimer = RandomFloat(m_accelerationTimeMin, m_accelerationTimeMax);
        m_decelerationTimer = 0;
    } else {
        m_accelerationTimer = 0;
        m_decelerationTimer = RandomFloat(m_decelerationTimeMin, m_decelerationTimeMax);
    }

    m_planeNoiseFrequency = TuningValue(tuning, 1, "Sharkss.PlaneNoise.Freq");
    m_planeNoiseScale = TuningValue(tuning, 1, "Sharkss.PlaneNoise.Scale");
    m_planeNoiseStrength.x = TuningValue(tuning, 0, "Sharkss.PlaneNoise.StrX");
    m_planeNoiseStrength.y = TuningValue(tuning, 0, "Sharkss.PlaneNoise.StrY");
    // UpdateMatrix multiplies the noise by this component to raise or lower the displayed point.
    m_planeNoiseStrength.z = TuningValue(tuning, 100, "Sharkss.PlaneNoise.StrZ");

    const float scaleMin = TuningValue(tuning, 1, "Sharkss.Parameters.ScaleMin");
    const float scaleMax = TuningValue(tuning, 2, "Sharkss.Parameters.ScaleMax");
    // Drawn before the body scale and the bone radii further down, because both use it. Moving it
    // below them would leave them with the scale of the previous read.
    m_scale = RandomFloat(scaleMin, scaleMax);
    if (m_pBodyModifier) m_pBodyModifier->SetBodyScale(m_scale);
    const float historyLength = TuningValue(tuning, 30, "Sharkss.Parameters.NumPrevDirectionPoints");
    // At least one direction has to remain, or UpdateMatrix would have nothing to sum: a value of
    // 0.4 truncates to 0 and becomes 1. A shortened history is trimmed on the next UpdateMatrix.
    m_directionHistoryLength = std::max(1, TruncatedTuningValue(historyLength));

    const std::string anim = "Sharkss.Parameters.Anim.";
    m_animationSpeed = TuningValue(tuning, 0.1f, anim + "AnimationSpeed");
    m_positionFactor = TuningValue(tuning, 0.1f, anim + "PositionFactor");
    m_sinFactor = TuningValue(tuning, 0.015f, anim + "SinFactor");
    m_attenuation = TuningValue(tuning, 1, anim + "Attenuation");
    if (m_pBodyModifier) {
        // Passed without the speed factor, which is reset to 1 below. From the next step on,
        // Update passes the product of the two.
        m_pBodyModifier->SetAnimationParameters(m_animationSpeed, m_positionFactor, m_sinFactor, m_attenuation);
        // The key is in degrees and the modifier gets radians: 180 becomes 3.1415927.
        m_pBodyModifier->SetMaxAngle(TuningValue(tuning, 180, anim + "MaxAngle") * 3.1415927f / 180.0f);
    } else {
        // The result is dropped, but the key is looked up whether or not there is a body modifier.
        TuningValue(tuning, 180, anim + "MaxAngle");
    }
    // A read leaves the factor at 1 with no easing running.
    m_decelerationAnimationSpeedFactor = 1;
    ResetAnimationSpeedFactor();
    m_accelerationAnimationSpeedFactor = TuningValue(tuning, 3, anim + "AnimationSpeedAccelFactor");
    ResetAnimationSpeedFactor();
    m_animationSpeedFactorChangeTime = TuningValue(tuning, 1, anim + "AnimationSpeedChangeTime");
    // The reset copies the change time into the elapsed time, so it is repeated once the new
    // change time is known.
    ResetAnimationSpeedFactor();

    m_collisionOnLevelFactor = TuningValue(tuning, 0.5f, "Sharkss.Boids.SetToAll.CollisionOnLevelFactor");
    m_collisionOnLevelCheckRadius = TuningValue(tuning, 100, "Sharkss.Boids.SetToAll.CollisionOnLevelCheckRadius");
    // These two limits bound the factor k in Update: the maximum applies at top speed, the minimum
    // at the lowest speed.
    m_speedFactorMax = TuningValue(tuning, 1.5f, "Sharkss.Boids.SpeedFactor.DolphineSpeedFactorMax");
    m_speedFactorMin = TuningValue(tuning, 0.5f, "Sharkss.Boids.SpeedFactor.DolphineSpeedFactorMin");

    m_head01Strength = TuningNodeVector(tuning, "Sharkss.Parts.Head01.Strength");
    m_head02Strength = TuningNodeVector(tuning, "Sharkss.Parts.Head02.Strength");
    m_head01Frequency = TuningNodeVector(tuning, "Sharkss.Parts.Head01.Frequency");
    m_head02Frequency = TuningNodeVector(tuning, "Sharkss.Parts.Head02.Frequency");
    // The noises start at full strength. UpdateSpeed later scales from the stored members and not
    // from the noises' current strength, so the fade does not compound from step to step.
    m_headNoise1.SetStrength(m_head01Strength);
    m_headNoise1.SetFrequency(m_head01Frequency);
    m_headNoise2.SetStrength(m_head02Strength);
    m_headNoise2.SetFrequency(m_head02Frequency);
    // The share of the speed range over which the head shake fades out. With speeds from 10 to 60,
    // a value of 0.3 ends the shake at 25.
    m_headNoiseSpeedFactor = TuningValue(tuning, 0.3f, "Sharkss.Parts.HeadNoiseSpeedFactor");

    const std::string mouth = "Sharkss.Parts.Mouth.";
    m_openTimeMin = TuningValue(tuning, 1, mouth + "OpenMouthTimeMin");
    m_openTimeMax = TuningValue(tuning, 2, mouth + "OpenMouthTimeMax");
    // The open timer is cleared and the closed timer drawn below, so after a read only the closed
    // phase has time left.
    m_openTimer = 0;
    m_closedTimeMin = TuningValue(tuning, 10, mouth + "ClosedMouthTimeMin");
    m_closedTimeMax = TuningValue(tuning, 60, mouth + "ClosedMouthTimeMax");
    m_closedTimer = RandomFloat(m_closedTimeMin, m_closedTimeMax);
    m_jawMaxAngle = TuningValue(tuning, 15, mouth + "JawMaxAngle");
    m_jawMinAngle = TuningValue(tuning, 5, mouth + "JawMinAngle");
    m_upperJawMaxAngle = TuningValue(tuning, 15, mouth + "UpperJawMaxAngle");
    m_upperJawMinAngle = TuningValue(tuning, 15, mouth + "UpperJawMinAngle");
    m_mouthMaxAngleSpeed = TuningValue(tuning, 15, mouth + "MaxAngleSpeed");
    m_mouthAngleAcceleration = TuningValue(tuning, 15, mouth + "AngleAcceleration");
    m_mouthAngleDeceleration = TuningValue(tuning, 15, mouth + "AngleDeceleration");
    // As with the attack profiles, this follows the reading of the mouth's angles and rates.
    ConfigureMouthProfiles();

    // The number serves as a switch: above 0.5 is on. UpdateMatrix then draws the shark at the
    // origin, while m_position and the trajectory keep moving.
    m_forceZeroPosition = TuningNode(tuning, "Sharkss.Debug.ForceZeroPosition") > 0.5f;
    const float bendLimit = TuningValue(tuning, 30, anim + "BendAnimationMaxAngle");
    if (m_pBodyModifier) m_pBodyModifier->SetBendAnimationMaxAngle(bendLimit);

    for (ObstacleBone& bone : m_obstacleBones) {
        const std::string key = BoneKey(bone.bone);
        // Both radii are tuned for scale 1 and grow with the shark: 10 at a scale of 1.5 gives 15.
        // The scale is already in the stored value, so it must not be applied again by a reader.
        bone.obstacleRadius = TuningValue(tuning, 10, "Sharkss.BoneObstacles." + key) * m_scale;
        bone.areaRadius = TuningValue(tuning, 35, "Sharkss.BoneArea." + key) * m_scale;
    }
}

// Cuts the shark's name off the front by length, without comparing it. For a shark named "Shark"
// with clone number 3, the bone "SharkTail_3" first gives "Tail_3" and then "Tail". The min keeps
// substr from throwing when the bone's name is shorter than the shark's, which yields an empty
// key.
std::string SharkBoid::BoneKey(const Object* bone) const {
    std::string key = bone->GetName().substr(std::min(m_name.size(), bone->GetName().size()));
    // Clones read the keys of their prototype's bones.
    const std::string suffix = "_" + std::to_string(m_clone);
    // A negative clone number means there is no suffix to strip. The size test has to come before
    // the subtraction, which would wrap around for a key shorter than the suffix. The underscore
    // is part of the match, so clone 2 leaves "Tail_12" alone.
    if (m_clone >= 0 && key.size() >= suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0)
        key.erase(key.size() - suffix.size());
    return key;
}
