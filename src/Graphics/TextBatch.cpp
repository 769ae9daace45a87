/*
 * Collects strings with position, colour and scale, turns them into textured quads and draws them
 * with one font texture. Adding text or changing a clip rectangle only marks the batch as not
 * built; the next Draw lets Build lay out the glyphs, and an unchanged batch is then drawn again
 * from the same vertices. The index buffer holds a fixed quad pattern filled when the buffers are
 * created, so Build writes vertices only. Glyphs rejected by the clip take no space in the buffer.
 */
#include "Engine/TextBatch.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "Engine/BufferManager.h"
#include "Engine/PackedFont.h"
#include "Engine/StateManager.h"
#include "TextBatchStates.h"
#include "Utils/Log.h"

namespace {

constexpr UINT kVerticesPerCharacter = 4, kIndicesPerCharacter = 6;
// Marks a clip side that was never set; PassesClip skips clipping only while all four sides hold
// it.
constexpr INT kUnset = INT_MIN;

// 8: left of, 4: right of; 2: above, 1: below.
unsigned OutCode(float x, float y, INT left, INT top, INT right, INT bottom) {
    // The edges themselves count as inside: with right = 100, x = 100 gives 0 and x = 100.5 gives
    // 4.
    unsigned code = x < float(left) ? 8u : x > float(right) ? 4u : 0u;
    code |= y < float(top) ? 2u : y > float(bottom) ? 1u : 0u;
    return code;
}

// A width as the integer the callers lay out with, safe for any float.
INT TruncateWidth(float width) {
    // float(INT_MAX) rounds up to 2147483648, so the strict comparison keeps out the first value
    // an INT cannot hold. NaN fails the test and ends as INT_MIN.
    if (!(width > float(INT_MIN) && width < float(INT_MAX))) return width > 0 ? INT_MAX : INT_MIN;
    return INT(width);
}

}  // namespace

TextBatch::TextBatch() : m_clip{kUnset, kUnset, kUnset, kUnset}, m_outerClip{kUnset, kUnset, kUnset, kUnset} {}

TextBatch::~TextBatch() = default;

float TextBatch::MeasureWidth(std::string_view text, float scale) const {
    if (!m_pFont) return 0.f;
    float width = 0.f;
    for (size_t i = 0; i < text.size(); ++i) {
        const PackedGlyph& glyph = m_pFont->GetGlyph(static_cast<unsigned char>(text[i]));
        if (!glyph.valid) continue;
        INT kern = 0;
        if (i + 1 < text.size()) {
            const auto it = glyph.kerning.find(static_cast<unsigned char>(text[i + 1]));
            if (it != glyph.kerning.end()) kern = it->second;
        }
        // The first sum is 64-bit, so extreme kerning and advance values cannot overflow it.
        width += float(int64_t(kern) + glyph.xadvance) * scale;
    }
    return width;
}

INT TextBatch::AddText(std::string_view text, const D3DXVECTOR2& position, const D3DXCOLOR& colour, float scale) {
    // Texel centres on pixel centres keep the glyphs sharp.
    m_queue.push_back({std::string(text), std::floor(position.x) + 0.5f, std::floor(position.y) + 0.5f, colour, scale});
    m_queuedCharacters += UINT(text.size());
    m_built = false;
    return TruncateWidth(MeasureWidth(text, scale));
}

INT TextBatch::AddTextAligned(std::string_view text, const D3DXVECTOR2& position, const D3DXVECTOR2& anchor,
                              const D3DXCOLOR& colour, float scale) {
    const float width = MeasureWidth(text, scale);
    const float lineHeight = m_pFont ? float(m_pFont->GetLineHeight()) : 0.f;
    // The anchor is the fraction of the text's size that lies before the position: 0 starts there,
    // 0.5 centres and 1 ends there. A text 80 wide at x = 200 with anchor 0.5 starts at 160, which
    // AddText moves to 160.5.
    const D3DXVECTOR2 corner(position.x - width * anchor.x, position.y - lineHeight * scale * anchor.y);
    return AddText(text, corner, colour, scale);
}

