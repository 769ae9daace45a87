// The debug overlay's font, texts, messages and the per-frame Clear.
#include "Engine/DebugInfo.h"

#include <algorithm>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Engine/StateManager.h"
#include "Utils/Log.h"
#include "Utils/ProcessWide.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"

namespace {

// The shipped tuning values of the message area.
constexpr int32_t kDefaultX = 500, kDefaultY = 20, kDefaultLineHeight = 9;
// LoadFont tries these in order and stops at the first that loads.
const char* const kFontFiles[] = {"SmallFont.fnt", "NewFont.fnt"};

// At most CDebugInfo::kMaxFormatted characters into the zeroed buffer.
void Format(char (&buffer)[CDebugInfo::kFormatBufferSize], const char* format, va_list args) {
    // Zeroing first leaves the buffer holding terminated text even if vsnprintf fails before it
    // writes anything.
    std::memset(buffer, 0, sizeof buffer);
    // The size vsnprintf takes includes the terminator, hence the + 1; longer text is cut at
    // kMaxFormatted characters.
    std::vsnprintf(buffer, CDebugInfo::kMaxFormatted + 1, format, args);
}

// A tuning value as pixels, held to a range where the area's sums cannot overflow (NaN gives 0).
int32_t ToPixels(float value) {
    // 2 to the power 24: each whole number up to it is exact in a float, and it lies far inside
    // int32_t.
    constexpr float kLimit = 16777216.f;
    // NaN is the one value unequal to itself. It must be caught before the clamp, which would let
    // it through to an undefined integer conversion.
    if (!(value == value)) return 0;
    return int32_t(std::clamp(value, -kLimit, kLimit));
}

}  // namespace

CDebugInfo::CDebugInfo()
    : m_pStateManager(GetStateManager()),
      m_lines(D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_LINELIST),
      m_screenLines(D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPT_LINELIST),
      m_triangles(D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPT_TRIANGLELIST),
      m_area{kDefaultX, kDefaultY, 0, kDefaultLineHeight, kDefaultY},
      m_pTimer(std::make_unique<CLocalTimer>(1.f, 0.0, GetGlobalTimer())),
      m_printfBuffer{},
      m_timedBuffer{} {
    LoadFont();
    for (TextBatch* batch : {&m_queuedText, &m_immediateText, &m_labelText}) {
        // A batch without a font measures nothing and draws nothing.
        batch->SetFont(m_hasFont ? &m_font : nullptr);
        batch->SetLinearFiltering(false);
    }
}

CDebugInfo::~CDebugInfo() = default;

// Once a font loads, m_hasFont is set. The text methods test that flag and return early without a
// font, so a failed load costs the text but not the lines and triangles.
void CDebugInfo::LoadFont() {
    for (const char* name : kFontFiles)
        if (m_font.LoadFromFile(name)) {
            m_hasFont = true;
            return;
        }
    LogMessage(GetMainLog(), "CDebugInfo: FAILED to find any fonts\n");
}

// Queued text waits for Render to draw it, on top of the rest of the overlay; immediate text is
// drawn before this call returns.
void CDebugInfo::AddText(float x, float y, const std::string& text, const D3DXCOLOR& colour, bool immediate) {
    if (!m_hasFont) return;
    if (!immediate) {
        m_queuedText.AddText(text, D3DXVECTOR2(x, y), colour, 1.f);
        return;
    }
    // This batch is reused by each immediate call, so without the Clear the previous text would be
    // drawn again.
    m_immediateText.Clear();
    m_immediateText.AddText(text, D3DXVECTOR2(x, y), colour, 1.f);
    m_immediateText.Draw();
}

void CDebugInfo::AddTextAligned(float x, float y, float anchorX, float anchorY, const std::string& text,
                                const D3DXCOLOR& colour, bool immediate) {
    if (!m_hasFont) return;
    const D3DXVECTOR2 position(x, y), anchor(anchorX, anchorY);
    if (!immediate) {
        m_queuedText.AddTextAligned(text, position, anchor, colour, 1.f);
        return;
    }
    m_immediateText.Clear();
    m_immediateText.AddTextAligned(text, position, anchor, colour, 1.f);
    m_immediateText.Draw();
}

// Measures at scale 1, the scale AddText queues with, so the result fits the drawn text. The cast
// drops any fraction of a pixel.
INT CDebugInfo::GetTextWidth(const std::string& text) const {
    if (!m_hasFont) return 0;
    return INT(m_queuedText.MeasureWidth(text, 1.f));
}

// Only stores the label; RenderLabels projects the position to the screen later, when Render runs.
void CDebugInfo::AddLabel(const D3DXVECTOR3& position, const std::string& name, const D3DXCOLOR& colour,
                          float scale) {
    m_labels.push_back({position, name, colour, scale});
}

void CDebugInfo::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Format(m_printfBuffer, format, args);
    va_end(args);
    m_messageLines.emplace_back(m_printfBuffer);
}

// The seconds become the remaining life that RenderTimedMessages counts down, and Clear leaves
// these messages alone, so one call shows the text over many frames.
void CDebugInfo::AddTimedMessage(float seconds, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Format(m_timedBuffer, format, args);
    va_end(args);
    m_timedMessages.push_back({seconds, m_timedBuffer});
}

// The next line goes back to the top as well, because Render reads a nextLineY that differs from
// topY as a sign that message lines were queued.
void CDebugInfo::SetMessageArea(int32_t x, int32_t y, int32_t lineHeight) {
    m_area.x = x;
    m_area.topY = y;
    m_area.lineHeight = lineHeight;
    m_area.nextLineY = y;
}

void CDebugInfo::AddGraphValue(const std::string& name, float value) { m_graphs[name].push_back(value); }

// Looks the name up with find, so asking for an unknown graph gives null and does not create an
// empty one.
const std::vector<float>* CDebugInfo::GetGraph(const std::string& name) const {
    const auto it = m_graphs.find(name);
    return it == m_graphs.end() ? nullptr : &it->second;
}

// Drops what was gathered for one frame. Timed messages and graph samples are kept, since they
// build up over several frames.
void CDebugInfo::Clear() {
    m_lines.Clear();
    m_screenLines.Clear();
    m_triangles.Clear();
    m_queuedText.Clear();
    m_labels.clear();
    m_area.nextLineY = m_area.topY;
    m_messageLines.clear();
}

CDebugInfo* GetDebugInfo() { return &ProcessWide<CDebugInfo>::Get(); }

// The bound function keeps info as a bare pointer, so the object must outlive the binding.
std::vector<uint64_t> DebugInfoTuningBindings(CDebugInfo* info, TuningControl* tuning) {
    tuning->GetValue(float(kDefaultX), "Debug.Console.x");
    tuning->GetValue(float(kDefaultY), "Debug.Console.y");
    tuning->GetValue(float(kDefaultLineHeight), "Debug.Console.LineHeight");
    return {tuning->BindChange3("Debug.Console.x", "Debug.Console.y", "Debug.Console.LineHeight",
                                [info](float x, float y, float lineHeight) {
                                    info->SetMessageArea(ToPixels(x), ToPixels(y), ToPixels(lineHeight));
                                })};
}
