/*
 * Fills a ScenePack::Scene message piece by piece and serialises it. The Add methods append an
 * entry, give it defaults and return a pointer into the scene, through which the caller can change
 * it further. Objects refer to their parents by name, and meshes to their materials. The wire
 * functions at the end bypass the message and encode protobuf fields by hand.
 */
#include "Packs/ScenePackWriter.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace pelagor::packs {

void SetColor(ScenePack::Color* color, float r, float g, float b, float a) {
    color->set_r(r);
    color->set_g(g);
    color->set_b(b);
    color->set_a(a);
}

void SetMatrix(ScenePack::Matrix* matrix, const D3DXMATRIX& value) {
    // Without the clear, setting a matrix twice would leave 32 values, since add_values appends.
    matrix->clear_values();
    const float* places = value;
    for (int i = 0; i < 16; ++i) matrix->add_values(places[i]);
}

D3DXMATRIX Translation(float x, float y, float z) {
    D3DXMATRIX m;
    // D3DX matrices act on row vectors, so the offset lands in the fourth row, values 12 to 14 of
    // the 16 that SetMatrix writes.
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

void AddMatrixFrame(ScenePack::ObjectProperties* object, int32_t timeMs, const D3DXMATRIX& matrix) {
    ScenePack::MatrixFrame* frame = object->add_matrixframe();
    frame->set_time(timeMs);
    SetMatrix(frame->mutable_matrix(), matrix);
}

// Each vertex after the second adds a triangle: 5 vertices give 3 triangles and 9 indices, fewer
// than 3 give none. Indices are 16-bit, so the count must not pass 65536.
std::vector<uint16_t> StripIndices(int32_t vertexCount) {
    std::vector<uint16_t> indices;
    for (int32_t i = 0; i + 2 < vertexCount; ++i)
        for (int32_t k = 0; k < 3; ++k) indices.push_back(uint16_t(i + k));
    return indices;
}

void FillMesh(ScenePack::Mesh* mesh, const std::string& material, int32_t fvf, int32_t vertexCount,
              const std::vector<uint16_t>& indices) {
    const size_t stride = D3DXGetFVFVertexSize(DWORD(fvf));
    std::string vertices(size_t(vertexCount) * stride, '\0');
    // The position leads the vertex, so x goes at its first byte: vertex 2 of a 32-byte format
    // gets 2.0 at byte 64. All other bytes stay zero.
    for (int32_t v = 0; v < vertexCount; ++v) {
        const float x = float(v);
        std::memcpy(&vertices[size_t(v) * stride], &x, sizeof x);
    }
    std::string indexBytes;
    for (uint16_t index : indices) {
        // Low byte first, whatever the host's byte order: index 0x0102 is stored as 02 01.
        indexBytes.push_back(char(index & 0xFF));
        indexBytes.push_back(char(index >> 8));
    }
    mesh->set_materialname(material);
    mesh->set_vertexformat(fvf);
    mesh->set_numvertices(vertexCount);
    mesh->set_vertices(vertices);
    mesh->set_numindices(int32_t(indices.size()));
    mesh->set_indices(indexBytes);
}

ScenePack::TextureImage* ScenePackWriter::AddTextureImage(const std::string& name, const std::string& data) {
    ScenePack::TextureImage* image = m_pack.add_textureimage();
    image->set_name(name);
    image->set_data(data);
    return image;
}

ScenePack::Material* ScenePackWriter::AddMaterial(const std::string& name) {
    ScenePack::Material* material = m_pack.add_material();
    material->set_name(name);
    SetColor(material->mutable_diffuse(), 1, 1, 1, 1);
    SetColor(material->mutable_ambient(), 0, 0, 0, 1);
    SetColor(material->mutable_specular(), 0, 0, 0, 1);
    SetColor(material->mutable_emissive(), 0, 0, 0, 1);
    material->set_power(1);
    material->set_twosided(false);
    return material;
}

namespace {

// The common start of geometry, lights and cameras. The key at time 0 holds the rest matrix; a
// later AddMatrixFrame adds a key after it and does not replace it.
void InitObject(ScenePack::ObjectProperties* object, const std::string& name, const D3DXMATRIX& matrix,
                const std::string& parent) {
    object->set_name(name);
    object->set_parentname(parent);
    object->set_animtimestart(0);
    object->set_animtimeend(0);
    AddMatrixFrame(object, 0, matrix);
}

}  // namespace

ScenePack::GeomObject* ScenePackWriter::AddGeomObject(const std::string& name, const D3DXMATRIX& matrix,
                                                      const std::string& parent) {
    ScenePack::GeomObject* object = m_pack.add_geomobject();
    InitObject(object->mutable_object(), name, matrix, parent);
    return object;
}

// Makes a placeholder mesh, with the vertices and overlapping triangles generated from the count
// alone.
ScenePack::Mesh* ScenePackWriter::AddMesh(ScenePack::GeomObject* object, const std::string& material, int32_t fvf,
                                          int32_t vertexCount, int frame) {
    while (object->meshframe_size() <= frame) object->add_meshframe()->set_time(object->meshframe_size() * 33);
    ScenePack::Mesh* mesh = object->mutable_meshframe(frame)->add_mesh();
    FillMesh(mesh, material, fvf, vertexCount, StripIndices(vertexCount));
    return mesh;
}

ScenePack::Mesh* ScenePackWriter::AddMesh(ScenePack::GeomObject* object, const std::string& material, int32_t fvf,
                                          int32_t vertexCount, const std::string& vertices,
                                          const std::vector<uint16_t>& indices) {
    if (object->meshframe_size() == 0) object->add_meshframe()->set_time(0);
    ScenePack::Mesh* mesh = object->mutable_meshframe(0)->add_mesh();
    FillMesh(mesh, material, fvf, vertexCount, indices);
    // Replaces the placeholder vertices that FillMesh generated, so this must follow it. The
    // caller's bytes must be vertexCount times the format's stride long, as the count is stored
    // separately.
    mesh->set_vertices(vertices);
    return mesh;
}

ScenePack::Light* ScenePackWriter::AddLight(const std::string& name, ScenePack::Light::Type type,
                                            const D3DXMATRIX& matrix) {
    ScenePack::Light* light = m_pack.add_light();
    InitObject(light->mutable_object(), name, matrix, "Scene Root");
    light->set_type(type);
    SetColor(light->mutable_diffuse(), 1, 1, 1, 1);
    SetColor(light->mutable_specular(), 1, 1, 1, 1);
    SetColor(light->mutable_ambient(), 0, 0, 0, 1);
    return light;
}

ScenePack::Camera* ScenePackWriter::AddCamera(const std::string& name, const D3DXMATRIX& matrix) {
    ScenePack::Camera* camera = m_pack.add_camera();
    InitObject(camera->mutable_object(), name, matrix, "Scene Root");
    D3DXMATRIX projection;
    // A left-handed projection with a vertical field of view of 45 degrees, 16:9, and clip planes
    // at 1 and 1000.
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 16.0f / 9.0f, 1.0f, 1000.0f);
    SetMatrix(camera->mutable_projectionmatrix(), projection);
    return camera;
}

