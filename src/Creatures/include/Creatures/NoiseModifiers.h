#pragma once
// Object modifiers driven by a noise coordinate: a rotation by the three noise values as angles
// in the object's own frame, or a shift by them along the world axes. Both act on the world
// transform computed this frame, so the noise never accumulates.
#include <string>

#include "Scene/ObjectModifier.h"
#include "Utils/NoiseCoord.h"

class CNoiseRotation : public ObjectModifier, public CNoiseCoord {
public:
    void Apply(Object* object) override;
    std::string GetName() const override { return "NoiseRotation"; }
};

class CNoiseTranslation : public ObjectModifier, public CNoiseCoord {
public:
    void Apply(Object* object) override;
    std::string GetName() const override { return "NoiseTranslation"; }
};
