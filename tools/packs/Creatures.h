#pragma once
// The creature packs: "Pelagor_Shark.SSS" (the sharks "Shark01".."Shark03" with their full
// skeletons) and "Units.SSS" (the herring "Herring01", the mackerel "Scomber01", the pilot fish
// "Pilotfish01" and the sharksucker "Sharksucker01"). Every creature stands at the origin in its
// own frame: +x its left, +y backwards, +z up. A shark's origin is its first body bone; a fish's
// is its snout (the sharksucker's the disc on its head).
#include <string>

#include "Materials.h"
#include "Packs/ScenePackWriter.h"
#include "Skinning.h"

namespace pelagor::packs::creatures {

// The sharksucker rides with its back against the shark: a straight line at this height from its
// snout to its tail fin's root, just under the disc.
constexpr float kSharksuckerSnout = -4, kSharksuckerTailRoot = 31, kSharksuckerBack = -0.05f;

ScenePackWriter SharkPack(TextureFolder& textures);
ScenePackWriter UnitsPack(TextureFolder& textures);

}  // namespace pelagor::packs::creatures
