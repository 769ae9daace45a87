#pragma once
// Rectangles of texels or pixels (right and bottom exclusive) as the glow and the blur cut their
// passes to them.
#include <algorithm>

#include "platform/Win32.h"

namespace texel_rects {

inline bool Empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

inline bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// An empty rectangle lies in every one.
inline bool Contains(const RECT& outer, const RECT& inner) {
    return Empty(inner) || (outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
                            outer.bottom >= inner.bottom);
}

// `r` held within `to`; what falls outside leaves an empty rectangle on its edge.
inline RECT Clipped(RECT r, const RECT& to) {
    r.left = std::clamp(r.left, to.left, to.right);
    r.right = std::clamp(r.right, r.left, to.right);
    r.top = std::clamp(r.top, to.top, to.bottom);
    r.bottom = std::clamp(r.bottom, r.top, to.bottom);
    return r;
}

// `r` grown by x and y on each side, within `within`; an empty one stays as it is.
inline RECT Grown(const RECT& r, LONG x, LONG y, const RECT& within) {
    if (Empty(r)) return r;
    RECT g = {std::max(r.left - x, within.left), std::max(r.top - y, within.top), std::min(r.right + x, within.right),
              std::min(r.bottom + y, within.bottom)};
    if (Empty(g)) g = {within.left, within.top, within.left, within.top};
    return g;
}

// The smallest rectangle holding both (an empty one adds nothing).
inline RECT Covering(const RECT& a, const RECT& b) {
    if (Empty(a)) return b;
    if (Empty(b)) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

}  // namespace texel_rects
