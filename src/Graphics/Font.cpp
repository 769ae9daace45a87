/*
 * Draws text and plain rectangles as screen-space quads from a bitmap font. A text descriptor
 * supplies the image scale and the glyph metrics, and a separate image becomes the texture; both
 * come from files or from program resources. Drawing turns each byte of a string into one quad,
 * moving a pen by the glyph's advance, and sends the quads in batches through vertex and index
 * buffers made on first use. Each draw wraps its state changes in a push and pop on the shared
 * state manager. Initialise the font before drawing, because glyph positions and texture
 * coordinates come from the descriptor.
 */
#include "Engine/Font.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Engine/BufferManager.h"
#include "Engine/ManagedBuffer.h"
#include "Engine/StateManager.h"
#include "FontRectBuffers.h"
#include "TextBatchStates.h"
#include "platform/CRT.h"
#include "platform/Win32.h"

namespace {

// The layout must match kFontRectFvf: position with rhw, then colour, 20 bytes in all. Positions
// are already in pixels, so no transform applies.
struct FontRectVertex {
    float x, y, z, rhw;
    DWORD colour;
};
static_assert(sizeof(FontRectVertex) == 20);
constexpr DWORD kFontRectFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;  // 0x44

struct FontRenderState {
    D3DRENDERSTATETYPE state;
    DWORD value;
};
// Blends over the frame by source alpha. Depth, fog and culling are off, so neither the scene nor
// the corner order can hide the rectangle.
const FontRenderState kRectRenderStates[] = {
    {D3DRS_ALPHATESTENABLE, FALSE}, {D3DRS_ALPHABLENDENABLE, TRUE},         {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
    {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}, {D3DRS_CULLMODE, D3DCULL_NONE}, {D3DRS_ZENABLE, FALSE},
    {D3DRS_ZWRITEENABLE, FALSE},    {D3DRS_FOGENABLE, FALSE},               {D3DRS_COLORVERTEX, TRUE},
};

// Stage 0 passes the vertex colour through without a texture, and stages 1 and 2 are switched off.
// Call it between PushStates and PopStates, as it overwrites the cached states.
void SetRectStates(CStateManager* cache) {
    for (const FontRenderState& r : kRectRenderStates) cache->SetRenderState(r.state, r.value);
    cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    for (DWORD stage = 1; stage <= 2; ++stage) {
        cache->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        cache->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
}

// A pixel coordinate of the text box, clamped so that any float converts.
INT ToPixel(float value) { return INT(std::clamp(value, -1e9f, 1e9f)); }

// Appends to bytes in 4096-byte pieces. An empty file counts as read and adds nothing.
bool ReadWholeFile(const std::string& path, std::vector<BYTE>& bytes) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return false;
    BYTE chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(file);
    return true;
}

bool ReadResource(WORD id, std::vector<BYTE>& bytes) {
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(id), RT_RCDATA);
    HGLOBAL handle = resource ? LoadResource(nullptr, resource) : nullptr;
    const BYTE* data = handle ? static_cast<const BYTE*>(LockResource(handle)) : nullptr;
    if (!data) return false;
    // The data is copied out, so the vector stays valid after the resource handle is freed.
    bytes.assign(data, data + SizeofResource(nullptr, resource));
    FreeResource(handle);
    return true;
}

}  // namespace

// The index buffer is filled once here; DrawRect rewrites just the vertices. Corners run top left,
// top right, bottom left, bottom right, and the two triangles share the edge between corners 1 and
// 2.
CFontRectBuffers::CFontRectBuffers()
    : m_pVertices(GetVertexBufferManager()->CreateVertexBuffer(4 * sizeof(FontRectVertex), kFontRectFvf,
                                                               D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
                                                               false, "Font::DrawRect")),
      m_pIndices(GetIndexBufferManager()->CreateIndexBuffer(6 * sizeof(WORD), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                            D3DPOOL_DEFAULT, false, "Font::DrawRect")) {
    static const WORD kIndices[6] = {0, 1, 2, 1, 3, 2};
    std::copy(kIndices, kIndices + 6, reinterpret_cast<WORD*>(m_pIndices->Lock()));
    m_pIndices->Unlock();
}

