/*
 * Puts a fixed set of camera values into a TuningControl by key, so that tests start from one
 * known configuration and then override single keys before the tracker loads them.
 */
#pragma once
// Shared by the tracking-camera tests: the camera's shipped tuning values.
#include <utility>

#include "Utils/TuningControl.h"

namespace pelagor::test {

// Writes through the pointer GetValue returns, so a key that already holds another value is
// overwritten. It sends no notification; a test with bound values calls NotifyPath itself.
inline void SetCameraTuning(TuningControl& tuning, const char* key, float value) { *tuning.GetValue(value, key) = value; }

// The shipped tuning values of the camera.
inline void SetShippedCameraTuning(TuningControl& tuning) {
    // CameraTrackerTest repeats several of these numbers as literals in its expected draws and
    // limits, so change both together.
    const std::pair<const char*, float> values[] = {
        {"Camera.Parameters.Zoom.ZoomedTimeMax", 5},   {"Camera.Parameters.Zoom.ZoomedTimeMin", 2},
        {"Camera.Parameters.Zoom.UnzoomedTimeMax", 9}, {"Camera.Parameters.Zoom.UnzoomedTimeMin", 7},
        {"Camera.Parameters.Zoom.ZoomFOVMax", 0.5f},   {"Camera.Parameters.Zoom.ZoomFOVMin", 0.25f},
        {"Camera.Parameters.Zoom.ZoomTimeMax", 5},     {"Camera.Parameters.Zoom.ZoomTimeMin", 3},
        {"Camera.Tracking.TrackTimeMin", 5},           {"Camera.Tracking.TrackTimeMax", 11},
        {"Camera.Tracking.ChangeTargetTimeMin", 2.5f}, {"Camera.Tracking.ChangeTargetTimeMax", 3.499999f},
        {"Camera.Tracking.MaxAngleSpeed", 37},         {"Camera.Tracking.StartSlowDownAngle", 6},
        {"Camera.Tracking.NextTrackingDolphineAngle", 20},
        {"Camera.Tracking.NextTrackingDolphineMinDistance", 150},
        {"Camera.Tracking.NextTrackingDolphineMaxDistance", 390},
        {"Camera.ControlledCamera.TimeToSwap", 0.3f},  {"Camera.BlackTime", 1.5f},
    };
    for (const auto& [key, value] : values) SetCameraTuning(tuning, key, value);
}

}  // namespace pelagor::test