void ScenePackWriter::SetAmbient(float r, float g, float b, float a) {
    SetColor(m_pack.mutable_environment()->mutable_ambient(), r, g, b, a);
}

// The partial form skips protobuf's check for required fields, so an incomplete scene can still be
// written.
std::string ScenePackWriter::Bytes() const { return m_pack.SerializePartialAsString(); }

void ScenePackWriter::WriteFile(const std::string& path) const {
    std::ofstream out(path, std::ios::binary);
    out << Bytes();
    if (!out) throw std::runtime_error("cannot write " + path);
}

namespace wire {

// Emits seven bits at a time, lowest first, with the top bit set while more follow: 300 gives 0x2C
// with the top bit, AC, then 02. The do-while makes 0 come out as one zero byte.
std::string Varint(uint64_t value) {
    std::string out;
    do {
        uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value) byte |= 0x80;
        out.push_back(char(byte));
    } while (value);
    return out;
}

// The field number sits above the three bits of wire type: field 1 of type 2 is 1 << 3 | 2, the
// byte 0A.
std::string Tag(int field, int wireType) { return Varint(uint64_t(field) << 3 | uint64_t(wireType)); }

std::string VarintField(int field, uint64_t value) { return Tag(field, 0) + Varint(value); }

std::string FloatField(int field, float value) {
    std::string out = Tag(field, 5);
    // Copies the float's memory as it is, which matches protobuf's fixed 32-bit form on a
    // little-endian host.
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
    return out;
}

// The length counts the payload alone, not the tag or the length itself.
std::string BytesField(int field, const std::string& bytes) { return Tag(field, 2) + Varint(bytes.size()) + bytes; }

// One tag and length cover all the floats, giving 0A 40 and then 64 bytes, where the unpacked form
// repeats the tag before each value.
std::string PackedMatrix(const D3DXMATRIX& value) {
    return BytesField(1, std::string(reinterpret_cast<const char*>(static_cast<const float*>(value)), 16 * sizeof(float)));
}

}  // namespace wire

}  // namespace pelagor::packs
