#pragma once
// An operation applied to a scene object once per Object::Update (bending, steering, noise, ...).
// Modifiers are owned by whoever made them; objects keep plain pointers to them.
#include <string>

class Object;

class ObjectModifier {
public:
    virtual ~ObjectModifier() = default;
    virtual void Apply(Object* object) { (void)object; }
    virtual std::string GetName() const { return "Undefined"; }
};