// A null device falls back to the state manager's, and without either nothing is drawn.
void Font::DrawRect(IDirect3DDevice9* device, INT left, INT top, INT right, INT bottom, float r, float g, float b,
                    float a) {
    CStateManager* cache = GetStateManager();
    if (!device) device = cache->GetDevice();
    if (!device) return;
    CFontRectBuffers& buffers = GetFontRectBuffers();
    // The conversion packs the floats as ARGB bytes: (1, 0, 0, 0.5) becomes 0x80FF0000.
    const DWORD colour = D3DXCOLOR(r, g, b, a);
    const float l = float(left), t = float(top), rt = float(right), bm = float(bottom);
    const FontRectVertex corners[4] = {{l, t, 0.f, 1.f, colour}, {rt, t, 0.f, 1.f, colour},
                                   {l, bm, 0.f, 1.f, colour}, {rt, bm, 0.f, 1.f, colour}};
    std::copy(corners, corners + 4, reinterpret_cast<FontRectVertex*>(buffers.m_pVertices->Lock()));
    buffers.m_pVertices->Unlock();
    IDirect3DVertexBuffer9* vertexBuffer = buffers.m_pVertices->GetVertexBuffer();
    IDirect3DIndexBuffer9* indexBuffer = buffers.m_pIndices->GetIndexBuffer();
    // Checked before PushStates, so this early return leaves the state stack balanced.
    if (!vertexBuffer || !indexBuffer) return;

    cache->PushStates();
    SetRectStates(cache);
    // These calls go straight to the device and not through the state cache. The stream offset is
    // in bytes, because the managed buffer may start inside a larger one.
    device->SetStreamSource(0, vertexBuffer, buffers.m_pVertices->GetOffset(), sizeof(FontRectVertex));
    device->SetIndices(indexBuffer);
    device->SetVertexShader(nullptr);
    device->SetFVF(kFontRectFvf);
    for (DWORD stage = 0; stage <= 2; ++stage) device->SetTexture(stage, nullptr);
    // The start index counts 16-bit indices, so a byte offset of 12 becomes 6.
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, buffers.m_pIndices->GetOffset() / sizeof(WORD), 2);
    cache->PopStates();
}

Font::Font() = default;

Font::~Font() {
    if (m_pTexture) m_pTexture->Release();
}

// All nine fields must be present, in this order. The common line has to be parsed first, because
// the texture coordinates are divided by the scale it sets.
bool Font::ParseCharLine(const char* line) {
    int id, x, y, width, height, xoffset, yoffset, xadvance, page;
    if (sscanf(line, "char id=%i x=%i y=%i width=%i height=%i xoffset=%i yoffset=%i xadvance=%i page=%i", &id, &x,
               &y, &width, &height, &xoffset, &yoffset, &xadvance, &page) != 9)
        return false;
    // Glyphs are looked up by a single byte, so other ids are accepted but not stored.
    if (id < 0 || id > 255) return true;
    Glyph& glyph = m_glyphs[id];
    // With scaleW 256, x=64 gives u 0.25. A zero scale gives 0 and avoids a division by zero.
    const auto ratio = [](int value, UINT scale) { return scale ? float(value) / float(scale) : 0.f; };
    glyph.u = ratio(x, m_scaleW);
    glyph.v = ratio(y, m_scaleH);
    glyph.du = ratio(width, m_scaleW);
    glyph.dv = ratio(height, m_scaleH);
    glyph.width = width;
    glyph.height = height;
    glyph.xoffset = xoffset;
    // Stored 7 less than the file says: yoffset=10 becomes 3.
    glyph.yoffset = yoffset - 7;
    glyph.xadvance = xadvance;
    return true;
}

