// The texture-map family: frames, their animation and the texture transforms.
#include "Engine/Map.h"

#include <cmath>

#include "MapSettings.h"
#include "Utils/ProcessWide.h"

// The static setters and getters below all work on this one object, so a changed setting applies
// to every map.
CMapSettings& GetMapSettings() { return ProcessWide<CMapSettings>::Get(); }

Map::Map() : m_frameClock(1.0f, 0.0, GetGlobalTimer()), m_transformClock(1.0f, 0.0, GetGlobalTimer()) {
    // Kept for pack data that may read them one day; nothing of the family does.
    for (int i = 4; i < 10; ++i) m_secondaryAnimation[i] = float(rand()) / 32767.0f * 1000.0f;
    D3DXMatrixIdentity(&m_matrix);
}

Map::~Map() = default;

// A fixed frame wins over the frame rate and is returned unchecked, so it can lie past the last
// texture; GetCurrentTexture does the range test.
int Map::CurrentFrameIndex() {
    if (m_fixedFrame >= 0) return m_fixedFrame;
    if (m_frameRate > 0 && !m_textures.empty()) {
        // At rate 10, clock 0.75 and no offset, this gives 7.5, cut to frame 7; with four textures
        // the next line turns that into index 3.
        const int frame = int(m_frameRate * float(m_frameClock.GetTime()) + m_frameTimeOffset);
        // The unsigned casts keep a negative frame in range: with four textures, -1 becomes
        // 4294967295 and the remainder is 3.
        return int(uint32_t(frame) % uint32_t(m_textures.size()));
    }
    return 0;
}

void Map::SetFrameRate(float rate) {
    m_frameTimeOffset = 0;
    m_frameClock.SetTime(0);
    m_frameRate = rate;
}

// The clock starts at minus t and has to run for t before it reaches zero. SetFrameRate resets the
// same clock, so a start time must be set after the rate.
void Map::SetFrameTime(float t) { m_frameClock.SetTime(-t); }

void Map::SetTransformAnimation(const TransformAnimation& animation, float startTime) {
    m_transformAnimated = true;
    m_transformClock.SetTime(startTime);
    m_transformAnimation = animation;
    m_currentTransform = kDefaultTransform;
    // The matrix stays at identity until UpdateTransform next runs, so no part of the previous
    // animation shows in between.
    D3DXMatrixIdentity(&m_matrix);
    m_changed = true;
}

void Map::SetSecondaryAnimation(const SecondaryAnimation& animation) {
    m_secondaryAnimation = animation;
    m_secondaryAnimated = true;
}

void Map::AddTexture(IDirect3DBaseTexture9* texture) {
    m_textures.push_back(texture);
    m_changed = true;
}

// Tests the same two conditions as Map::UpdateTransform, so the stage transform is on just when
// that method computes a matrix.
DWORD Map::GetTransformFlags() const {
    return !m_textures.empty() && m_transformAnimated ? D3DTTFF_COUNT2 : D3DTTFF_DISABLE;
}

IDirect3DBaseTexture9* Map::GetCurrentTexture() {
    const int index = CurrentFrameIndex();
    // Catches a fixed frame beyond the list and also index 0 of an empty list.
    if (index < 0 || size_t(index) >= m_textures.size()) return nullptr;
    return m_textures[size_t(index)];
}

void Map::UpdateTransform(int, int) {
    if (m_textures.empty() || !m_transformAnimated) return;
    const float t = float(m_transformClock.GetTime());
    // Elements 0, 3 and 4 are speeds for rotation and for the u and v shift, multiplied by the
    // time. Elements 1 and 2 are the rotation centre and 5 and 6 the scale, used as they are.
    const TransformAnimation& a = m_transformAnimation;
    m_currentTransform = {t * a[0], a[1], a[2], t * a[3], t * a[4], a[5], a[6]};
    const float angle = t * a[0];
    const D3DXVECTOR3 scaling(m_textureScale[0] * a[5], m_textureScale[1] * a[6], 0);
    const D3DXVECTOR3 centre(a[1], a[2], 0);
    // A quaternion for a turn about z holds the sine and cosine of half the angle.
    const D3DXQUATERNION rotation(0, 0, std::sin(angle / 2), std::cos(angle / 2));
    const D3DXVECTOR3 translation(m_textureOffset[0] + t * a[3], m_textureOffset[1] + t * a[4], 0);
    // Scales about the origin, turns about the centre, then shifts. The z scale of 0 leaves the
    // third row empty, so the translation can be copied into it without losing anything.
    D3DXMatrixTransformation(&m_matrix, nullptr, nullptr, &scaling, &centre, &rotation, &translation);
    // Two-component texture coordinates take their translation from the third row.
    m_matrix.m[2][0] = m_drift[0] = m_matrix.m[3][0];
    m_matrix.m[2][1] = m_drift[1] = m_matrix.m[3][1];
    m_changed = true;
}

bool Map::ConsumeChange() {
    // With several frames the current texture can change without a setter being called, so such a
    // map, like one with a fixed frame, reports a change on every call and leaves m_changed as it
    // is. Other maps report each change once.
    if ((m_frameRate > 0 || m_fixedFrame >= 0) && !m_textures.empty()) return true;
    const bool changed = m_changed;
    m_changed = false;
    return changed;
}

