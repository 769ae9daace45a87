#pragma once
// The fixed-function pipeline as generated GLSL: the state that changes the program's code is
// packed into a key, each key's program is generated and compiled once.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "d3d9/DeviceState.h"

namespace platform::gl {

// Attribute locations of the vertex elements, shared by every generated program.
enum Attribute : unsigned {
    kPosition = 0, kNormal = 1, kColor0 = 2, kColor1 = 3, kTexCoord0 = 4, kPointSize = 12,
    kBlendWeight = 13, kBlendIndices = 14, kTangent = 15, kAttributes = 16
};

// What the bound vertex layout gives the fixed-function vertex stage.
struct VertexInputs {
    bool pretransformed = false;  // XYZRHW / POSITIONT
    bool normal = false, diffuse = false, specular = false, pointSize = false;
    uint8_t texCoordSize[8] = {};  // components of each texture coordinate set, 0 when absent
    uint8_t blendWeights = 0;      // components of the blend weights, 0 when absent
};

struct FixedFunctionKey {
    struct Stage {
        uint8_t colorOp, colorArg[3], alphaOp, alphaArg[3];
        uint8_t resultTemp, textureType;  // 0 none, 1 2-D, 2 cube, 3 volume
        uint8_t coordIndex, coordMode;    // TEXCOORDINDEX: set and generation mode (>> 16)
        uint8_t transformCount, projected;
    };
    VertexInputs inputs;
    uint8_t lighting, normalize, localViewer, colorVertex;
    uint8_t diffuseSource, ambientSource, specularSource, emissiveSource;
    uint8_t lightTypes[8];  // 0 off, else D3DLIGHTTYPE
    uint8_t fog, vertexFog, tableFog, rangeFog;
    uint8_t specularEnable, flatShade, alphaFunc;  // alphaFunc 0: alpha test off
    uint8_t clipPlanes;
    uint8_t passTexCoords;  // the vertex stage feeds a pixel shader: texture coordinates as given
    uint8_t pointScale;     // point sizes shrink with camera distance
    uint8_t vertexBlend;    // world matrices blended per vertex (2..4), 0 when off
    uint8_t pointSprite;    // points are drawn as sprites: every coordinate set spans the point
    uint8_t colourUnwritten;  // no colour channel is written: the colour is left constant
    Stage stages[d3d9::kTextureStages];

    bool operator==(const FixedFunctionKey& o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};

struct FixedFunctionKeyHash {
    size_t operator()(const FixedFunctionKey& k) const {
        return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(&k), sizeof k));
    }
};

// The key of the current state (zero-filled first, so padding compares equal).
void MakeKey(const d3d9::DeviceState& state, const VertexInputs& inputs, FixedFunctionKey& key);
std::string VertexSource(const FixedFunctionKey& key);
std::string FragmentSource(const FixedFunctionKey& key);
// Defines that replace every coordinate set read after them by the point's own (0..1 across it).
std::string PointSpriteCoordinates();

}  // namespace platform::gl
