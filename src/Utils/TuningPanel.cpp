// The keys of the on-screen tuning panel and its name filter.
#include <cmath>

#include "Utils/TuningControl.h"
#include "platform/win32/Keyboard.h"

namespace {

// The panel's own switches are ordinary values in the tuning tree, so they can be loaded, saved
// and bound like the others.
constexpr char kEnableDraw[] = "Tuning.EnableDraw";
constexpr char kEnableBackground[] = "Tuning.EnableBackground";
constexpr int kOemMinus = VK_OEM_MINUS, kOemPeriod = VK_OEM_PERIOD;

// GetKeyState sets the high bit of its signed result while the key is down, which makes it
// negative.
bool Held(int key) { return GetKeyState(key) < 0; }

bool IsLetterOrDigitKey(int key) { return (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'); }

}  // namespace

// The other filter methods all end here, so the text and the tree's filtered state change
// together. The words are applied after the marks of the previous filter have been cleared.
void TuningControl::SetFilterText(const std::string& text) {
    m_filter.SetText(text);
    m_root.ClearFilterOpened();
    m_root.ApplyFilter(m_filter.GetWords());
}

void TuningControl::AppendFilter(char c) { SetFilterText(m_filter.GetText() + c); }

void TuningControl::ClearFilter() { SetFilterText(std::string()); }

void TuningControl::RemoveFilterChar() {
    std::string text = m_filter.GetText();
    if (!text.empty()) text.pop_back();
    SetFilterText(text);
}

// Null when the cursor is on no node or on a branch. The kind check is what makes the cast valid.
TuningControl::CLeaf* TuningControl::CursorLeaf() const {
    if (!m_pCursorNode || m_pCursorNode->GetKind() != CNode::KIND_LEAF) return nullptr;
    return static_cast<CLeaf*>(m_pCursorNode);
}

// The bindings hear the first element's value, whichever element changed.
void TuningControl::ChangeNotice(CLeaf* leaf) {
    // A changed value also brings a hidden leaf back into view.
    leaf->description.hidden = false;
    NotifyChange(leaf->values.front().current, m_cursorPath);
}

void TuningControl::CursorBackToNode() {
    // Changing the filter shifts the lines, so the cursor is found again by path and element; the
    // old line number could point at another node.
    MoveCursor(m_cursorPath.empty() ? std::vector<std::string>() : Tuning::SplitPath(m_cursorPath), m_cursorElement);
}

void TuningControl::ToggleKey(const char* path, bool notify) {
    // Any value other than 0 counts as on, so 0.5 becomes 0 and the next toggle gives 1.
    float* value = GetValueAddress(path);
    *value = *value == 0.0f ? 1.0f : 0.0f;
    if (notify) NotifyChange(*value, path);
}

void TuningControl::OnKey(int key) {
    // While the panel is not drawn, only X gets through, since it is the key that turns drawing on
    // again.
    if (*GetValueAddress(kEnableDraw) == 0.0f && key != 'X') return;
    if (Held(VK_CONTROL)) OnControlKey(key);
    else if (Held(VK_SHIFT)) {
        if (key == VK_DELETE) OnShiftDelete();
    } else {
        OnPlainKey(key);
    }
}

void TuningControl::OnControlKey(int key) {
    if (IsLetterOrDigitKey(key)) AppendFilter(char(key));
    else if (key == kOemPeriod) AppendFilter('.');
    else if (key == kOemMinus) AppendFilter('_');
    else return;
    // The cursor keeps its line number here, limited to the lines still visible, and picks up
    // whichever node is now on that line.
    MoveCursorBy(0);
}

void TuningControl::OnShiftDelete() {
    CLeaf* leaf = CursorLeaf();
    // An element index below 0 means the array's own line. There, as on a branch or a plain value,
    // the whole node is hidden instead of one element being removed.
    if (leaf && leaf->description.isArray && m_cursorElement >= 0) {
        leaf->RemoveElement(m_cursorElement);
        ChangeNotice(leaf);
    } else if (m_pCursorNode) {
        m_pCursorNode->Hide();
    }
    MoveCursorBy(0);
}

// Keys that act on the element under the cursor; false when the key is not one of them.
bool TuningControl::OnElementKey(int key, CLeaf* leaf) {
    // The index is checked against the current size because elements may have been removed since
    // the cursor was placed.
    const bool onElement = leaf && m_cursorElement >= 0 && size_t(m_cursorElement) < leaf->values.size();
    // Typed characters only gather in editText; the value changes when Return parses them. The
    // keys 1, period, 5 and Return set 1.5.
    const auto typeText = [&](const char* text) {
        if (!onElement) return;
        leaf->description.hidden = false;
        leaf->values[size_t(m_cursorElement)].editText += text;
    };
    if (key >= '0' && key <= '9') {
        const char digit[2] = {char(key), 0};
        typeText(digit);
    } else if (key == kOemMinus || key == VK_SUBTRACT) {
        typeText("-");
    } else if (key == kOemPeriod) {
        typeText(".");
    } else if (key == VK_RETURN) {
        // Returning true off an element still marks the key as handled, so OnPlainKey does not
        // look at it again.
        if (!onElement) return true;
        leaf->description.hidden = false;
        leaf->values[size_t(m_cursorElement)].ParseEditText();
        ChangeNotice(leaf);
    } else if (key == 'W' || key == 'S') {
        if (!onElement) return true;
        leaf->StepValue(m_cursorElement, key == 'W' ? 1 : -1);
        ChangeNotice(leaf);
    } else if (key == 'N') {
        if (!onElement) return true;
        const CValue& value = leaf->values[size_t(m_cursorElement)];
        leaf->SetShowLabel(m_cursorElement, !value.showLabel);
        ChangeNotice(leaf);
    } else if (key == 'E' || key == 'D') {
        // Works on the leaf as a whole, so the cursor need not be on an element. The value stays
        // the same, hence no change notice.
        if (leaf) leaf->ChangeStep(key == 'E' ? 1 : -1);
    } else if (key == VK_ADD) {
        // Only an expanded array can grow. The notice is sent before the cursor moves down one
        // line, while m_cursorPath still belongs to this leaf.
        if (!leaf || !leaf->description.isArray || !leaf->IsExpanded()) return true;
        leaf->InsertElement(m_cursorElement);
        ChangeNotice(leaf);
        MoveCursorBy(1);
    } else {
        return false;
    }
    return true;
}

void TuningControl::OnPlainKey(int key) {
    if (key < VK_BACK || key > kOemPeriod) return;
    CLeaf* leaf = CursorLeaf();
    // Element keys go first, so the switch sees only those that OnElementKey turned down.
    if (OnElementKey(key, leaf)) return;
    switch (key) {
        case VK_BACK:
            RemoveFilterChar();
            CursorBackToNode();
            break;
        case VK_DELETE:
            ClearFilter();
            CursorBackToNode();
            break;
        case VK_TAB:
            // Only a branch or an array's own line can be folded; a plain value or a single
            // element has nothing beneath it.
            if (m_pCursorNode && (!leaf || (leaf->description.isArray && m_cursorElement < 0))) {
                m_pCursorNode->SetExpanded(!m_pCursorNode->IsExpanded());
                MoveCursorBy(0);
            }
            break;
        case 'A': MoveCursorBy(1); break;
        case 'Q': MoveCursorBy(-1); break;
        case 'I': m_bShowDetails = !m_bShowDetails; break;
        // Hiding or showing the panel is announced to the bindings, while the background switch
        // below changes without a notice.
        case 'X': ToggleKey(kEnableDraw, true); break;
        case 'Z': ToggleKey(kEnableBackground, false); break;
        case VK_F5: ResetExpansion(true); break;
        case VK_F6: ResetExpansion(false); break;
        default: break;
    }
}