// Neither this nor SetTextureScale raises m_changed; the values reach the matrix at the next
// UpdateTransform, and only for a map with a transform animation.
void Map::SetTextureOffset(float u, float v) {
    m_textureOffset[0] = u;
    m_textureOffset[1] = v;
}

void Map::SetTextureScale(float u, float v) {
    m_textureScale[0] = u;
    m_textureScale[1] = v;
}

void Map::SetAddressModes(DWORD u, DWORD v) {
    m_addressU = u;
    m_addressV = v;
    m_changed = true;
}

void Map::SetTexCoordIndex(UINT index) {
    m_texCoordIndex = index;
    m_changed = true;
}

void Map::ClearTextures() {
    m_textures.clear();
    m_changed = true;
}

// Only the three speeds are scaled; centre and scale do not depend on time. Factor 2 turns {1,
// 0.5, 0.5, 0.2, 0, 1, 1} into {2, 0.5, 0.5, 0.4, 0, 1, 1}.
Map::TransformAnimation Map::ScaleTransformAnimation(const TransformAnimation& animation, float factor) {
    TransformAnimation scaled = animation;
    scaled[0] *= factor;
    scaled[3] *= factor;
    scaled[4] *= factor;
    return scaled;
}

void Map::SetTextureSizeModifier(CTextureSizeModifier* modifier) { GetMapSettings().pSizeModifier = modifier; }
Map::CTextureSizeModifier* Map::GetTextureSizeModifier() { return GetMapSettings().pSizeModifier; }

// Returns the old filter so that a caller can change it for a few loads and put it back.
DWORD Map::SetLoadFilter(DWORD filter) {
    const DWORD previous = GetMapSettings().loadFilter;
    GetMapSettings().loadFilter = filter;
    return previous;
}
DWORD Map::GetLoadFilter() { return GetMapSettings().loadFilter; }

void Map::SetDiffuseMipLevels(UINT levels) { GetMapSettings().diffuseMipLevels = levels; }
void Map::SetAlphaMipLevels(UINT levels) { GetMapSettings().alphaMipLevels = levels; }
void Map::SetDiffuseAlphaMipLevels(UINT levels) { GetMapSettings().diffuseAlphaMipLevels = levels; }
void Map::SetLightMapMipLevels(UINT levels) { GetMapSettings().lightMapMipLevels = levels; }
// Overwrites all four per-kind level counts, so a different count for one kind must be set after
// this call.
void Map::SetMipMapNumber(UINT levels) {
    SetDiffuseMipLevels(levels);
    SetAlphaMipLevels(levels);
    SetDiffuseAlphaMipLevels(levels);
    SetLightMapMipLevels(levels);
}
UINT Map::GetDiffuseMipLevels() { return GetMapSettings().diffuseMipLevels; }
UINT Map::GetAlphaMipLevels() { return GetMapSettings().alphaMipLevels; }
UINT Map::GetDiffuseAlphaMipLevels() { return GetMapSettings().diffuseAlphaMipLevels; }
UINT Map::GetLightMapMipLevels() { return GetMapSettings().lightMapMipLevels; }

void Map::SetCurrentCamera(IMapCamera* camera) { GetMapSettings().pCurrentCamera = camera; }
IMapCamera* Map::GetCurrentCamera() { return GetMapSettings().pCurrentCamera; }
void Map::SetProjectorCamera(IMapCamera* camera) { GetMapSettings().pProjectorCamera = camera; }
IMapCamera* Map::GetProjectorCamera() { return GetMapSettings().pProjectorCamera; }

void Map::RegisterCube(const std::string& name, IDirect3DCubeTexture9* cube) { GetMapSettings().cubes[name] = cube; }

IDirect3DCubeTexture9* Map::FindCube(const std::string& name) {
    const auto& cubes = GetMapSettings().cubes;
    // A lookup with find adds no empty entry for an unknown name.
    const auto it = cubes.find(name);
    return it == cubes.end() ? nullptr : it->second;
}

void ProjectionMap::UpdateTransform(int a, int b) {
    // Runs first because it refreshes m_drift, which the bias below reads. If either camera is
    // missing, the matrix it built stays in use.
    Map::UpdateTransform(a, b);
    IMapCamera* projector = GetProjectorCamera();
    IMapCamera* camera = GetCurrentCamera();
    if (!projector || !camera) return;
    // Both views must be up to date before their matrices are read below.
    projector->UpdateView();
    camera->UpdateView();
    D3DXMATRIX bias;
    D3DXMatrixIdentity(&bias);
    // Maps projector space to texture space, with v flipped because it grows downwards. For a
    // projection width of 4, x from -4 to 4 times 0.125 plus 0.5 gives u from 0 to 1.
    bias.m[0][0] = 0.5f / m_projectionWidth;
    bias.m[1][1] = -0.5f / m_projectionHeight;
    // Not the matrix's own row: after the first call it holds the last projection, not the drift.
    bias.m[3][0] = m_drift[0] + 0.5f;
    bias.m[3][1] = m_drift[1] + 0.5f;
    D3DXMATRIX inverseView;
    // The coordinates to transform are in camera space: the inverse view takes them to the world,
    // the projector's view takes them on to the projector, and the bias comes last.
    D3DXMatrixInverse(&inverseView, nullptr, &camera->GetViewMatrix());
    D3DXMATRIX product;
    D3DXMatrixMultiply(&product, &inverseView, &projector->GetViewMatrix());
    D3DXMatrixMultiply(&m_matrix, &product, &bias);
    m_changed = true;
}
