#pragma once
// A frame's overlay strings, drawn with one packed font in one call: Clear, AddText..., Draw.
// The quads are built once per change of the queue into a dynamic "CachedText" vertex buffer.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/D3DX9.h"

class CManagedBuffer;
class PackedFont;

class TextBatch {
public:
    struct Entry {
        std::string text;
        float x, y;
        D3DXCOLOR colour;
        float scale;
    };
    // Vertices of a character are 4k..4k+3, so 16-bit indices reach this many characters per draw.
    static constexpr UINT kMaxCharactersPerDraw = 16384;
    static constexpr UINT kHeadroom = 1000;  // characters added whenever the buffers grow
    // A batch holds at most this many characters (about 470 MB of vertices); the rest is dropped.
    static constexpr UINT kMaxCharacters = 1u << 22;

    TextBatch();
    ~TextBatch();
    TextBatch(const TextBatch&) = delete;
    TextBatch& operator=(const TextBatch&) = delete;

    void SetFont(PackedFont* font) { m_pFont = font; }
    PackedFont* GetFont() const { return m_pFont; }

    // Queues the text at the pixel centre of its position; returns its width (truncated).
    INT AddText(std::string_view text, const D3DXVECTOR2& position, const D3DXCOLOR& colour, float scale = 1.f);
    // Anchor (0,0) puts the top-left corner at the position, (1,1) the bottom-right one.
    INT AddTextAligned(std::string_view text, const D3DXVECTOR2& position, const D3DXVECTOR2& anchor,
                       const D3DXCOLOR& colour, float scale = 1.f);
    float MeasureWidth(std::string_view text, float scale) const;
    void Clear();
    void Draw();
    void Reserve(UINT characters);

    // Quads outside the inner rectangle are dropped; those straddling its border are kept only
    // inside the outer one. Unset (INT_MIN) inner rectangle: no clipping.
    void SetClipRect(INT left, INT top, INT right, INT bottom);
    void SetOuterClipRect(INT left, INT top, INT right, INT bottom);
    void SetLinearFiltering(bool on) { m_linearFiltering = on; }

    const std::vector<Entry>& GetQueue() const { return m_queue; }
    UINT GetQueuedCharacters() const { return m_queuedCharacters; }
    UINT GetCharacterCapacity() const { return m_characterCapacity; }
    UINT GetVisibleCharacters() const { return m_visibleCharacters; }
    bool IsBuilt() const { return m_built; }
    const std::shared_ptr<CManagedBuffer>& GetVertexBuffer() const { return m_pVertexBuffer; }
    const std::shared_ptr<CManagedBuffer>& GetIndexBuffer() const { return m_pIndexBuffer; }
    // Builds the quads of the queue now when needed (Draw does it too).
    void Build();

private:
    struct Rect {
        INT left, top, right, bottom;
    };
    void CreateBuffers(UINT characters);
    bool PassesClip(const float (&xs)[4], const float (&ys)[4]) const;

    std::vector<Entry> m_queue;
    std::shared_ptr<CManagedBuffer> m_pVertexBuffer, m_pIndexBuffer;
    UINT m_vertexCapacity = 0, m_indexCapacity = 0, m_characterCapacity = 0;
    PackedFont* m_pFont = nullptr;
    UINT m_queuedCharacters = 0;
    bool m_built = false;
    UINT m_visibleCharacters = 0;
    Rect m_clip, m_outerClip;
    bool m_linearFiltering = true;
};
