#pragma once
// The debug overlay: coloured 3-D and screen lines, translucent triangles, wire shapes, labels
// pinned to 3-D points, texts, message lines and messages that expire, gathered in three
// geometry batches and three text batches with one packed font. Texts added as immediate are
// drawn at once; everything else waits for Render, and Clear empties it for the next frame.
// Without a font ("SmallFont.fnt" or "NewFont.fnt" in the current folder) text is skipped.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/PackedFont.h"
#include "Engine/SimpleMesh.h"
#include "Engine/TextBatch.h"
#include "platform/D3DX9.h"

class CStateManager;
class CTimer;
class TuningControl;

class CDebugInfo {
public:
    struct Label {
        D3DXVECTOR3 position;
        std::string name;
        D3DXCOLOR colour;
        float scale;
    };
    struct TimedMessage {
        float remaining;  // seconds
        std::string text;
    };
    struct MessageArea {
        int32_t x, topY, width, lineHeight, nextLineY;
    };
    // Printf and AddTimedMessage keep at most this many characters of their result.
    static constexpr size_t kFormatBufferSize = 2048;
    static constexpr size_t kMaxFormatted = kFormatBufferSize - 2;
    static constexpr int kCircleSegments = 40;
    static constexpr int kCylinderSegments = 80;

    CDebugInfo();
    ~CDebugInfo();
    CDebugInfo(const CDebugInfo&) = delete;
    CDebugInfo& operator=(const CDebugInfo&) = delete;

    // --- Geometry (world space unless stated) ---
    void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour);
    // x and y in pixels.
    void AddScreenLine(const D3DXVECTOR2& from, const D3DXVECTOR2& to, const D3DXCOLOR& colour);
    void AddTriangle(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, const D3DXCOLOR& colour);
    // Axis-aligned: width along x, height along y, depth along z.
    void AddBox(float width, float height, const D3DXVECTOR3& centre, float depth, const D3DXCOLOR& colour);
    // The box of the given size turned by the matrix (its translation ignored) around the centre.
    void AddOrientedBox(const D3DXVECTOR3& centre, const D3DXVECTOR3& size, const D3DXMATRIX& matrix,
                        const D3DXCOLOR& colour);
    // Edges p0-p1-p2-p3-p0, p4-p5-p6-p7-p4 and p4-p0, p5-p1, p6-p2, p7-p3.
    void AddBoxFromCorners(const D3DXVECTOR3 (&corners)[8], const D3DXCOLOR& colour);
    // 40 segments around the normal; the axes are not normalised, so a long normal widens the ring.
    void AddCircle(float radius, const D3DXVECTOR3& centre, const D3DXVECTOR3& normal, const D3DXCOLOR& colour);
    void AddSphere(float radius, const D3DXVECTOR3& centre, const D3DXCOLOR& colour);
    // A double pyramid: a square in the xy plane and apexes 0.75 size above and below.
    void AddDiamond(float size, const D3DXVECTOR3& centre, const D3DXCOLOR& colour);
    // A small upright marker: apex one unit above the point, rim of radius 0.1.
    void AddCone(const D3DXVECTOR3& point, const D3DXCOLOR& colour);
    // Six triangles: a crossed head one unit long beyond `to`, and a crossed shaft.
    void AddArrow(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour);
    // columns + 1 lines along y and rows + 1 along x over width x height in the xy plane.
    void AddGrid(const D3DXVECTOR3& centre, int columns, int rows, const D3DXCOLOR& colour, float width,
                 float height);
    // An upright cylinder from the base centre: two rims joined by 80 lines, spokes to both centres.
    void AddCylinder(const D3DXVECTOR3& baseCentre, float radius, float height, const D3DXCOLOR& colour,
                     bool spokes = false);

    // --- Text and messages ---
    void AddText(float x, float y, const std::string& text, const D3DXCOLOR& colour, bool immediate = false);
    void AddTextAligned(float x, float y, float anchorX, float anchorY, const std::string& text,
                        const D3DXCOLOR& colour, bool immediate = false);
    INT GetTextWidth(const std::string& text) const;
    UINT GetLineHeight() const { return m_hasFont ? m_font.GetLineHeight() : 0; }
    void AddLabel(const D3DXVECTOR3& position, const std::string& name, const D3DXCOLOR& colour, float scale = 1.f);
    // A message line; Render does not draw these, Clear empties them.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Drawn as a message line by every Render until its seconds have run out.
    void AddTimedMessage(float seconds, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void SetMessageArea(int32_t x, int32_t y, int32_t lineHeight);
    void AddGraphValue(const std::string& name, float value);
    // The newest samples as vertical screen lines from the middle row, in a frame.
    void DrawGraph(int32_t x, int32_t y, int32_t width, int32_t height, const std::string& name, float scale,
                   const D3DXCOLOR& colour, const D3DXCOLOR& frameColour);

    void Render();
    // Empties geometry, labels, queued text and message lines; graphs and timed messages stay.
    void Clear();

    // --- State ---
    bool HasFont() const { return m_hasFont; }
    const SimpleMesh<SimpleColourVertex>& GetLineBatch() const { return m_lines; }
    const SimpleMesh<SimpleScreenVertex>& GetScreenLineBatch() const { return m_screenLines; }
    const SimpleMesh<SimpleColourVertex>& GetTriangleBatch() const { return m_triangles; }
    const TextBatch& GetQueuedText() const { return m_queuedText; }
    const TextBatch& GetLabelText() const { return m_labelText; }
    const std::vector<Label>& GetLabels() const { return m_labels; }
    const std::vector<std::string>& GetMessageLines() const { return m_messageLines; }
    const std::vector<TimedMessage>& GetTimedMessages() const { return m_timedMessages; }
    const MessageArea& GetMessageArea() const { return m_area; }
    const std::vector<float>* GetGraph(const std::string& name) const;

private:
    void LoadFont();
    void AddColourVertex(SimpleMesh<SimpleColourVertex>& batch, const D3DXVECTOR3& p, D3DCOLOR colour);
    void DrawMessageLine(const std::string& text);
    void RenderTimedMessages();
    void RenderLabels();
    void RenderMessageBackground(IDirect3DDevice9* device);

    CStateManager* m_pStateManager;
    IDirect3DDevice9* m_pDevice = nullptr;
    SimpleMesh<SimpleColourVertex> m_lines;
    SimpleMesh<SimpleScreenVertex> m_screenLines;
    SimpleMesh<SimpleColourVertex> m_triangles;
    PackedFont m_font;
    bool m_hasFont = false;
    TextBatch m_queuedText, m_immediateText, m_labelText;
    std::vector<Label> m_labels;
    std::map<std::string, std::vector<float>> m_graphs;
    MessageArea m_area;
    std::vector<std::string> m_messageLines;
    std::vector<TimedMessage> m_timedMessages;
    std::unique_ptr<CTimer> m_pTimer;  // speed 1 over the global timer
    char m_printfBuffer[kFormatBufferSize];
    char m_timedBuffer[kFormatBufferSize];
};

// The process-wide overlay, created on first use.
CDebugInfo* GetDebugInfo();

// Binds "Debug.Console.x", "Debug.Console.y" and "Debug.Console.LineHeight" to the message area.
std::vector<uint64_t> DebugInfoTuningBindings(CDebugInfo* info, TuningControl* tuning);
