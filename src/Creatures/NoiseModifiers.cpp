/*
 * Turns or shifts an object by the vector that Evaluate returns, writing the changed world matrix
 * back to it. The rotation is multiplied in before the world matrix, so it turns about the
 * object's own origin, while the translation comes after it and moves along the world axes. Both
 * start from the matrix the object holds at the call.
 */
#include "Creatures/NoiseModifiers.h"

#include <cmath>

#include "Scene/Object.h"

namespace {

// Angles this small skip their rotation matrix.
constexpr float kNoiseAngleEpsilon = 1.1920929e-7f;

void NoiseAxisRotation(D3DXMATRIX* out, float angle, D3DXMATRIX* (*rotation)(D3DXMATRIX*, FLOAT)) {
    if (std::fabs(angle) > kNoiseAngleEpsilon)
        rotation(out, angle);
    else
        D3DXMatrixIdentity(out);
}

void ReleaseStatic(Object* object) {
    if (object->IsStatic()) object->ClearStaticFlag();
}

}  // namespace

void CNoiseRotation::Apply(Object* object) {
    const D3DXVECTOR3 v = Evaluate();
    D3DXMATRIX rx, ry, rz, turn, world;
    NoiseAxisRotation(&rx, v.x, D3DXMatrixRotationX);
    NoiseAxisRotation(&ry, v.y, D3DXMatrixRotationY);
    NoiseAxisRotation(&rz, v.z, D3DXMatrixRotationZ);
    // With row vectors the turn about y applies first, then x, then z.
    D3DXMatrixMultiply(&turn, &ry, &rx);
    D3DXMatrixMultiply(&turn, &turn, &rz);
    D3DXMatrixMultiply(&world, &turn, &object->GetWorldMatrix());
    object->SetWorldMatrix(world);
    ReleaseStatic(object);
}

void CNoiseTranslation::Apply(Object* object) {
    const D3DXVECTOR3 v = Evaluate();
    D3DXMATRIX shift, world;
    D3DXMatrixTranslation(&shift, v.x, v.y, v.z);
    D3DXMatrixMultiply(&world, &object->GetWorldMatrix(), &shift);
    object->SetWorldMatrix(world);
    ReleaseStatic(object);
}
