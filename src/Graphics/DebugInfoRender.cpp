// Drawing the debug overlay: geometry, timed messages, labels, the message area and queued text.
#include <algorithm>
#include <cmath>

#include "Engine/DXUtil.h"
#include "Engine/DebugInfo.h"
#include "Engine/StateManager.h"
#include "Utils/Timer.h"

namespace {

struct RenderState {
    D3DRENDERSTATETYPE state;
    DWORD value;
};
struct StageState {
    DWORD stage;
    D3DTEXTURESTAGESTATETYPE type;
    DWORD value;
};

// Lines take their colour straight from the vertices: lighting, fog and blending are off. The
// depth test is on, so nearer scene geometry can hide them.
constexpr RenderState kLineStates[] = {
    {D3DRS_ALPHABLENDENABLE, FALSE}, {D3DRS_ALPHATESTENABLE, FALSE},
    {D3DRS_FOGENABLE, FALSE},        {D3DRS_COLORVERTEX, TRUE},
    {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1}, {D3DRS_LIGHTING, FALSE},
    {D3DRS_LASTPIXEL, TRUE},         {D3DRS_ZENABLE, D3DZB_TRUE},
};
constexpr StageState kLineStages[] = {
    {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
    {1, D3DTSS_COLOROP, D3DTOP_DISABLE},    {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
};
// Blending is on so that a triangle's vertex alpha counts, and culling is off so that flat pieces
// such as those of AddArrow show from both sides. The depth test is not listed, so this table
// relies on what was set before it.
constexpr RenderState kTriangleStates[] = {
    {D3DRS_ALPHABLENDENABLE, TRUE}, {D3DRS_FOGENABLE, FALSE},
    {D3DRS_COLORVERTEX, TRUE},      {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
    {D3DRS_LIGHTING, FALSE},        {D3DRS_LASTPIXEL, TRUE},
    {D3DRS_CULLMODE, D3DCULL_NONE},
};
// Unlike the line stages, these also take alpha from the vertex colour, because the triangles are
// blended.
constexpr StageState kTriangleStages[] = {
    {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
    {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE},
    {1, D3DTSS_COLOROP, D3DTOP_DISABLE},    {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
};

// The array sizes are deduced from the arguments, so a table can gain rows without a count to
// update.
template <size_t R, size_t S>
void Apply(CStateManager* cache, const RenderState (&states)[R], const StageState (&stages)[S]) {
    for (const RenderState& s : states) cache->SetRenderState(s.state, s.value);
    for (const StageState& s : stages) cache->SetTextureStageState(s.stage, s.type, s.value);
}

// The lines of a label's name, split at each line break.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    // The rest after the last break is added even when empty: "A\nB" gives two lines, "A\n" gives
    // "A" and an empty line, and empty text gives one empty line.
    lines.push_back(text.substr(start));
    return lines;
}

}  // namespace

// Draws the gathered geometry first, then the labels, the message background and last the queued
// text. The device is fetched anew on each call, and a null one returns before PushStates, so
// pushes and pops stay paired.
void CDebugInfo::Render() {
    m_pDevice = m_pStateManager->GetDevice();
    if (!m_pDevice) return;
    m_pStateManager->PushStates();

    // The texture stage settings below only take effect while no pixel shader is bound.
    m_pDevice->SetPixelShader(nullptr);
    Apply(m_pStateManager, kLineStates, kLineStages);
    m_pDevice->SetTexture(0, nullptr);
    D3DXMATRIX identity;
    // The stored vertices are already in world space, so the world transform must not move them.
    m_pStateManager->SetTransform(D3DTS_WORLD, D3DXMatrixIdentity(&identity));
    m_lines.Draw();
    m_screenLines.Draw();

    m_pDevice->SetPixelShader(nullptr);
    Apply(m_pStateManager, kTriangleStates, kTriangleStages);
    m_pDevice->SetTexture(0, nullptr);
    m_pDevice->SetTexture(1, nullptr);
    m_triangles.Draw();

    // This only queues text and advances nextLineY. It has to run before the background test below
    // and before m_queuedText is drawn.
    RenderTimedMessages();
    RenderLabels();
    // A moved nextLineY means at least one message line was queued. The background goes down
    // before the text, or it would cover it.
    if (m_area.nextLineY != m_area.topY) RenderMessageBackground(m_pDevice);
    m_queuedText.Draw();
    m_pStateManager->PopStates();
}

// Queues one line and moves the area on. With topY 20 and lineHeight 9, the first line lands at 20
// and the second at 29, leaving nextLineY at 38. The width keeps the widest line met, for the
// background rectangle.
void CDebugInfo::DrawMessageLine(const std::string& text) {
    // Without a font a line has no width and takes no room.
    if (!m_hasFont) return;
    AddText(float(m_area.x), float(m_area.nextLineY), text, D3DXCOLOR(1, 1, 1, 1), false);
    m_area.nextLineY += m_area.lineHeight;
    m_area.width = std::max(m_area.width, GetTextWidth(text));
}

void CDebugInfo::RenderTimedMessages() {
    // Read once, so all messages age by the same amount in a frame.
    const float delta = float(m_pTimer->GetDelta());
    for (size_t i = 0; i < m_timedMessages.size();) {
        TimedMessage& message = m_timedMessages[i];
        message.remaining -= delta;
        // A message of 0.5 seconds at 0.2 per frame is drawn with 0.3 and then 0.1 left, and is
        // removed on the third frame.
        if (message.remaining > 0.f) {
            DrawMessageLine(message.text);
            ++i;
        } else {
            // Erasing moves the next message into slot i, so i must not advance here; the
            // reference above is no longer valid after this.
            m_timedMessages.erase(m_timedMessages.begin() + ptrdiff_t(i));
        }
    }
}

void CDebugInfo::RenderLabels() {
    m_labelText.Clear();
    if (!m_hasFont) return;
    for (const Label& label : m_labels) {
        const D3DXVECTOR3 screen = DXUtil::ProjectToScreen(label.position);
        if (screen.z <= 0.f) continue;  // behind the camera
        const std::vector<std::string> lines = SplitLines(label.name);
        for (size_t i = 0; i < lines.size(); ++i) {
            // Rounding down puts the text on whole pixels. With a projected y of 100.7 and a line
            // height of 9, the lines start at 100 and 109.
            const D3DXVECTOR2 at(std::floor(screen.x), std::floor(screen.y) + float(i) * float(m_area.lineHeight));
            m_labelText.AddText(lines[i], at, label.colour, label.scale);
        }
    }
    m_labelText.Draw();
}

void CDebugInfo::RenderMessageBackground(IDirect3DDevice9* device) {
    // Pads the text by 5 pixels at the left, top and right and by 3 below. For x 500, topY 20,
    // width 120 and nextLineY 38 this gives 495, 15, 625, 41.
    const RECT rect{m_area.x - 5, m_area.topY - 5, m_area.x + m_area.width + 5, m_area.nextLineY + 3};
    DXUtil::DrawTexturedRect(device, rect, nullptr, 0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, FALSE, 0);
}

// Only queues text and screen lines, so it must be called before Render in the frame that is to
// show it. The frame and name appear even when no graph has that name.
void CDebugInfo::DrawGraph(int32_t x, int32_t y, int32_t width, int32_t height, const std::string& name, float scale,
                           const D3DXCOLOR& colour, const D3DXCOLOR& frameColour) {
    AddText(float(x + 1), float(y + 1), name, colour, false);
    if (const std::vector<float>* samples = GetGraph(name)) {
        const float middle = float((height - 2) / 2 + y + 1);
        // The two frame columns are left out. The max keeps a width below 2 from turning into a
        // huge unsigned count.
        const size_t shown = std::min(samples->size(), size_t(std::max(width - 2, 0)));
        for (size_t i = 0; i < shown; ++i) {
            // The newest sample goes at the right and older ones follow leftwards. With x 10 and
            // width 100, up to 98 samples fill columns 108 down to 11, inside the frame at 10 and
            // 110.
            const float column = float(x + width - 2 - int32_t(i));
            const float sample = (*samples)[samples->size() - 1 - i];
            // Screen y grows downwards, so subtracting makes positive samples rise from the
            // middle. Nothing holds a large sample inside the frame.
            AddScreenLine(D3DXVECTOR2(column, middle), D3DXVECTOR2(column, middle - scale * sample), colour);
        }
    }
    const float left = float(x), top = float(y), right = float(x + width), bottom = float(y + height);
    AddScreenLine(D3DXVECTOR2(left, top), D3DXVECTOR2(right, top), frameColour);
    AddScreenLine(D3DXVECTOR2(right, top), D3DXVECTOR2(right, bottom), frameColour);
    AddScreenLine(D3DXVECTOR2(right, bottom), D3DXVECTOR2(left, bottom), frameColour);
    AddScreenLine(D3DXVECTOR2(left, bottom), D3DXVECTOR2(left, top), frameColour);
}
