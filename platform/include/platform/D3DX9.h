#pragma once
// D3DX 9 as the engine uses it: math, texture creation, vertex formats and the shader toolchain.
#include "platform/Direct3D9.h"
#include "platform/d3dx9/Math.h"
#include "platform/d3dx9/Mesh.h"
#include "platform/d3dx9/Texture.h"
#if __has_include("platform/d3dx9/Shader.h")
#include "platform/d3dx9/Shader.h"
#endif
#include "platform/d3dx9/Effect.h"
