#pragma once
// Builds scene packs from code, for the pack generator and the tests: a ScenePack::Scene filled
// through short calls, serialised the way packs are written, plus raw wire pieces for hand-made
// broken packs.
#include <cstdint>
#include <string>
#include <vector>

#include "ScenePack/Scene.pb.h"
#include "platform/D3DX9.h"

namespace pelagor::packs {

// Vertex formats of the shipped packs.
constexpr int32_t kFvfPositionNormal = 0x012;        // 24 bytes
constexpr int32_t kFvfPositionNormalTex1 = 0x112;    // 32 bytes
constexpr int32_t kFvfPositionNormalTex2 = 0x212;    // 40 bytes
constexpr int32_t kFvfSkinned = 0x121C;              // 56 bytes: position, 3 weights, 4 bone bytes, ...

void SetColor(ScenePack::Color* color, float r, float g, float b, float a);
void SetMatrix(ScenePack::Matrix* matrix, const D3DXMATRIX& value);
D3DXMATRIX Translation(float x, float y, float z);
// Appends a key frame of the object's local matrix.
void AddMatrixFrame(ScenePack::ObjectProperties* object, int32_t timeMs, const D3DXMATRIX& matrix);
// Fills a mesh with `vertexCount` vertices of the format (positions along x, bone bytes 0) and
// a triangle list over them.
void FillMesh(ScenePack::Mesh* mesh, const std::string& material, int32_t fvf, int32_t vertexCount,
              const std::vector<uint16_t>& indices);
// Triangles (0,1,2), (1,2,3), ... over `vertexCount` vertices.
std::vector<uint16_t> StripIndices(int32_t vertexCount);

class ScenePackWriter {
public:
    ScenePack::Scene& Pack() { return m_pack; }

    ScenePack::TextureImage* AddTextureImage(const std::string& name, const std::string& data);
    // White diffuse, black others, power 1, one-sided.
    ScenePack::Material* AddMaterial(const std::string& name);
    // With one matrix frame at 0; top-level objects hang under "Scene Root" like shipped ones.
    ScenePack::GeomObject* AddGeomObject(const std::string& name, const D3DXMATRIX& matrix,
                                         const std::string& parent = "Scene Root");
    // A mesh in the object's mesh frame `frame` (frames are added as needed).
    ScenePack::Mesh* AddMesh(ScenePack::GeomObject* object, const std::string& material, int32_t fvf,
                             int32_t vertexCount, int frame = 0);
    // A mesh in frame 0 with the given vertex bytes (`vertexCount` vertices of the format) and
    // triangle list.
    ScenePack::Mesh* AddMesh(ScenePack::GeomObject* object, const std::string& material, int32_t fvf,
                             int32_t vertexCount, const std::string& vertices, const std::vector<uint16_t>& indices);
    ScenePack::Light* AddLight(const std::string& name, ScenePack::Light::Type type, const D3DXMATRIX& matrix);
    ScenePack::Camera* AddCamera(const std::string& name, const D3DXMATRIX& matrix);
    void SetAmbient(float r, float g, float b, float a);

    // The wire form: fields ascending, Matrix values unpacked. Partial packs serialise too.
    std::string Bytes() const;
    // Writes the bytes to a file (POSIX path).
    void WriteFile(const std::string& path) const;

private:
    ScenePack::Scene m_pack;
};

// Raw wire pieces for hand-made packs.
namespace wire {
std::string Varint(uint64_t value);
std::string Tag(int field, int wireType);
std::string VarintField(int field, uint64_t value);
std::string FloatField(int field, float value);
std::string BytesField(int field, const std::string& bytes);
// A Matrix message with its 16 values as one packed run.
std::string PackedMatrix(const D3DXMATRIX& value);
}  // namespace wire

}  // namespace pelagor::packs
