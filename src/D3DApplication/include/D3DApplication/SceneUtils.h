#pragma once
// Helpers of the screen-saver shell over the scene's objects and the tuning's textures.
#include <string>
#include <vector>

class Object;
// Appends the object, then breadth first every object below it; the vector's new length.
size_t CollectSubtree(Object* root, std::vector<Object*>* objects);

class TuningControl;
struct IDirect3DBaseTexture9;
// Draws the texture where the tuning values "<prefix>.X", ".Y", ".Width", ".Height" put it, with
// ".Alpha", while "<prefix>.Enable" is not 0; the missing ones are then made (200, 10, 300, 300, 255).
void DrawTunedTexture(TuningControl& tuning, IDirect3DBaseTexture9* texture, const std::string& prefix);
