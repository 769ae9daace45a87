#pragma once
// Draws the plankton particles as camera-facing, turned squares in one indexed draw: the four
// corners of a particle carry its position, and "particle.vsh" moves each corner in view space
// by an offset that holds the particle's size and turn.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Direct3D9.h"

class Camera;
class CManagedBuffer;
class CStateManager;
struct TParticle;

// One corner as the buffer holds it (32 bytes).
struct ParticleVertex {
    float x, y, z;
    DWORD colour;
    float offsetX, offsetY;  // in view space
    float u, v;
};
static_assert(sizeof(ParticleVertex) == 32);

class CSmokeParticleRenderer {
public:
    static constexpr uint32_t kMaxParticles = 10000;
    static constexpr uint32_t kTableSize = 6280;

    CSmokeParticleRenderer();
    ~CSmokeParticleRenderer();
    CSmokeParticleRenderer(const CSmokeParticleRenderer&) = delete;
    CSmokeParticleRenderer& operator=(const CSmokeParticleRenderer&) = delete;

    void AddParticle(TParticle* particle) { m_particles.push_back(particle); }
    void Render();
    void UpdateBuffers();
    void CreateBuffers();
    void FillIndexBuffer();
    bool CreateVertexShader();
    // Writes four corners for each live particle (at most kMaxParticles) and drops the dead ones
    // from the list; returns how many particles it wrote.
    uint32_t FillVertexBuffer();
    // Lets go of the dead records without drawing (their system frees them next).
    void DropDeadParticles();
    void SetTexture(IDirect3DTexture9* texture) { m_pTexture = texture; }
    void SetCamera(Camera* camera);
    Camera* GetCamera() const { return m_pCamera; }

    const std::vector<TParticle*>& GetParticles() const { return m_particles; }
    const std::shared_ptr<CManagedBuffer>& GetVertexBuffer() const { return m_vertexBuffer; }
    const std::shared_ptr<CManagedBuffer>& GetIndexBuffer() const { return m_indexBuffer; }
    IDirect3DVertexShader9* GetVertexShader() const { return m_pVertexShader; }

    // The table entry of an angle: int(999 a), wrapped into 0..6279.
    static int TableIndex(float angle);
    static float TableCos(int index);
    static float TableSin(int index);

private:
    std::vector<TParticle*> m_particles;
    std::shared_ptr<CManagedBuffer> m_vertexBuffer;
    std::shared_ptr<CManagedBuffer> m_indexBuffer;
    IDirect3DDevice9* m_pDevice = nullptr;
    CStateManager* m_pStateManager = nullptr;
    Camera* m_pCamera = nullptr;
    bool m_disabled = false;
    IDirect3DVertexShader9* m_pVertexShader = nullptr;
    IDirect3DVertexDeclaration9* m_pDeclaration = nullptr;
    DWORD m_fvf = 578;
    IDirect3DTexture9* m_pTexture = nullptr;
    uint32_t m_written = 0;
};
