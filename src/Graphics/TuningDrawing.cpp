/*
 * Draws the tuning tree as indented text lines placed around the cursor line. DrawPanel puts out
 * the header line and hands the root to DrawLine, which picks DrawLeaf or DrawBranch by node kind;
 * DrawBranch calls DrawLine again for its children, so the recursion follows the tree. Line
 * numbers are passed down as arguments, and a line outside the window is skipped but still
 * counted. The pieces of a line go to the caller's TextBatch through a CLineWriter, which draws
 * the box once the line is complete.
 */
#include "Engine/TuningDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Engine/Font.h"
#include "Engine/PackedFont.h"
#include "Engine/TextBatch.h"

namespace Tuning {
namespace {

constexpr char kRootCaption[] = " --------";

// Alpha is not looked up but fixed at 1, so the background colour also reaches DrawRect with alpha
// 1.
D3DXCOLOR ReadColour(TuningControl& control, const std::string& key) {
    return D3DXCOLOR(*control.GetValueAddress(key + ".r"), *control.GetValueAddress(key + ".g"),
                     *control.GetValueAddress(key + ".b"), 1.f);
}

// Without a font the height is 0, and lines then share one y because their offsets are multiples
// of it.
float LineHeight(const TextBatch& batch, const CPanelParameters& p) {
    const PackedFont* font = batch.GetFont();
    return (font ? float(font->GetLineHeight()) : 0.f) * p.fontScale;
}

// One line's pieces, left to right, with the box behind them drawn when the line ends.
class CLineWriter {
public:
    CLineWriter(TextBatch& batch, const CPanelParameters& p, float x, float y, bool active)
        : m_batch(batch), m_p(p), m_startX(x), m_x(x), m_y(y), m_active(active) {}
    // The box has to wait until here because its right edge is known only after the last Add. With
    // text from x 10 to 110 and a horizontal margin of 2 it spans 8 to 112.
    ~CLineWriter() {
        if (!m_p.enableBackground) return;
        const D3DXCOLOR& c = m_p.background;
        Font::DrawRect(nullptr, INT(m_startX - m_p.backgroundDisplX), INT(m_y - m_p.backgroundDisplY),
                       INT(m_x + m_p.backgroundDisplX), INT(m_y + LineHeight(m_batch, m_p) + m_p.backgroundDisplY), c.r,
                       c.g, c.b, c.a);
    }
    // A copy would draw the box a second time. Writer can still return by value because the object
    // is constructed directly in the caller's variable.
    CLineWriter(const CLineWriter&) = delete;
    CLineWriter& operator=(const CLineWriter&) = delete;

