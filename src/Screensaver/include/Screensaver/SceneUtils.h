#pragma once
// Helpers of the screen-saver shell over the scene's objects and the tuning's textures.
#include <string>
#include <vector>

#include "platform/Win32.h"

class Object;
// Appends the object, then breadth first every object below it; the vector's new length.
size_t CollectSubtree(Object* root, std::vector<Object*>* objects);

class GeomObject;
// Shows or hides the object and every geometry object below it.
void ShowGeomObjectTree(GeomObject* object, bool visible);
// Clears those bits of the object's debug-display flags.
void ClearGeomObjectFlags(GeomObject* object, DWORD flags);
// Marks a map slot of the material of one part (mesh) of the object present or absent, and the
// material changed, so it chooses its effect again. False (logged) without such a part, material
// or slot.
bool SetPartMaterialFlag(GeomObject* object, unsigned part, int slot, bool present);

class TuningControl;
struct IDirect3DBaseTexture9;
// Draws the texture where the tuning values "<prefix>.X", ".Y", ".Width", ".Height" put it, with
// ".Alpha", while "<prefix>.Enable" is not 0; the missing ones are then made (200, 10, 300, 300, 255).
void DrawTunedTexture(TuningControl& tuning, IDirect3DBaseTexture9* texture, const std::string& prefix);
