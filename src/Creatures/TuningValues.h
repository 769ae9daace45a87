#pragma once
// The two ways the creatures read a tuning key, and counts taken from tuning values.
#include <cmath>
#include <string>

#include "Utils/TuningControl.h"
#include "platform/D3DX9.h"

// The key's value, created with the default when missing.
inline float TuningValue(TuningControl* tuning, float defaultValue, const std::string& key) {
    return *tuning->GetValue(defaultValue, key);
}

// The key's value, created as 0 when missing.
inline float TuningNode(TuningControl* tuning, const std::string& key) {
    return tuning->FindOrCreate(key)->GetFirstValuePtr()[0];
}

// prefix + ".x", ".y", ".z", each read as TuningNode.
inline D3DXVECTOR3 TuningNodeVector(TuningControl* tuning, const std::string& prefix) {
    const float x = TuningNode(tuning, prefix + ".x"), y = TuningNode(tuning, prefix + ".y");
    const float z = TuningNode(tuning, prefix + ".z");
    return {x, y, z};
}

// Toward zero; a value beyond any sensible count or height (or not a number) cannot overflow.
inline int TruncatedTuningValue(float value) {
    if (!(std::fabs(value) < 1e9f)) return std::isnan(value) ? 0 : (value < 0 ? -1000000000 : 1000000000);
    return int(value);
}
