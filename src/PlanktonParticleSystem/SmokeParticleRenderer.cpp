// The plankton's drawing: four corners per particle in one shared dynamic buffer, a fixed index
// pattern, and the corner offsets from two tables of cosines and sines.
#include "PlanktonParticleSystem/SmokeParticleRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/BufferManager.h"
#include "Engine/ManagedBuffer.h"
#include "Engine/StateManager.h"
#include "PlanktonParticleSystem/ParticleSystem.h"
#include "Utils/Log.h"
#include "Utils/MainStorage.h"
#include "platform/D3DX9.h"
#include "platform/win32/Errors.h"

namespace {

// A corner takes 32 bytes, so both buffers have room for 10,000 quads: 4 corners and 6 indices
// each. The highest corner number, 39,999, still fits a 16-bit index; kMaxParticles must stay
// within this room.
constexpr UINT kVertexBytes = 1280000;  // 40,000 corners
constexpr UINT kIndexBytes = 120000;    // 60,000 16-bit indices
constexpr DWORD kUsage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
constexpr float kQuarterTurn = 1.5707964f;

// Entry i holds the cosine and sine of about i thousandths of a radian.
struct CornerTables {
    std::array<float, CSmokeParticleRenderer::kTableSize> cos{}, sin{};
    CornerTables() {
        float x = 0;
        // x is summed in float, so its rounding builds up along the table; computing it from i
        // instead would change the entries slightly.
        for (size_t i = 0; i < cos.size(); ++i, x += 0.001f) {
            cos[i] = float(std::cos(double(x)));
            sin[i] = float(std::sin(double(x)));
        }
    }
};

// Built on the first call and shared by all renderers after that.
const CornerTables& Tables() {
    static const CornerTables tables;
    return tables;
}

// The corner's colour: white, with the opacity (kept within 0..1, NaN as 0) as alpha.
DWORD CornerColour(float opacity) {
    const float a = opacity > 0 ? std::min(opacity, 1.0f) : 0.0f;
    // The fraction is cut off, not rounded: opacity 0.5 gives 127, hence 0x7FFFFFFF.
    return DWORD(int(a * 255.0f) & 0xFF) << 24 | 0xFFFFFF;
}

// The offsets must match the order in which FillVertexBuffer writes a corner: position, colour at
// 12, turned corner offset at 16, texture coordinates at 24.
const D3DVERTEXELEMENT9 kDeclaration[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
    D3DDECL_END(),
};

}  // namespace

// Maps an angle in radians to a table place from 0 to kTableSize - 1. Angle 1 scales to 999; angle
// -1 scales to -999 and is brought back into range by adding the table size.
int CSmokeParticleRenderer::TableIndex(float angle) {
    const float scaled = 999.0f * angle;
    int index;
    // Converting a float outside int's range is undefined, so the limit is the largest float below
    // 2 to the 31st. NaN fails the comparison too and takes the other branch.
    if (std::fabs(scaled) < 2147483520.0f) {
        index = int(scaled) % int(kTableSize);  // the dividend's sign, as the C run time gives it
    } else {
        // Beyond int (or not a number): the same remainder taken in double, NaN as 0.
        if (!std::isfinite(scaled)) return 0;
        // Truncated before the remainder, as the int conversion above does, so both branches
        // follow one rule.
        index = int(std::fmod(std::trunc(double(scaled)), double(kTableSize)));
    }
    if (index < 0) index += int(kTableSize);
    return index;
}

// Neither lookup checks its index; pass what TableIndex returns.
float CSmokeParticleRenderer::TableCos(int index) { return Tables().cos[size_t(index)]; }
float CSmokeParticleRenderer::TableSin(int index) { return Tables().sin[size_t(index)]; }

CSmokeParticleRenderer::CSmokeParticleRenderer() : m_pStateManager(GetStateManager()) {
    m_pDevice = m_pStateManager->GetDevice();
}

CSmokeParticleRenderer::~CSmokeParticleRenderer() {
    if (m_pDeclaration) m_pDeclaration->Release();
    if (m_pVertexShader) m_pVertexShader->Release();
}

// The camera is also published process-wide: TParticle::Update wraps flakes around it, and
// CParticleSystem::Update emits nothing while it is null.
void CSmokeParticleRenderer::SetCamera(Camera* camera) {
    m_pCamera = camera;
    SetParticleCamera(camera);
}