void TextBatch::Clear() {
    m_queue.clear();
    m_queuedCharacters = 0;
    m_built = false;
}

void TextBatch::Reserve(UINT characters) { CreateBuffers(characters); }

void TextBatch::SetClipRect(INT left, INT top, INT right, INT bottom) {
    m_clip = {left, top, right, bottom};
    m_built = false;
}

void TextBatch::SetOuterClipRect(INT left, INT top, INT right, INT bottom) {
    m_outerClip = {left, top, right, bottom};
    m_built = false;
}

void TextBatch::CreateBuffers(UINT characters) {
    // Characters past the reach of 16-bit indices reuse the first indices from a later base vertex.
    const UINT indexed = std::min(characters, kMaxCharactersPerDraw);
    m_pVertexBuffer = GetVertexBufferManager()->CreateVertexBuffer(
        characters * kVerticesPerCharacter * UINT(sizeof(TextVertex)), kTextFvf, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
        D3DPOOL_DEFAULT, true, "CachedText");
    m_pIndexBuffer = GetIndexBufferManager()->CreateIndexBuffer(indexed * kIndicesPerCharacter * sizeof(WORD),
                                                                D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
                                                                true, "CachedText");
    WORD* index = reinterpret_cast<WORD*>(m_pIndexBuffer->Lock());
    for (UINT k = 0; k < indexed; ++k) {
        const WORD v = WORD(k * kVerticesPerCharacter);
        // Two triangles per quad sharing a diagonal: character 1 gets 4, 5, 6 and 6, 7, 4. This
        // relies on Build writing the corners in order around the quad.
        const WORD quad[kIndicesPerCharacter] = {v, WORD(v + 1), WORD(v + 2), WORD(v + 2), WORD(v + 3), v};
        std::copy(quad, quad + kIndicesPerCharacter, index + k * kIndicesPerCharacter);
    }
    m_pIndexBuffer->Unlock();
    m_characterCapacity = characters;
    m_vertexCapacity = characters * kVerticesPerCharacter;
    m_indexCapacity = indexed * kIndicesPerCharacter;
}

// Decides for a whole glyph; quads are never cut. Corners that share one inner code are all
// inside, and pass, or all beyond the same side or corner, and fail. Mixed codes pass only if
// every corner is within the outer rectangle. With an inner right edge of 100 and an outer one of
// 110, a glyph from 95 to 105 is drawn whole, while one from 120 to 130 is dropped. While the
// outer rectangle is unset, glyphs with mixed codes are dropped.
bool TextBatch::PassesClip(const float (&xs)[4], const float (&ys)[4]) const {
    if (m_clip.left == kUnset && m_clip.top == kUnset && m_clip.right == kUnset && m_clip.bottom == kUnset)
        return true;
    unsigned inner[4];
    for (int i = 0; i < 4; ++i) inner[i] = OutCode(xs[i], ys[i], m_clip.left, m_clip.top, m_clip.right, m_clip.bottom);
    if (inner[0] == inner[1] && inner[1] == inner[2] && inner[2] == inner[3]) return inner[0] == 0;
    for (int i = 0; i < 4; ++i)
        if (OutCode(xs[i], ys[i], m_outerClip.left, m_outerClip.top, m_outerClip.right, m_outerClip.bottom)) return false;
    return true;
}