// The members change only when all five fields were read. The text height starts at the stored
// base: base=26 gives 20.
bool Font::ParseCommonLine(const char* line) {
    unsigned lineHeight, base, scaleW, scaleH;
    int pages;
    if (sscanf(line, "common lineHeight=%u base=%u scaleW=%u scaleH=%u pages=%i", &lineHeight, &base, &scaleW,
               &scaleH, &pages) != 5)
        return false;
    m_base = base - 6;
    m_scaleW = scaleW;
    m_scaleH = scaleH;
    m_textHeight = float(m_base);
    return true;
}

// Succeeds when at least one common line parsed; char lines do not affect the result. A line such
// as "chars count=95" also reaches ParseCharLine, which rejects it without harm.
bool Font::ParseDescriptor(std::string_view text) {
    bool common = false;
    std::string line;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        // Copied into a string because sscanf needs a terminating zero, which a string_view does
        // not promise.
        line.assign(text.substr(start, end - start));
        start = end + 1;
        if (line.compare(0, 4, "comm") == 0) common = ParseCommonLine(line.c_str()) || common;
        else if (line.compare(0, 4, "char") == 0) ParseCharLine(line.c_str());
    }
    return common;
}

// The old texture is released and cleared first, so repeated initialising does not leak it and
// m_pTexture never keeps a released pointer.
bool Font::CreateTexture(const void* image, UINT size) {
    if (m_pTexture) {
        m_pTexture->Release();
        m_pTexture = nullptr;
    }
    return SUCCEEDED(GetStateManager()->CreateTextureFromFileInMemory(image, size, &m_pTexture)) && m_pTexture;
}

// Appends ".fnt" and ".tga" to the name. Both files are read before a member changes, so a missing
// file leaves the font as it was.
bool Font::Init(IDirect3DDevice9* device, const char* name) {
    std::vector<BYTE> descriptor, image;
    if (!ReadWholeFile(std::string(name) + ".fnt", descriptor) || !ReadWholeFile(std::string(name) + ".tga", image))
        return false;
    m_pDevice = device;
    if (!ParseDescriptor(std::string_view(reinterpret_cast<const char*>(descriptor.data()), descriptor.size())))
        return false;
    return CreateTexture(image.data(), UINT(image.size()));
}

// Works like Init, but takes both parts from RCDATA resources of the running program.
bool Font::InitFromResources(IDirect3DDevice9* device, WORD descriptorId, WORD imageId) {
    std::vector<BYTE> descriptor, image;
    if (!ReadResource(descriptorId, descriptor) || !ReadResource(imageId, image)) return false;
    m_pDevice = device;
    if (!ParseDescriptor(std::string_view(reinterpret_cast<const char*>(descriptor.data()), descriptor.size())))
        return false;
    return CreateTexture(image.data(), UINT(image.size()));
}

// Sums the advances, not the drawn glyph widths. The cast matters where char is signed: a byte
// above 127 would otherwise index before the table.
float Font::GetTextWidth(std::string_view text) const {
    float width = 0.f;
    for (const char c : text) width += float(m_glyphs[static_cast<unsigned char>(c)].xadvance);
    return width * Scale();
}

