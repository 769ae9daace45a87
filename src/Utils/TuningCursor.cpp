// The panel cursor of the tuning tree: the line it stands on and the node, element and path there.
#include <algorithm>
#include <cstdint>

#include "Utils/TuningControl.h"

void TuningControl::MoveCursorBy(int delta) {
    m_root.ClearCursor();
    // The root is pinned, so there is always at least its own line.
    const int64_t lastLine = std::max(m_root.CountVisibleLines() - 1, 0);
    m_cursorLine = int(std::clamp<int64_t>(int64_t(m_cursorLine) + delta, 0, lastLine));
    CLocation location = m_root.LocateLine(m_cursorLine, std::string());
    m_pCursorNode = location.node;
    m_cursorElement = location.element;
    m_cursorPath = std::move(location.path);
    if (!m_pCursorNode) return;
    m_pCursorNode->cursor = true;
    if (m_pCursorNode->GetKind() == CNode::KIND_LEAF) static_cast<CLeaf*>(m_pCursorNode)->cursorElement = m_cursorElement;
}

void TuningControl::MoveCursor(const std::vector<std::string>& components, int element) {
    if (!components.empty()) {
        m_root.ExpandPath(std::vector<std::string>(components.begin(), components.end() - 1));
        m_cursorLine = m_root.LineOfPath(components, element);
    }
    MoveCursorBy(0);
}

void TuningControl::ResetExpansion(bool expanded) {
    m_root.SetExpandedAll(expanded);
    m_cursorLine = 0;
    MoveCursorBy(0);
}