void TextBatch::Build() {
    if (m_built || !m_pFont) return;
    if (!m_pVertexBuffer || m_characterCapacity < m_queuedCharacters)
        CreateBuffers(std::min(m_queuedCharacters, kMaxCharacters - kHeadroom) + kHeadroom);
    TextVertex* vertices = reinterpret_cast<TextVertex*>(m_pVertexBuffer->Lock());
    UINT k = 0;
    for (const Entry& entry : m_queue) {
        const DWORD colour = entry.colour;
        const float s = entry.scale;
        int64_t pen = 0;  // wide: a hostile font's metrics must not overflow
        // Reset for each entry, so no kerning applies between separate texts; 0 means there is no
        // character before.
        unsigned previous = 0;
        for (const char ch : entry.text) {
            // Tested before the quad is written, so k stays a valid slot even when the glyphs
            // before it were clipped.
            if (k == m_characterCapacity) break;
            const unsigned c = static_cast<unsigned char>(ch);
            const PackedGlyph& glyph = m_pFont->GetGlyph(c);
            // Four texture corners are read below. A glyph skipped here neither moves the pen nor
            // becomes the previous character.
            if (!glyph.valid || glyph.uv.size() < 4) continue;
            INT kern = 0;
            if (previous) {
                const auto& map = m_pFont->GetGlyph(previous).kerning;
                const auto it = map.find(static_cast<unsigned char>(c));
                if (it != map.end()) kern = it->second;
            }
            // The pen counts unscaled font units. With x = 10.5, pen 20, offset 1, kerning -2 and
            // scale 2, the left edge is 10.5 + 19 * 2 = 48.5.
            const float x0 = entry.x + float(pen + glyph.xoffset + kern) * s;
            const float y0 = entry.y + float(glyph.yoffset) * s;
            const float x1 = x0 + float(glyph.width) * s, y1 = y0 + float(glyph.height) * s;
            const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
            TextVertex* quad = vertices + k * kVerticesPerCharacter;
            for (int i = 0; i < 4; ++i) quad[i] = {xs[i], ys[i], 0.f, 1.f, colour, glyph.uv[i].u, glyph.uv[i].v};
            pen += int64_t(kern) + glyph.xadvance;
            previous = c;
            // The quad is already written; a rejected one is simply overwritten by the next glyph.
            // The pen has moved on regardless, so clipping does not shift the rest of the text.
            if (PassesClip(xs, ys)) ++k;
        }
    }
    m_pVertexBuffer->Unlock();
    if (m_queuedCharacters > m_characterCapacity)
        LogMessage(GetMainLog(), "TextBatch: %u queued characters, only the first %u are drawn\n", m_queuedCharacters,
                   m_characterCapacity);
    m_pVertexBuffer->SetUsedSize(k * kVerticesPerCharacter * UINT(sizeof(TextVertex)));
    m_visibleCharacters = k;
    m_built = true;
}

void TextBatch::Draw() {
    if (m_queuedCharacters == 0 || !m_pFont) return;
    // Has to come before the buffers are fetched, because it may replace them.
    Build();
    CStateManager* cache = GetStateManager();
    IDirect3DDevice9* device = cache->GetDevice();
    if (!device) return;
    IDirect3DVertexBuffer9* vertexBuffer = m_pVertexBuffer->GetVertexBuffer();
    IDirect3DIndexBuffer9* indexBuffer = m_pIndexBuffer->GetIndexBuffer();
    if (!vertexBuffer || !indexBuffer) return;
    // The early returns all lie above, so each push is matched by the pop at the end.
    cache->PushStates();
    SetTextDrawStates(cache, m_linearFiltering);
    device->SetTexture(0, m_pFont->GetTexture());
    device->SetTexture(1, nullptr);
    device->SetTexture(2, nullptr);
    device->SetStreamSource(0, vertexBuffer, m_pVertexBuffer->GetOffset(), sizeof(TextVertex));
    device->SetIndices(indexBuffer);
    device->SetFVF(kTextFvf);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    // The buffer's offset is in bytes while the draw call counts indices: 120 bytes are index 60.
    const UINT startIndex = m_pIndexBuffer->GetOffset() / sizeof(WORD);
    // One draw call up to the reach of 16-bit indices; a longer queue continues from a later base vertex.
    for (UINT first = 0; first < m_visibleCharacters; first += kMaxCharactersPerDraw) {
        const UINT count = std::min(kMaxCharactersPerDraw, m_visibleCharacters - first);
        // Each call reuses the same indices and moves only the base vertex. With N characters per
        // draw and N + 10 visible, the second call draws 10 characters from vertex 4N.
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, INT(first * kVerticesPerCharacter), 0,
                                     count * kVerticesPerCharacter, startIndex, count * 2);
    }
    cache->PopStates();
}
