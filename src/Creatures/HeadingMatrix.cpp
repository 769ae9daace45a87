/*
 * Builds the world matrix that points a model along a heading with its top toward +z. The free
 * function reports headings it cannot use, while HeadingFrame remembers its last good heading and
 * right axis and so always writes a matrix.
 */
#include "HeadingMatrix.h"

#include "Creatures/HeadingFrame.h"

#include <cmath>

namespace {

// inverse(basis of r, f, u) × scaling × translation.
void HeadingBasisMatrix(const D3DXVECTOR3& r, const D3DXVECTOR3& f, const D3DXVECTOR3& u, float scale,
                        const D3DXVECTOR3& position, D3DXMATRIX* out) {
    // The axes stand in the columns; for unit axes at right angles the inverse moves them to the
    // rows, so the model's x, y and z map to r, f and u.
    D3DXMATRIX basis(r.x, f.x, u.x, 0, r.y, f.y, u.y, 0, r.z, f.z, u.z, 0, 0, 0, 0, 1), m, scaling, translation;
    D3DXMatrixInverse(&m, nullptr, &basis);
    D3DXMatrixScaling(&scaling, scale, scale, scale);
    D3DXMatrixTranslation(&translation, position.x, position.y, position.z);
    D3DXMatrixMultiply(&m, &m, &scaling);
    D3DXMatrixMultiply(out, &m, &translation);
}

bool HeadingFinite(const D3DXVECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// Expects a unit direction, as f is used unscaled. False, with `out` untouched, for a vertical,
// zero or non-numeric one. Direction (1, 0, 0) gives r = (0, 1, 0) and u = (0, 0, 1).
bool HeadingMatrix(const D3DXVECTOR3& direction, float scale, const D3DXVECTOR3& position, D3DXMATRIX* out) {
    const D3DXVECTOR3 f = -direction;
    const D3DXVECTOR3 up(0, 0, 1);
    D3DXVECTOR3 r, u;
    D3DXVec3Cross(&r, &f, &up);
    if (!(D3DXVec3LengthSq(&r) > 1e-12f)) return false;
    D3DXVec3Normalize(&r, &r);
    D3DXVec3Cross(&u, &r, &f);
    D3DXVec3Normalize(&u, &u);
    HeadingBasisMatrix(r, f, u, scale, position, out);
    return true;
}

void HeadingFrame::Matrix(const D3DXVECTOR3& direction, float scale, const D3DXVECTOR3& position, D3DXMATRIX* out) {
    if (HeadingFinite(direction) && D3DXVec3LengthSq(&direction) > 1e-12f) m_heading = direction;
    const D3DXVECTOR3 f = -m_heading;
    const D3DXVECTOR3 up(0, 0, 1);
    D3DXVECTOR3 r, u;
    D3DXVec3Cross(&r, &f, &up);
    if (D3DXVec3LengthSq(&r) > 1e-12f) {
        D3DXVec3Normalize(&r, &r);
        m_right = r;
    } else {
        // Straight up or down: the last right axis is horizontal, so square to the heading.
        r = m_right;
    }
    D3DXVec3Cross(&u, &r, &f);
    D3DXVec3Normalize(&u, &u);
    HeadingBasisMatrix(r, f, u, scale, position, out);
}