// Reads the flag through each pointer, so it has to run before the particle list frees its dead
// records.
void CSmokeParticleRenderer::DropDeadParticles() {
    m_particles.erase(std::remove_if(m_particles.begin(), m_particles.end(), [](const TParticle* p) { return p->dead; }),
                      m_particles.end());
}

// Runs from UpdateBuffers when either buffer is missing. The indices depend on nothing but the
// quad number, so they are written here and not per frame.
void CSmokeParticleRenderer::CreateBuffers() {
    m_pDevice = m_pStateManager->GetDevice();
    m_fvf = 578;
    m_vertexBuffer = GetVertexBufferManager()->CreateVertexBuffer(kVertexBytes, m_fvf, kUsage, D3DPOOL_DEFAULT, false, "Particles");
    m_indexBuffer = GetIndexBufferManager()->CreateIndexBuffer(kIndexBytes, D3DFMT_INDEX16, kUsage, D3DPOOL_DEFAULT, false, "Particles");
    m_indexBuffer->MarkModified();
    FillIndexBuffer();
}

void CSmokeParticleRenderer::FillIndexBuffer() {
    auto* indices = reinterpret_cast<uint16_t*>(m_indexBuffer->Lock());
    if (!indices) return;
    // Two triangles per quad sharing the diagonal from corner 1 to corner 3.
    for (uint32_t i = 0; i < kMaxParticles; ++i) {
        // Quad 1 starts at corner 4 and gets the indices 4, 5, 7 and 5, 6, 7.
        const uint16_t b = uint16_t(4 * i);
        const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 3), uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 3)};
        std::memcpy(indices + 6 * i, quad, sizeof quad);
    }
}

bool CSmokeParticleRenderer::CreateVertexShader() {
    Storage::IStorageFile* file = GetMainStorage()->Open("particle.vsh");
    if (!file) {
        LogMessage(GetMainLog(), "FAILED to load particle vertex shader file: particle.vsh\n");
        return false;
    }
    std::vector<char> text(file->GetSize());
    // Trims the text to the count Read returns; the assembler is given a length, so no terminator
    // is needed.
    text.resize(file->Read(text.data(), DWORD(text.size())));
    GetMainStorage()->Close(file);

    ID3DXBuffer* program = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT assembled = D3DXAssembleShader(text.data(), UINT(text.size()), nullptr, nullptr, 0, &program, &errors);
    if (FAILED(assembled) && errors) {
        LogMessage(GetMainLog(), "%s (%s): %s\n", "CSmokeParticleRenderer::CreateVertexShader",
                   "src/PlanktonParticleSystem/ParticleSmoke", static_cast<const char*>(errors->GetBufferPointer()));
        errors->Release();
        return false;
    }
    // Messages can accompany a successful assembly as well, and the buffer has to be released then
    // too.
    if (errors) errors->Release();
    bool created = false;
    // UpdateBuffers tries again while there is no shader, so the declaration may already exist
    // from an earlier attempt.
    if (!m_pDeclaration) {
        const HRESULT hr = m_pDevice->CreateVertexDeclaration(kDeclaration, &m_pDeclaration);
        if (FAILED(hr)) LogMessage(GetMainLog(), "FAILED to create particle vertex declaration: %s\n", DXGetErrorStringA(hr));
    }
    created = m_pDeclaration != nullptr;
    if (program) {
        const HRESULT hr =
            m_pDevice->CreateVertexShader(static_cast<const DWORD*>(program->GetBufferPointer()), &m_pVertexShader);
        if (FAILED(hr)) LogMessage(GetMainLog(), "Can't create vertex shader: %s\n", DXGetErrorStringA(hr));
        created = m_pVertexShader != nullptr;
        program->Release();
    }
    return created;
}