// Text runs on one line from (x, y); line breaks are looked up as ordinary glyphs.
void Font::DrawText(float x, float y, std::string_view text) {
    IDirect3DDevice9* device = m_pDevice ? m_pDevice : GetStateManager()->GetDevice();
    if (!device || text.empty()) return;
    // The box reaches 2 pixels past the text at the sides and 1 above and below: x 100 and width
    // 50 give 98 to 152. It is drawn first so the text lands on top.
    if (m_backgroundColor.a > 0.000001f)
        DrawRect(device, ToPixel(x - 2.f), ToPixel(y - 1.f), ToPixel(x + GetTextWidth(text) + 2.f),
                 ToPixel(y + m_textHeight + 1.f),
                 m_backgroundColor.r, m_backgroundColor.g, m_backgroundColor.b, m_backgroundColor.a);
    // Both buffers are made together on the first draw. The index pattern depends only on the quad
    // number, so it is written once: quad 1 uses 4, 5, 6, 6, 7, 4.
    if (!m_pVertexBuffer) {
        m_pVertexBuffer = GetVertexBufferManager()->CreateVertexBuffer(kCapacity * 4 * sizeof(TextVertex), kTextFvf,
                                                                       D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                                       D3DPOOL_DEFAULT, false, "Font");
        m_pIndexBuffer = GetIndexBufferManager()->CreateIndexBuffer(kCapacity * 6 * sizeof(WORD), D3DFMT_INDEX16,
                                                                    D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "Font");
        WORD* index = reinterpret_cast<WORD*>(m_pIndexBuffer->Lock());
        for (UINT k = 0; k < kCapacity; ++k) {
            // Vertex numbers must fit in 16 bits, so kCapacity may not exceed 16384.
            const WORD v = WORD(k * 4);
            const WORD quad[6] = {v, WORD(v + 1), WORD(v + 2), WORD(v + 2), WORD(v + 3), v};
            std::copy(quad, quad + 6, index + k * 6);
        }
        m_pIndexBuffer->Unlock();
    }
    const float scale = Scale();
    const DWORD colour = m_textColor;
    // Declared outside the batch loop, so the next batch goes on where the last one stopped.
    float pen = x;
    // A string longer than the buffers is drawn in several calls.
    for (size_t first = 0; first < text.size(); first += kCapacity) {
        // The last batch may be smaller: 10 remaining characters give 40 vertices and 20
        // triangles.
        const size_t count = std::min<size_t>(kCapacity, text.size() - first);
        TextVertex* quad = reinterpret_cast<TextVertex*>(m_pVertexBuffer->Lock());
        for (size_t i = 0; i < count; ++i, quad += 4) {
            const Glyph& g = m_glyphs[static_cast<unsigned char>(text[first + i])];
            const float x0 = pen + float(g.xoffset) * scale, y0 = y + float(g.yoffset) * scale;
            const float x1 = x0 + float(g.width) * scale, y1 = y0 + float(g.height) * scale;
            // Corners run clockwise from the top left, the order the index pattern expects.
            quad[0] = {x0, y0, 0.f, 1.f, colour, g.u, g.v};
            quad[1] = {x1, y0, 0.f, 1.f, colour, g.u + g.du, g.v};
            quad[2] = {x1, y1, 0.f, 1.f, colour, g.u + g.du, g.v + g.dv};
            quad[3] = {x0, y1, 0.f, 1.f, colour, g.u, g.v + g.dv};
            pen += float(g.xadvance) * scale;
        }
        m_pVertexBuffer->Unlock();
        IDirect3DVertexBuffer9* vertexBuffer = m_pVertexBuffer->GetVertexBuffer();
        IDirect3DIndexBuffer9* indexBuffer = m_pIndexBuffer->GetIndexBuffer();
        // Leaves before PushStates, so the stack stays balanced; the remaining batches are dropped
        // too.
        if (!vertexBuffer || !indexBuffer) return;
        CStateManager* cache = GetStateManager();
        cache->PushStates();
        SetTextDrawStates(cache, true);
        device->SetTexture(0, m_pTexture);
        device->SetTexture(1, nullptr);
        device->SetStreamSource(0, vertexBuffer, m_pVertexBuffer->GetOffset(), sizeof(TextVertex));
        device->SetIndices(indexBuffer);
        device->SetFVF(kTextFvf);
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        // Halving turns the byte offset into a count of 16-bit indices.
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(count * 4), m_pIndexBuffer->GetOffset() / 2,
                                     UINT(count * 2));
        cache->PopStates();
    }
}