    void Add(const std::string& text, const D3DXCOLOR& role) {
        D3DXCOLOR colour = role;
        // The highlight is added per channel and capped at 1, so 0.8 plus 0.5 gives 1.
        if (m_active) {
            colour.r = std::min(1.f, role.r + m_p.activeAdd.r);
            colour.g = std::min(1.f, role.g + m_p.activeAdd.g);
            colour.b = std::min(1.f, role.b + m_p.activeAdd.b);
            colour.a = 1.f;
        }
        // Moves the pen by what AddText returns, so the order of the Add calls is the order on
        // screen.
        m_x += float(m_batch.AddText(text, D3DXVECTOR2(m_x, m_y), colour, m_p.fontScale));
    }

private:
    TextBatch& m_batch;
    const CPanelParameters& m_p;
    float m_startX, m_x, m_y;
    bool m_active;
};

// Truncated toward zero, kept inside int.
int ToInt(float x) {
    // NaN must be caught first: clamp would let it through, and converting it to int is undefined.
    if (std::isnan(x)) return 0;
    // The upper limit is the largest float below 2^31; the int maximum itself would round up to
    // 2^31 and not fit.
    return int(std::clamp(std::trunc(x), -2147483648.0f, 2147483520.0f));
}

bool InWindow(const CPanelParameters& p, int line, int cursorLine) {
    return std::llabs(int64_t(line) - cursorLine) <= p.showedParametersDispl;
}

CLineWriter Writer(TextBatch& batch, const CPanelParameters& p, int line, int depth, int cursorLine, bool active) {
    const float x = std::trunc(p.posX + float(p.tabShift) * float(depth));
    const float y = std::trunc(p.posY + float(line - cursorLine) * LineHeight(batch, p));
    return CLineWriter(batch, p, x, y, active);
}

// "(step [min - max])" on the cursor line with details on, "(..)" elsewhere; nothing for booleans.
void AddDetails(CLineWriter& writer, const CLeaf& leaf, const CPanelParameters& p, bool full) {
    const CDescription& d = leaf.description;
    if (d.valueType == VALUE_BOOL) return;
    std::string text = "(";
    if (full) {
        // The step is a power of ten, so an exponent of -2 gives 0.01.
        text += CValue(std::pow(10.0f, float(d.stepExponent)), &d, false).GetText();
        if (d.hasMinimum || d.hasMaximum) {
            text += " [";
            text += d.hasMinimum ? CValue(d.minimum, &d, false).GetText() : "..";
            text += " - ";
            text += d.hasMaximum ? CValue(d.maximum, &d, false).GetText() : "..";
            text += "]";
        }
    } else {
        text += "..";
    }
    writer.Add(text + ")", p.details);
}

void DrawLeaf(CLeaf& leaf, TextBatch& batch, const CPanelParameters& p, int line, int depth, const std::string& name,
              int cursorLine, bool showDetails) {
    if (!leaf.description.isArray) {
        if (!InWindow(p, line, cursorLine)) return;
        // A plain leaf is active at element 0, whereas an array uses -1 for its caption and the
        // index for an element.
        const bool active = leaf.cursor && leaf.cursorElement == 0;
        CLineWriter w = Writer(batch, p, line, depth, cursorLine, active);
        w.Add(name, p.leaves);
        w.Add(" = ", p.leaves);
        w.Add(leaf.values.front().GetText(), p.values);
        w.Add(" ", p.leaves);
        AddDetails(w, leaf, p, showDetails && active);
        return;
    }
    if (InWindow(p, line, cursorLine)) {
        const bool active = leaf.cursor && leaf.cursorElement == -1;
        CLineWriter w = Writer(batch, p, line, depth, cursorLine, active);
        w.Add((leaf.IsExpanded() ? "- " : "+ ") + name, p.leaves);
        w.Add(" ", p.leaves);
        AddDetails(w, leaf, p, showDetails && active);
    }
    // Reached even when the caption is outside the window, since some elements may still be inside
    // it.
    if (!leaf.IsExpanded()) return;
    for (size_t i = 0; i < leaf.values.size(); ++i) {
        const int elementLine = line + 1 + int(i);
        if (!InWindow(p, elementLine, cursorLine)) continue;
        const bool active = leaf.cursor && leaf.cursorElement == int(i);
        CLineWriter w = Writer(batch, p, elementLine, depth + 1, cursorLine, active);
        w.Add("[", p.leaves);
        w.Add(std::to_string(i), p.leaves);
        w.Add("] = ", p.leaves);
        w.Add(leaf.values[i].GetText(), p.values);
    }
}

void DrawBranch(CBranch& branch, TextBatch& batch, const CPanelParameters& p, int line, int depth,
                const std::string& name, int cursorLine, bool showDetails) {
    const bool expanded = branch.IsExpanded();
    if (InWindow(p, line, cursorLine)) {
        CLineWriter w = Writer(batch, p, line, depth, cursorLine, branch.cursor);
        w.Add((expanded ? "- " : "+ ") + name, p.branches);
    }
    if (!expanded) return;
    int next = line + 1;
    for (auto& [childName, child] : branch.branches) {
        DrawLine(child, batch, p, next, depth + 1, childName, cursorLine, showDetails);
        if (child.IsVisible()) next += child.CountVisibleLines();
    }
    for (auto& [childName, child] : branch.leaves) {
        DrawLine(child, batch, p, next, depth + 1, childName, cursorLine, showDetails);
        if (child.IsVisible()) next += child.CountVisibleLines();
    }
}

}  // namespace

CPanelParameters ReadPanelParameters(TuningControl& control) {
    CPanelParameters p;
    // The suffix brings its own dot, so ".Pos.x" reads "Tuning.Pos.x".
    const auto value = [&](const char* suffix) { return *control.GetValueAddress(std::string("Tuning") + suffix); };
    const auto colour = [&](const char* name) { return ReadColour(control, std::string("Tuning.Colors.") + name); };
    p.activeAdd = colour("ActiveAdd");
    p.branches = colour("Branches");
    p.leaves = colour("Leaves");
    p.values = colour("Values");
    p.details = colour("Details");
    p.background = colour("BackgroundColor");
    p.path = colour("Path");
    p.filter = colour("Filter");
    p.enableBackground = value(".EnableBackground") != 0.f;
    p.backgroundDisplX = value(".BackgroundDispl.x");
    p.backgroundDisplY = value(".BackgroundDispl.y");
    p.tabShift = ToInt(value(".TabShift"));
    p.fontScale = *control.GetValue(1.f, "Tuning.FontScale");
    p.posX = value(".Pos.x");
    p.posY = value(".Pos.y");
    p.showedParametersDispl = ToInt(value(".ShowedParametersDispl"));
    return p;
}

void DrawLine(CNode& node, TextBatch& batch, const CPanelParameters& parameters, int line, int depth,
              const std::string& name, int cursorLine, bool showDetails) {
    if (!node.IsVisible()) return;
    // The kind decides the cast, so anything that is not a leaf must be a CBranch.
    if (node.GetKind() == CNode::KIND_LEAF)
        DrawLeaf(static_cast<CLeaf&>(node), batch, parameters, line, depth, name, cursorLine, showDetails);
    else
        DrawBranch(static_cast<CBranch&>(node), batch, parameters, line, depth, name, cursorLine, showDetails);
}

void DrawFilterLine(const TuningControl& control, TextBatch& batch, const CPanelParameters& p) {
    // Two lines above the top of the window, leaving one line free: with posY 300, height 16 and a
    // reach of 5, the top line is at 220 and this one at 188.
    const float y = std::trunc(p.posY - float(p.showedParametersDispl + 2) * LineHeight(batch, p));
    CLineWriter w(batch, p, std::trunc(p.posX), y, false);
    w.Add(control.GetCursorPath(), p.filter);
    const std::string& filter = control.GetFilter().GetText();
    if (!filter.empty()) w.Add(" (" + filter + ")", p.path);
}

void DrawPanel(TuningControl& control, TextBatch& batch, const CPanelParameters& parameters) {
    DrawFilterLine(control, batch, parameters);
    DrawLine(control.GetRoot(), batch, parameters, 0, 0, kRootCaption, control.GetCursorLine(),
             control.GetShowDetails());
}

}  // namespace Tuning