// Writes four corners per living particle and compacts the pointer list in the same pass. The
// count is zeroed first, so that a missing buffer or failed lock makes Render draw nothing.
uint32_t CSmokeParticleRenderer::FillVertexBuffer() {
    m_written = 0;
    if (!m_vertexBuffer) return 0;
    auto* corner = reinterpret_cast<ParticleVertex*>(m_vertexBuffer->Lock());
    if (!corner) return 0;
    static constexpr float kCornerUV[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const CornerTables& tables = Tables();
    size_t kept = 0;
    for (TParticle* particle : m_particles) {
        if (particle->dead) continue;
        // Kept never runs ahead of the loop's position, so writing in place overwrites no pointer
        // still to be read. Particles beyond the buffer's room are kept as well.
        m_particles[kept++] = particle;
        // The buffers hold kMaxParticles quads; the rest wait for room.
        if (m_written == kMaxParticles) continue;
        const DWORD colour = CornerColour(particle->opacity);
        float a = particle->angle;
        // All four corners carry the same centre; a quarter turn between their offsets makes a
        // square whose half diagonal is the particle's size. At angle 0 and size 2 the first
        // offset is (2, 0).
        for (int k = 0; k < 4; ++k, a += kQuarterTurn) {
            const size_t index = size_t(TableIndex(a));
            *corner++ = {particle->drawPosition.x, particle->drawPosition.y, particle->drawPosition.z, colour,
                         particle->size * tables.cos[index], particle->size * tables.sin[index], kCornerUV[k][0], kCornerUV[k][1]};
        }
        ++m_written;
    }
    m_particles.resize(kept);
    return m_written;
}

void CSmokeParticleRenderer::UpdateBuffers() {
    if (m_disabled) return;
    // Buffers come first because CreateBuffers also refreshes m_pDevice, which the shader creation
    // below needs.
    if (!m_vertexBuffer || !m_indexBuffer) CreateBuffers();
    if (!m_pVertexShader && m_pDevice) CreateVertexShader();
    FillVertexBuffer();
}

void CSmokeParticleRenderer::Render() {
    if (m_particles.empty() || m_disabled) return;
    // Done before any state is pushed, so the early return that follows leaves nothing to pop.
    UpdateBuffers();
    const uint32_t n = m_written;
    if (n == 0 || !m_pDevice) return;
    CStateManager& states = *m_pStateManager;
    states.PushStates();
    // Colour comes from the texture alone, while alpha is the texture's times the corner's, which
    // is how a particle's opacity reaches the screen.
    states.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    states.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    states.SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    states.SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    states.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    m_pDevice->SetTexture(0, m_pTexture);
    m_pDevice->SetTexture(1, nullptr);
    m_pDevice->SetTexture(2, nullptr);
    D3DMATERIAL9 material{};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};
    m_pDevice->SetMaterial(&material);
    D3DXMATRIX view, projection;
    // Transposed so that each constant register holds one column of the matrix, letting a shader
    // transform a row vector with dot products.
    D3DXMatrixTranspose(&view, reinterpret_cast<const D3DXMATRIX*>(states.GetTransformCache(D3DTS_VIEW)));
    D3DXMatrixTranspose(&projection, reinterpret_cast<const D3DXMATRIX*>(states.GetTransformCache(D3DTS_PROJECTION)));
    const float one[4] = {1, 0, 0, 0};
    m_pDevice->SetVertexShaderConstantF(0, static_cast<const float*>(view), 4);
    m_pDevice->SetVertexShaderConstantF(4, static_cast<const float*>(projection), 4);
    m_pDevice->SetVertexShaderConstantF(8, one, 1);
    m_pDevice->SetVertexShader(m_pVertexShader);
    m_pDevice->SetPixelShader(nullptr);
    m_vertexBuffer->Prepare();
    m_pDevice->SetStreamSource(0, m_vertexBuffer->GetVertexBuffer(), m_vertexBuffer->GetOffset(), sizeof(ParticleVertex));
    m_indexBuffer->Prepare();
    m_pDevice->SetIndices(m_indexBuffer->GetIndexBuffer());
    m_pDevice->SetVertexDeclaration(m_pDeclaration);
    // Depth writes are off so that blended quads do not hide one another by their transparent
    // parts.
    states.SetRenderState(D3DRS_ZWRITEENABLE, 0);
    states.SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
    states.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    states.SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    states.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    states.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    states.SetRenderState(D3DRS_FOGENABLE, 0);
    states.SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    states.SetRenderState(D3DRS_LIGHTING, 0);
    // SetStreamSource took the vertex offset in bytes, so the base vertex is 0; SetIndices takes
    // none, so the index offset becomes a start index here. Three particles draw 12 corners as 6
    // triangles.
    m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4 * n, m_indexBuffer->GetOffset() / m_indexBuffer->GetElementSize(), 2 * n);
    states.PopStates();
}
