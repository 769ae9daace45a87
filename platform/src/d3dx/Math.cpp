/*
 * Implements Direct3D 9 extension maths on the CPU: vectors, matrices, quaternions, planes and
 * colours. Vectors are rows multiplied from the left, so translation sits in the fourth row and
 * the leftmost matrix of a product applies first. Most higher-level functions are built from a few
 * primitives: Product for matrix chains, Adjugate for determinant and inverse, Hamilton for
 * quaternion products and LookAt for view matrices. Results are computed as whole values before
 * being stored through the output pointer, so an output may also be an input of the same type. No
 * state is kept between calls.
 */
#include "platform/d3dx9/Math.h"

#include <cmath>

namespace {

// Each entry is a row of a times a column of b. The result is a separate matrix, which lets
// callers assign it back over either operand.
D3DXMATRIX Product(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

D3DXMATRIX Translation(const D3DXVECTOR3& v) {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, v.x, v.y, v.z);
    return m;
}

// Textbook quaternion product, in which b's rotation takes effect before a's.
// D3DXQuaternionMultiply swaps its arguments to get the opposite order.
D3DXQUATERNION Hamilton(const D3DXQUATERNION& a, const D3DXQUATERNION& b) {
    return D3DXQUATERNION(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

}  // namespace

// --- Types ---

D3DXMATRIX::D3DXMATRIX(const FLOAT* f) {
    // The array is read row by row: f[6] lands in m[1][2] and f[12] to f[14] hold the translation.
    // The pointer must reach 16 floats.
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = f[i];
}

D3DXMATRIX::D3DXMATRIX(FLOAT f11, FLOAT f12, FLOAT f13, FLOAT f14, FLOAT f21, FLOAT f22, FLOAT f23, FLOAT f24,
                       FLOAT f31, FLOAT f32, FLOAT f33, FLOAT f34, FLOAT f41, FLOAT f42, FLOAT f43, FLOAT f44) {
    _11 = f11; _12 = f12; _13 = f13; _14 = f14;
    _21 = f21; _22 = f22; _23 = f23; _24 = f24;
    _31 = f31; _32 = f32; _33 = f33; _34 = f34;
    _41 = f41; _42 = f42; _43 = f43; _44 = f44;
}

// this is the left operand, so other is applied after the transform already held. Squaring with m
// *= m works because Product finishes before the assignment.
D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& other) { return *this = Product(*this, other); }
D3DXMATRIX& D3DXMATRIX::operator+=(const D3DXMATRIX& other) {
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] += other.m[i / 4][i % 4];
    return *this;
}
D3DXMATRIX& D3DXMATRIX::operator-=(const D3DXMATRIX& other) {
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] -= other.m[i / 4][i % 4];
    return *this;
}
D3DXMATRIX& D3DXMATRIX::operator*=(FLOAT f) {
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] *= f;
    return *this;
}
// Takes the reciprocal once and scales by it, so f must not be zero and results can differ in the
// last bit from dividing every entry.
D3DXMATRIX& D3DXMATRIX::operator/=(FLOAT f) { return *this *= 1.0f / f; }
D3DXMATRIX D3DXMATRIX::operator-() const { return *this * -1.0f; }
D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& other) const { return Product(*this, other); }
D3DXMATRIX D3DXMATRIX::operator+(const D3DXMATRIX& other) const { D3DXMATRIX r = *this; return r += other; }
D3DXMATRIX D3DXMATRIX::operator-(const D3DXMATRIX& other) const { D3DXMATRIX r = *this; return r -= other; }
D3DXMATRIX D3DXMATRIX::operator*(FLOAT f) const { D3DXMATRIX r = *this; return r *= f; }
D3DXMATRIX D3DXMATRIX::operator/(FLOAT f) const { D3DXMATRIX r = *this; return r /= f; }
// Exact comparison with no tolerance: a rounding difference in one entry makes the matrices
// unequal, and so does a NaN, even against itself.
bool D3DXMATRIX::operator==(const D3DXMATRIX& other) const {
    for (int i = 0; i < 16; ++i)
        if (m[i / 4][i % 4] != other.m[i / 4][i % 4]) return false;
    return true;
}

// Passing this as both output and input works because the product is complete before it is stored.
// As with matrices, q's rotation follows the one already held.
D3DXQUATERNION& D3DXQUATERNION::operator*=(const D3DXQUATERNION& q) {
    D3DXQuaternionMultiply(this, this, &q);
    return *this;
}
D3DXQUATERNION D3DXQUATERNION::operator*(const D3DXQUATERNION& q) const {
    D3DXQUATERNION r;
    D3DXQuaternionMultiply(&r, this, &q);
    return r;
}

// Unpacks alpha from the top byte, then red, green and blue, mapping 0..255 to 0..1. For example
// 0xff800000 gives a = 1, r = 128/255 (about 0.502) and g = b = 0.
D3DXCOLOR::D3DXCOLOR(DWORD argb) {
    const FLOAT f = 1.0f / 255.0f;
    r = f * FLOAT((argb >> 16) & 0xff);
    g = f * FLOAT((argb >> 8) & 0xff);
    b = f * FLOAT(argb & 0xff);
    a = f * FLOAT(argb >> 24);
}

D3DXCOLOR::operator DWORD() const {
    // Clamps before converting, so an out-of-range channel cannot spill into its neighbour's byte.
    // Adding 0.5 rounds to nearest: 0.5 becomes 128 from 128.0, and 128/255 returns to 128 instead
    // of being truncated to 127 by a small float error.
    auto channel = [](FLOAT c) -> DWORD { return c >= 1.0f ? 0xff : c <= 0.0f ? 0x00 : DWORD(c * 255.0f + 0.5f); };
    return (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

// --- 2-D vectors ---

FLOAT WINAPI D3DXVec2Length(const D3DXVECTOR2* v) { return std::sqrt(v->x * v->x + v->y * v->y); }
FLOAT WINAPI D3DXVec2LengthSq(const D3DXVECTOR2* v) { return v->x * v->x + v->y * v->y; }
FLOAT WINAPI D3DXVec2Dot(const D3DXVECTOR2* a, const D3DXVECTOR2* b) { return a->x * b->x + a->y * b->y; }
// The z component of the cross product. It is positive when b lies counter-clockwise from a with y
// pointing up: (1,0) and (0,1) give 1, swapped they give -1, and parallel vectors give 0.
FLOAT WINAPI D3DXVec2CCW(const D3DXVECTOR2* a, const D3DXVECTOR2* b) { return a->x * b->y - a->y * b->x; }
D3DXVECTOR2* WINAPI D3DXVec2Add(D3DXVECTOR2* o, const D3DXVECTOR2* a, const D3DXVECTOR2* b) { *o = *a + *b; return o; }
D3DXVECTOR2* WINAPI D3DXVec2Subtract(D3DXVECTOR2* o, const D3DXVECTOR2* a, const D3DXVECTOR2* b) { *o = *a - *b; return o; }
// Works per component, so the result can mix both inputs: (1,5) and (3,2) give (1,2). With
// D3DXVec2Maximize it can grow a bounding box.
D3DXVECTOR2* WINAPI D3DXVec2Minimize(D3DXVECTOR2* o, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
    *o = D3DXVECTOR2(a->x < b->x ? a->x : b->x, a->y < b->y ? a->y : b->y);
    return o;
}
D3DXVECTOR2* WINAPI D3DXVec2Maximize(D3DXVECTOR2* o, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
    *o = D3DXVECTOR2(a->x > b->x ? a->x : b->x, a->y > b->y ? a->y : b->y);
    return o;
}
D3DXVECTOR2* WINAPI D3DXVec2Scale(D3DXVECTOR2* o, const D3DXVECTOR2* v, FLOAT s) { *o = *v * s; return o; }
// s is not clamped: 0 gives a, 1 gives b, and values outside that range extrapolate along the same
// line.
D3DXVECTOR2* WINAPI D3DXVec2Lerp(D3DXVECTOR2* o, const D3DXVECTOR2* a, const D3DXVECTOR2* b, FLOAT s) {
    *o = D3DXVECTOR2(a->x + s * (b->x - a->x), a->y + s * (b->y - a->y));
    return o;
}
// A zero vector stays zero instead of being divided by its length, so callers can pass degenerate
// input without getting NaNs from 0/0.
D3DXVECTOR2* WINAPI D3DXVec2Normalize(D3DXVECTOR2* o, const D3DXVECTOR2* v) {
    const FLOAT length = D3DXVec2Length(v);
    *o = length > 0.0f ? *v / length : D3DXVECTOR2(0.0f, 0.0f);
    return o;
}
// Treats v as (x, y, 0, 1): the third matrix row drops out and the fourth is added whole, which
// applies the translation.
D3DXVECTOR4* WINAPI D3DXVec2Transform(D3DXVECTOR4* o, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
    *o = D3DXVECTOR4(v->x * m->_11 + v->y * m->_21 + m->_41, v->x * m->_12 + v->y * m->_22 + m->_42,
                     v->x * m->_13 + v->y * m->_23 + m->_43, v->x * m->_14 + v->y * m->_24 + m->_44);
    return o;
}
// Divides by the transformed w to return from homogeneous space, as a projection needs. With an
// affine matrix w is 1 and the division changes nothing; w must not be 0.
D3DXVECTOR2* WINAPI D3DXVec2TransformCoord(D3DXVECTOR2* o, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
    D3DXVECTOR4 t;
    D3DXVec2Transform(&t, v, m);
    *o = D3DXVECTOR2(t.x / t.w, t.y / t.w);
    return o;
}
// Leaves out the fourth row, so directions rotate and scale but do not move. There is no w
// division and the length is not restored.
D3DXVECTOR2* WINAPI D3DXVec2TransformNormal(D3DXVECTOR2* o, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
    *o = D3DXVECTOR2(v->x * m->_11 + v->y * m->_21, v->x * m->_12 + v->y * m->_22);
    return o;
}

// --- 3-D vectors ---

D3DXVECTOR3* WINAPI D3DXVec3Add(D3DXVECTOR3* o, const D3DXVECTOR3* a, const D3DXVECTOR3* b) { *o = *a + *b; return o; }
D3DXVECTOR3* WINAPI D3DXVec3Subtract(D3DXVECTOR3* o, const D3DXVECTOR3* a, const D3DXVECTOR3* b) { *o = *a - *b; return o; }
D3DXVECTOR3* WINAPI D3DXVec3Minimize(D3DXVECTOR3* o, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    *o = D3DXVECTOR3(a->x < b->x ? a->x : b->x, a->y < b->y ? a->y : b->y, a->z < b->z ? a->z : b->z);
    return o;
}
D3DXVECTOR3* WINAPI D3DXVec3Maximize(D3DXVECTOR3* o, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    *o = D3DXVECTOR3(a->x > b->x ? a->x : b->x, a->y > b->y ? a->y : b->y, a->z > b->z ? a->z : b->z);
    return o;
}
D3DXVECTOR3* WINAPI D3DXVec3Scale(D3DXVECTOR3* o, const D3DXVECTOR3* v, FLOAT s) { *o = *v * s; return o; }
D3DXVECTOR3* WINAPI D3DXVec3Lerp(D3DXVECTOR3* o, const D3DXVECTOR3* a, const D3DXVECTOR3* b, FLOAT s) {
    *o = D3DXVECTOR3(a->x + s * (b->x - a->x), a->y + s * (b->y - a->y), a->z + s * (b->z - a->z));
    return o;
}
// Cubic from v1 to v2 with tangents t1 and t2 at the ends. At s = 0 only h1 is 1 and at s = 1 only
// h3 is 1, so the curve meets both points. At s = 0.5 the weights are 0.5, 0.125, 0.5 and -0.125.
D3DXVECTOR3* WINAPI D3DXVec3Hermite(D3DXVECTOR3* o, const D3DXVECTOR3* v1, const D3DXVECTOR3* t1,
                                    const D3DXVECTOR3* v2, const D3DXVECTOR3* t2, FLOAT s) {
    const FLOAT s2 = s * s, s3 = s2 * s;
    const FLOAT h1 = 2.0f * s3 - 3.0f * s2 + 1.0f, h2 = s3 - 2.0f * s2 + s, h3 = -2.0f * s3 + 3.0f * s2, h4 = s3 - s2;
    *o = *v1 * h1 + *t1 * h2 + *v2 * h3 + *t2 * h4;
    return o;
}
// Runs from v1 at s = 0 to v2 at s = 1, while v0 and v3 only shape the tangents. At s = 0.5 the
// weights of v0 to v3 are -1/16, 9/16, 9/16 and -1/16. Consecutive segments must shift the four
// points by one to join smoothly.
D3DXVECTOR3* WINAPI D3DXVec3CatmullRom(D3DXVECTOR3* o, const D3DXVECTOR3* v0, const D3DXVECTOR3* v1,
                                       const D3DXVECTOR3* v2, const D3DXVECTOR3* v3, FLOAT s) {
    const FLOAT s2 = s * s, s3 = s2 * s;
    *o = 0.5f * (2.0f * *v1 + (*v2 - *v0) * s + (2.0f * *v0 - 5.0f * *v1 + 4.0f * *v2 - *v3) * s2 +
                 (3.0f * *v1 - *v0 - 3.0f * *v2 + *v3) * s3);
    return o;
}
// The weights of v1, v2 and v3 are 1 - f - g, f and g. The point lies inside the triangle when f
// and g are not negative and f + g is at most 1; this is not enforced.
D3DXVECTOR3* WINAPI D3DXVec3BaryCentric(D3DXVECTOR3* o, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2,
                                        const D3DXVECTOR3* v3, FLOAT f, FLOAT g) {
    *o = *v1 + f * (*v2 - *v1) + g * (*v3 - *v1);
    return o;
}
// Takes v as a point with w = 1 and keeps the resulting w, which D3DXVec3TransformCoord then
// divides by.
D3DXVECTOR4* WINAPI D3DXVec3Transform(D3DXVECTOR4* o, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    *o = D3DXVECTOR4(v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + m->_41,
                     v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + m->_42,
                     v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + m->_43,
                     v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + m->_44);
    return o;
}
D3DXVECTOR3* WINAPI D3DXVec3TransformCoord(D3DXVECTOR3* o, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    D3DXVECTOR4 t;
    D3DXVec3Transform(&t, v, m);
    *o = D3DXVECTOR3(t.x / t.w, t.y / t.w, t.z / t.w);
    return o;
}
// Uses the upper 3x3 part alone. Surface normals under non-uniform scaling need the inverse
// transpose passed as m to stay perpendicular.
D3DXVECTOR3* WINAPI D3DXVec3TransformNormal(D3DXVECTOR3* o, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    *o = D3DXVECTOR3(v->x * m->_11 + v->y * m->_21 + v->z * m->_31, v->x * m->_12 + v->y * m->_22 + v->z * m->_32,
                     v->x * m->_13 + v->y * m->_23 + v->z * m->_33);
    return o;
}
// Takes an object-space point to screen space. Any matrix may be null and then counts as identity;
// a null viewport leaves the result in clip space after the w division.
D3DXVECTOR3* WINAPI D3DXVec3Project(D3DXVECTOR3* o, const D3DXVECTOR3* v, const D3DVIEWPORT9* vp,
                                    const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world) {
    // Multiplying world, then view, then projection fixes the order in which they act on the row
    // vector; another order would give a different transform.
    D3DXMATRIX m = Identity();
    if (world) m = m * *world;
    if (view) m = m * *view;
    if (projection) m = m * *projection;
    D3DXVECTOR3 t;
    D3DXVec3TransformCoord(&t, v, &m);
    if (vp) {
        t.x = FLOAT(vp->X) + (1.0f + t.x) * FLOAT(vp->Width) / 2.0f;
        // Screen y grows downwards while clip y grows upwards, hence the minus. With Y = 0 and
        // Height = 480, t.y = 1 maps to 0, 0 to 240 and -1 to 480.
        t.y = FLOAT(vp->Y) + (1.0f - t.y) * FLOAT(vp->Height) / 2.0f;
        t.z = vp->MinZ + t.z * (vp->MaxZ - vp->MinZ);
    }
    *o = t;
    return o;
}
// Reverses D3DXVec3Project, so it needs the same viewport and matrices. Returns null without
// touching o if the combined matrix cannot be inverted.
D3DXVECTOR3* WINAPI D3DXVec3Unproject(D3DXVECTOR3* o, const D3DXVECTOR3* v, const D3DVIEWPORT9* vp,
                                      const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world) {
    D3DXMATRIX m = Identity();
    if (world) m = m * *world;
    if (view) m = m * *view;
    if (projection) m = m * *projection;
    // Inverting in place is possible because D3DXMatrixInverse collects all cofactors before it
    // writes.
    if (!D3DXMatrixInverse(&m, nullptr, &m)) return nullptr;
    D3DXVECTOR3 t = *v;
    // Undoes the viewport mapping before the matrix is applied, the reverse of the order used when
    // projecting. Width, Height and MaxZ - MinZ are divisors here and must not be zero.
    if (vp) {
        t.x = 2.0f * (t.x - FLOAT(vp->X)) / FLOAT(vp->Width) - 1.0f;
        t.y = 1.0f - 2.0f * (t.y - FLOAT(vp->Y)) / FLOAT(vp->Height);
        t.z = (t.z - vp->MinZ) / (vp->MaxZ - vp->MinZ);
    }
    // The w division is needed here too, since the inverse of a perspective matrix generally
    // yields a w other than 1.
    D3DXVec3TransformCoord(o, &t, &m);
    return o;
}

// --- 4-D vectors ---

FLOAT WINAPI D3DXVec4Length(const D3DXVECTOR4* v) { return std::sqrt(D3DXVec4LengthSq(v)); }
FLOAT WINAPI D3DXVec4LengthSq(const D3DXVECTOR4* v) { return v->x * v->x + v->y * v->y + v->z * v->z + v->w * v->w; }
FLOAT WINAPI D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}
D3DXVECTOR4* WINAPI D3DXVec4Add(D3DXVECTOR4* o, const D3DXVECTOR4* a, const D3DXVECTOR4* b) { *o = *a + *b; return o; }
D3DXVECTOR4* WINAPI D3DXVec4Subtract(D3DXVECTOR4* o, const D3DXVECTOR4* a, const D3DXVECTOR4* b) { *o = *a - *b; return o; }
D3DXVECTOR4* WINAPI D3DXVec4Minimize(D3DXVECTOR4* o, const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
    *o = D3DXVECTOR4(a->x < b->x ? a->x : b->x, a->y < b->y ? a->y : b->y, a->z < b->z ? a->z : b->z,
                     a->w < b->w ? a->w : b->w);
    return o;
}
D3DXVECTOR4* WINAPI D3DXVec4Maximize(D3DXVECTOR4* o, const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
    *o = D3DXVECTOR4(a->x > b->x ? a->x : b->x, a->y > b->y ? a->y : b->y, a->z > b->z ? a->z : b->z,
                     a->w > b->w ? a->w : b->w);
    return o;
}
D3DXVECTOR4* WINAPI D3DXVec4Scale(D3DXVECTOR4* o, const D3DXVECTOR4* v, FLOAT s) { *o = *v * s; return o; }
D3DXVECTOR4* WINAPI D3DXVec4Lerp(D3DXVECTOR4* o, const D3DXVECTOR4* a, const D3DXVECTOR4* b, FLOAT s) {
    *o = D3DXVECTOR4(a->x + s * (b->x - a->x), a->y + s * (b->y - a->y), a->z + s * (b->z - a->z),
                     a->w + s * (b->w - a->w));
    return o;
}
// The length includes w, so this is not the way to turn a homogeneous point into a 3-D one; that
// takes a division by w.
D3DXVECTOR4* WINAPI D3DXVec4Normalize(D3DXVECTOR4* o, const D3DXVECTOR4* v) {
    const FLOAT length = D3DXVec4Length(v);
    *o = length > 0.0f ? *v / length : D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
    return o;
}
// Unlike the 2-D and 3-D versions, the fourth row is weighted by v's own w: 1 applies the
// translation in full and 0 ignores it.
D3DXVECTOR4* WINAPI D3DXVec4Transform(D3DXVECTOR4* o, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
    *o = D3DXVECTOR4(v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + v->w * m->_41,
                     v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + v->w * m->_42,
                     v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + v->w * m->_43,
                     v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + v->w * m->_44);
    return o;
}

// --- Matrices ---

D3DXMATRIX* WINAPI D3DXMatrixIdentity(D3DXMATRIX* o) {
    *o = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return o;
}

// An exact test, so a product that ought to cancel to identity may fail it through rounding.
BOOL WINAPI D3DXMatrixIsIdentity(const D3DXMATRIX* m) { return *m == Identity(); }

namespace {

// Cofactor expansion of the 4x4 inverse; returns the determinant and writes the adjugate.
FLOAT Adjugate(const D3DMATRIX& a, FLOAT adj[16]) {
    // Reads the matrix as 16 consecutive floats in row order, so m[4 * row + column] is an entry
    // and adj uses the same layout.
    const FLOAT* m = &a._11;
    adj[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    adj[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    adj[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    adj[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    // Indices run down the columns of adj because an adjugate is the transposed cofactor matrix:
    // adj[1] is the cofactor of m[4], not of m[1]. The signs alternate like a chessboard.
    adj[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    adj[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    adj[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    adj[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    adj[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    adj[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    adj[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    adj[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    adj[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    adj[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    adj[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    adj[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands along the first row, pairing it with the first column of adj, where that row's
    // cofactors are stored.
    return m[0] * adj[0] + m[1] * adj[4] + m[2] * adj[8] + m[3] * adj[12];
}

}  // namespace

// Computes all sixteen cofactors though only four are used. Code needing both values can get the
// determinant from D3DXMatrixInverse in one pass.
FLOAT WINAPI D3DXMatrixDeterminant(const D3DXMATRIX* m) {
    FLOAT adj[16];
    return Adjugate(*m, adj);
}

D3DXMATRIX* WINAPI D3DXMatrixMultiply(D3DXMATRIX* o, const D3DXMATRIX* a, const D3DXMATRIX* b) {
    *o = Product(*a, *b);
    return o;
}

// The product is transposed after multiplying, which equals transpose(b) * transpose(a).
D3DXMATRIX* WINAPI D3DXMatrixMultiplyTranspose(D3DXMATRIX* o, const D3DXMATRIX* a, const D3DXMATRIX* b) {
    const D3DXMATRIX p = Product(*a, *b);
    return D3DXMatrixTranspose(o, &p);
}

// Fills t first because writing straight into o would overwrite entries still to be read when o
// and m are the same matrix.
D3DXMATRIX* WINAPI D3DXMatrixTranspose(D3DXMATRIX* o, const D3DXMATRIX* m) {
    D3DXMATRIX t;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) t.m[i][j] = m->m[j][i];
    *o = t;
    return o;
}

// Divides the adjugate by the determinant. The determinant is reported even on failure, while o is
// written only on success.
D3DXMATRIX* WINAPI D3DXMatrixInverse(D3DXMATRIX* o, FLOAT* determinant, const D3DXMATRIX* m) {
    FLOAT adj[16];
    const FLOAT det = Adjugate(*m, adj);
    if (determinant) *determinant = det;
    // Only an exact zero or a non-finite determinant is refused. A nearly singular matrix passes
    // and gives very large entries, so callers wanting a tolerance should check the determinant
    // themselves.
    if (det == 0.0f || !std::isfinite(det)) return nullptr;
    const FLOAT inv = 1.0f / det;
    for (int i = 0; i < 16; ++i) o->m[i / 4][i % 4] = adj[i] * inv;
    return o;
}

D3DXMATRIX* WINAPI D3DXMatrixScaling(D3DXMATRIX* o, FLOAT sx, FLOAT sy, FLOAT sz) {
    *o = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
    return o;
}

D3DXMATRIX* WINAPI D3DXMatrixTranslation(D3DXMATRIX* o, FLOAT x, FLOAT y, FLOAT z) {
    *o = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
    return o;
}

// A positive angle, in radians, turns +y towards +z: at a quarter turn (0,1,0) becomes (0,0,1).
D3DXMATRIX* WINAPI D3DXMatrixRotationX(D3DXMATRIX* o, FLOAT angle) {
    const FLOAT s = std::sin(angle), c = std::cos(angle);
    *o = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
    return o;
}

// A positive angle turns +z towards +x, which is why the minus sign sits in the first row here
// rather than in a lower one.
D3DXMATRIX* WINAPI D3DXMatrixRotationY(D3DXMATRIX* o, FLOAT angle) {
    const FLOAT s = std::sin(angle), c = std::cos(angle);
    *o = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
    return o;
}

// A positive angle turns +x towards +y: at a quarter turn (1,0,0) becomes (0,1,0).
D3DXMATRIX* WINAPI D3DXMatrixRotationZ(D3DXMATRIX* o, FLOAT angle) {
    const FLOAT s = std::sin(angle), c = std::cos(angle);
    *o = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return o;
}

// Axis-angle rotation about a line through the origin. The axis is normalized first because the
// formula holds only for unit length. With axis (0,0,1) it reduces to D3DXMatrixRotationZ.
D3DXMATRIX* WINAPI D3DXMatrixRotationAxis(D3DXMATRIX* o, const D3DXVECTOR3* axis, FLOAT angle) {
    D3DXVECTOR3 v;
    D3DXVec3Normalize(&v, axis);
    const FLOAT s = std::sin(angle), c = std::cos(angle), t = 1.0f - c;
    *o = D3DXMATRIX(t * v.x * v.x + c, t * v.x * v.y + s * v.z, t * v.x * v.z - s * v.y, 0,
                    t * v.x * v.y - s * v.z, t * v.y * v.y + c, t * v.y * v.z + s * v.x, 0,
                    t * v.x * v.z + s * v.y, t * v.y * v.z - s * v.x, t * v.z * v.z + c, 0, 0, 0, 0, 1);
    return o;
}

// Expects a unit quaternion and does not normalize it; another length would distort the result. q
// and -q give the same matrix because every term is a product of two components.
D3DXMATRIX* WINAPI D3DXMatrixRotationQuaternion(D3DXMATRIX* o, const D3DXQUATERNION* q) {
    const FLOAT x = q->x, y = q->y, z = q->z, w = q->w;
    *o = D3DXMATRIX(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w), 0,
                    2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w), 0,
                    2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y), 0, 0, 0, 0, 1);
    return o;
}

// Applies roll about z first, then pitch about x, then yaw about y.
// D3DXQuaternionRotationYawPitchRoll follows the same order, so the two must change together.
D3DXMATRIX* WINAPI D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* o, FLOAT yaw, FLOAT pitch, FLOAT roll) {
    D3DXMATRIX rz, rx, ry;
    D3DXMatrixRotationZ(&rz, roll);
    D3DXMatrixRotationX(&rx, pitch);
    D3DXMatrixRotationY(&ry, yaw);
    *o = rz * rx * ry;
    return o;
}

// Combines scaling, then rotation, then translation. Each part is optional; a centre or scaling
// rotation is ignored when the part it belongs to is null.
D3DXMATRIX* WINAPI D3DXMatrixTransformation(D3DXMATRIX* o, const D3DXVECTOR3* scalingCenter,
                                            const D3DXQUATERNION* scalingRotation, const D3DXVECTOR3* scaling,
                                            const D3DXVECTOR3* rotationCenter, const D3DXQUATERNION* rotation,
                                            const D3DXVECTOR3* translation) {
    D3DXMATRIX m = Identity();
    if (scaling) {
        const D3DXVECTOR3 sc = scalingCenter ? *scalingCenter : D3DXVECTOR3(0, 0, 0);
        D3DXMATRIX sr = Identity(), srInverse = Identity(), s;
        if (scalingRotation) {
            D3DXMatrixRotationQuaternion(&sr, scalingRotation);
            D3DXMatrixTranspose(&srInverse, &sr);  // a rotation's inverse is its transpose
        }
        D3DXMatrixScaling(&s, scaling->x, scaling->y, scaling->z);
        // Moves the centre to the origin, turns the scaling axes onto the coordinate axes, scales,
        // then undoes both moves in reverse order. With centre (1,0,0), no scaling rotation and x
        // scale 2, the point x = 3 goes to 2, 4 and finally 5.
        m = Translation(-sc) * srInverse * s * sr * Translation(sc);
    }
    if (rotation) {
        const D3DXVECTOR3 rc = rotationCenter ? *rotationCenter : D3DXVECTOR3(0, 0, 0);
        D3DXMATRIX r;
        D3DXMatrixRotationQuaternion(&r, rotation);
        // The translations on either side keep rc fixed: the rotation turns points around it
        // rather than around the origin.
        m = m * Translation(-rc) * r * Translation(rc);
    }
    if (translation) m = m * Translation(*translation);
    *o = m;
    return o;
}

// Uniform scaling is the same along any axes, so no scaling rotation is needed, and its centre is
// the origin. The factor is always applied: pass 1 for no scaling, as 0 collapses everything to a
// point.
D3DXMATRIX* WINAPI D3DXMatrixAffineTransformation(D3DXMATRIX* o, FLOAT scaling, const D3DXVECTOR3* rotationCenter,
                                                  const D3DXQUATERNION* rotation, const D3DXVECTOR3* translation) {
    const D3DXVECTOR3 s(scaling, scaling, scaling);
    return D3DXMatrixTransformation(o, nullptr, nullptr, &s, rotationCenter, rotation, translation);
}

namespace {

// Builds a view matrix whose first three columns are the camera axes; the last row moves the eye
// to the origin. The handedness depends on the direction passed as forward. It must not be zero or
// parallel to up, or the cross product leaves no x axis.
D3DXMATRIX* LookAt(D3DXMATRIX* o, const D3DXVECTOR3& eye, const D3DXVECTOR3& forward, const D3DXVECTOR3& up) {
    D3DXVECTOR3 z, x, y;
    D3DXVec3Normalize(&z, &forward);
    D3DXVec3Cross(&x, &up, &z);
    // up need not be perpendicular to forward, so this cross product can be shorter than one and
    // is normalized. y needs no such step, being the product of two perpendicular unit vectors.
    D3DXVec3Normalize(&x, &x);
    D3DXVec3Cross(&y, &z, &x);
    *o = D3DXMATRIX(x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -D3DXVec3Dot(&x, &eye),
                    -D3DXVec3Dot(&y, &eye), -D3DXVec3Dot(&z, &eye), 1);
    return o;
}

}  // namespace

D3DXMATRIX* WINAPI D3DXMatrixLookAtLH(D3DXMATRIX* o, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                                      const D3DXVECTOR3* up) {
    return LookAt(o, *eye, *at - *eye, *up);
}

D3DXMATRIX* WINAPI D3DXMatrixLookAtRH(D3DXMATRIX* o, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                                      const D3DXVECTOR3* up) {
    // Right-handed view space looks down -z, so z points from the target back to the eye, the
    // reverse of the left-handed case.
    return LookAt(o, *eye, *eye - *at, *up);
}

// w and h are the view size at the near plane. Depth maps to 0..1: with zn = 1 and zf = 2, _33 is
// 2 and _43 is -2, so z = 1 gives 0 and z = 2 gives 2/2 = 1. zn and zf must differ.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveLH(D3DXMATRIX* o, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf) {
    *o = D3DXMATRIX(2 * zn / w, 0, 0, 0, 0, 2 * zn / h, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, zn * zf / (zn - zf), 0);
    return o;
}

// Visible points have negative z, so the -1 makes w = -z positive. z = -zn maps to depth 0 and z =
// -zf to 1.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveRH(D3DXMATRIX* o, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf) {
    *o = D3DXMATRIX(2 * zn / w, 0, 0, 0, 0, 2 * zn / h, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0);
    return o;
}

// fovY is the full vertical angle in radians and aspect is width over height. A quarter turn gives
// yScale = 1; with aspect 2, xScale is then 0.5.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovLH(D3DXMATRIX* o, FLOAT fovY, FLOAT aspect, FLOAT zn, FLOAT zf) {
    const FLOAT yScale = 1.0f / std::tan(fovY / 2.0f);
    const FLOAT xScale = yScale / aspect;
    *o = D3DXMATRIX(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, -zn * zf / (zf - zn), 0);
    return o;
}

// Uses the same scales as the left-handed version; only the depth terms and the sign of w change.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovRH(D3DXMATRIX* o, FLOAT fovY, FLOAT aspect, FLOAT zn, FLOAT zf) {
    const FLOAT yScale = 1.0f / std::tan(fovY / 2.0f);
    const FLOAT xScale = yScale / aspect;
    *o = D3DXMATRIX(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0);
    return o;
}

// l, r, b and t are the window's edges on the near plane. The terms in the third row shift it so
// that l maps to -1 and r to 1; when l = -r and b = -t they vanish, leaving
// D3DXMatrixPerspectiveLH.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveOffCenterLH(D3DXMATRIX* o, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn,
                                                    FLOAT zf) {
    *o = D3DXMATRIX(2 * zn / (r - l), 0, 0, 0, 0, 2 * zn / (t - b), 0, 0, (l + r) / (l - r), (t + b) / (b - t),
                    zf / (zf - zn), 1, 0, 0, zn * zf / (zn - zf), 0);
    return o;
}

// w stays 1, so size does not shrink with distance and depth is linear: (z - zn) / (zf - zn).
D3DXMATRIX* WINAPI D3DXMatrixOrthoLH(D3DXMATRIX* o, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf) {
    *o = D3DXMATRIX(2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1 / (zf - zn), 0, 0, 0, zn / (zn - zf), 1);
    return o;
}

// Depth becomes (z + zn) / (zn - zf), so z = -zn gives 0 and z = -zf gives 1.
D3DXMATRIX* WINAPI D3DXMatrixOrthoRH(D3DXMATRIX* o, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf) {
    *o = D3DXMATRIX(2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1 / (zn - zf), 0, 0, 0, zn / (zn - zf), 1);
    return o;
}

// The shift sits in the fourth row, not the third as in the perspective form, because w does not
// depend on z here. With l = 0 and r = 4, x becomes x / 2 - 1, taking 0 to -1 and 4 to 1.
D3DXMATRIX* WINAPI D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* o, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn, FLOAT zf) {
    *o = D3DXMATRIX(2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, 1 / (zf - zn), 0, (l + r) / (l - r),
                    (t + b) / (b - t), zn / (zn - zf), 1);
    return o;
}

D3DXMATRIX* WINAPI D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* o, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn, FLOAT zf) {
    *o = D3DXMATRIX(2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, 1 / (zn - zf), 0, (l + r) / (l - r),
                    (t + b) / (b - t), zn / (zn - zf), 1);
    return o;
}

// --- Quaternions ---

FLOAT WINAPI D3DXQuaternionLength(const D3DXQUATERNION* q) { return std::sqrt(D3DXQuaternionLengthSq(q)); }
FLOAT WINAPI D3DXQuaternionLengthSq(const D3DXQUATERNION* q) { return q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w; }
FLOAT WINAPI D3DXQuaternionDot(const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}
D3DXQUATERNION* WINAPI D3DXQuaternionIdentity(D3DXQUATERNION* o) { *o = D3DXQUATERNION(0, 0, 0, 1); return o; }
// Exact comparison. (0,0,0,-1) describes the same rotation but is not accepted.
BOOL WINAPI D3DXQuaternionIsIdentity(const D3DXQUATERNION* q) { return *q == D3DXQUATERNION(0, 0, 0, 1); }
// For a unit quaternion this is already the inverse rotation; D3DXQuaternionInverse handles other
// lengths.
D3DXQUATERNION* WINAPI D3DXQuaternionConjugate(D3DXQUATERNION* o, const D3DXQUATERNION* q) {
    *o = D3DXQUATERNION(-q->x, -q->y, -q->z, q->w);
    return o;
}

// Expects a unit quaternion, as acos needs w within -1..1. The axis is the raw vector part, with
// length sin(angle / 2), so callers needing a unit axis must normalize it. Either output may be
// null.
void WINAPI D3DXQuaternionToAxisAngle(const D3DXQUATERNION* q, D3DXVECTOR3* axis, FLOAT* angle) {
    if (axis) *axis = D3DXVECTOR3(q->x, q->y, q->z);
    if (angle) *angle = 2.0f * std::acos(q->w);
}

// Recovers the quaternion from sums and differences of mirrored entries. m must be a pure
// rotation, since scaling would distort the diagonal. Each branch takes the root of a component
// that is not small, because the others are divided by it.
D3DXQUATERNION* WINAPI D3DXQuaternionRotationMatrix(D3DXQUATERNION* o, const D3DXMATRIX* m) {
    const FLOAT trace = m->_11 + m->_22 + m->_33;
    D3DXQUATERNION q;
    if (trace > 0.0f) {
        // s is 4w here. For the identity the trace is 3, so s = 4 and w = 1.
        const FLOAT s = std::sqrt(trace + 1.0f) * 2.0f;
        q = D3DXQUATERNION((m->_23 - m->_32) / s, (m->_31 - m->_13) / s, (m->_12 - m->_21) / s, 0.25f * s);
    } else if (m->_11 > m->_22 && m->_11 > m->_33) {
        // s is 4x here, x being the largest of the vector components. A half turn about x has
        // diagonal 1, -1, -1 and trace -1, giving s = 4, x = 1 and w = 0, where dividing by 4w
        // would fail.
        const FLOAT s = std::sqrt(1.0f + m->_11 - m->_22 - m->_33) * 2.0f;
        q = D3DXQUATERNION(0.25f * s, (m->_12 + m->_21) / s, (m->_13 + m->_31) / s, (m->_23 - m->_32) / s);
    } else if (m->_22 > m->_33) {
        const FLOAT s = std::sqrt(1.0f + m->_22 - m->_11 - m->_33) * 2.0f;
        q = D3DXQUATERNION((m->_12 + m->_21) / s, 0.25f * s, (m->_23 + m->_32) / s, (m->_31 - m->_13) / s);
    } else {
        const FLOAT s = std::sqrt(1.0f + m->_33 - m->_11 - m->_22) * 2.0f;
        q = D3DXQUATERNION((m->_13 + m->_31) / s, (m->_23 + m->_32) / s, 0.25f * s, (m->_12 - m->_21) / s);
    }
    *o = q;
    return o;
}

// Half angles are used because a quaternion acts twice on a vector. A full turn therefore gives w
// = -1, the negated identity, which is the same rotation.
D3DXQUATERNION* WINAPI D3DXQuaternionRotationAxis(D3DXQUATERNION* o, const D3DXVECTOR3* axis, FLOAT angle) {
    D3DXVECTOR3 v;
    D3DXVec3Normalize(&v, axis);
    const FLOAT s = std::sin(angle / 2.0f);
    *o = D3DXQUATERNION(v.x * s, v.y * s, v.z * s, std::cos(angle / 2.0f));
    return o;
}

D3DXQUATERNION* WINAPI D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* o, FLOAT yaw, FLOAT pitch, FLOAT roll) {
    const FLOAT sy = std::sin(yaw / 2), cy = std::cos(yaw / 2);
    const FLOAT sp = std::sin(pitch / 2), cp = std::cos(pitch / 2);
    const FLOAT sr = std::sin(roll / 2), cr = std::cos(roll / 2);
    *o = D3DXQUATERNION(cy * sp * cr + sy * cp * sr, sy * cp * cr - cy * sp * sr, cy * cp * sr - sy * sp * cr,
                        cy * cp * cr + sy * sp * sr);
    return o;
}

// The swap makes a act first and b second, so the order of arguments matches D3DXMatrixMultiply.
D3DXQUATERNION* WINAPI D3DXQuaternionMultiply(D3DXQUATERNION* o, const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
    *o = Hamilton(*b, *a);
    return o;
}

D3DXQUATERNION* WINAPI D3DXQuaternionNormalize(D3DXQUATERNION* o, const D3DXQUATERNION* q) {
    const FLOAT length = D3DXQuaternionLength(q);
    *o = length > 0.0f ? *q / length : D3DXQUATERNION(0, 0, 0, 0);
    return o;
}

// Dividing the conjugate by the squared length handles non-unit input: (0,0,0,2) gives
// (0,0,0,0.5). A zero quaternion has no inverse and returns zero.
D3DXQUATERNION* WINAPI D3DXQuaternionInverse(D3DXQUATERNION* o, const D3DXQUATERNION* q) {
    const FLOAT lengthSq = D3DXQuaternionLengthSq(q);
    D3DXQUATERNION c;
    D3DXQuaternionConjugate(&c, q);
    *o = lengthSq > 0.0f ? c / lengthSq : D3DXQUATERNION(0, 0, 0, 0);
    return o;
}

// Turns from q1 to q2 at constant angular speed as t goes from 0 to 1. Both inputs are expected to
// be unit length, since dot is used as the cosine of the angle between them.
D3DXQUATERNION* WINAPI D3DXQuaternionSlerp(D3DXQUATERNION* o, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2,
                                           FLOAT t) {
    FLOAT dot = D3DXQuaternionDot(q1, q2);
    FLOAT sign = 1.0f;
    if (dot < 0.0f) {  // the shorter way round
        dot = -dot;
        // q2 and -q2 are the same rotation, so negating its weight changes the path but not the
        // orientation reached.
        sign = -1.0f;
    }
    FLOAT k1 = 1.0f - t, k2 = t;
    // Near-equal inputs keep the linear weights, as sin(theta) would be too close to zero to
    // divide by. This also keeps a dot rounded above 1 away from acos. With dot = 0 and t = 0.5,
    // both weights are about 0.707.
    if (dot < 0.9999f) {
        const FLOAT theta = std::acos(dot);
        const FLOAT s = std::sin(theta);
        k1 = std::sin((1.0f - t) * theta) / s;
        k2 = std::sin(t * theta) / s;
    }
    *o = *q1 * k1 + *q2 * (k2 * sign);
    return o;
}

// --- Planes ---

FLOAT WINAPI D3DXPlaneDot(const D3DXPLANE* p, const D3DXVECTOR4* v) {
    return p->a * v->x + p->b * v->y + p->c * v->z + p->d * v->w;
}
// Takes v as a point with w = 1. For a normalized plane the result is the signed distance,
// positive on the side the normal points to.
FLOAT WINAPI D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v) {
    return p->a * v->x + p->b * v->y + p->c * v->z + p->d;
}
FLOAT WINAPI D3DXPlaneDotNormal(const D3DXPLANE* p, const D3DXVECTOR3* v) {
    return p->a * v->x + p->b * v->y + p->c * v->z;
}
D3DXPLANE* WINAPI D3DXPlaneScale(D3DXPLANE* o, const D3DXPLANE* p, FLOAT s) { *o = *p * s; return o; }

// Only the normal sets the length, but d is divided as well so that the plane stays where it is:
// (0,0,2,-4) becomes (0,0,1,-2), still z = 2.
D3DXPLANE* WINAPI D3DXPlaneNormalize(D3DXPLANE* o, const D3DXPLANE* p) {
    const FLOAT length = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
    *o = length > 0.0f ? *p / length : D3DXPLANE(0, 0, 0, 0);
    return o;
}

// Treats v1 and v2 as two points on an endless line, so the hit may lie outside the segment. For
// plane (0,0,1,-2) and points (0,0,0) and (0,0,1), t is 2 and the hit is (0,0,2).
D3DXVECTOR3* WINAPI D3DXPlaneIntersectLine(D3DXVECTOR3* o, const D3DXPLANE* p, const D3DXVECTOR3* v1,
                                           const D3DXVECTOR3* v2) {
    const D3DXVECTOR3 direction = *v2 - *v1;
    const FLOAT denominator = D3DXPlaneDotNormal(p, &direction);
    // A line parallel to the plane returns null and leaves o alone, even when it lies in the
    // plane.
    if (denominator == 0.0f) return nullptr;
    const FLOAT t = -D3DXPlaneDotCoord(p, v1) / denominator;
    *o = *v1 + direction * t;
    return o;
}

// d is chosen so that the point itself evaluates to zero. The normal is not normalized, so its
// length carries into later distances.
D3DXPLANE* WINAPI D3DXPlaneFromPointNormal(D3DXPLANE* o, const D3DXVECTOR3* point, const D3DXVECTOR3* normal) {
    *o = D3DXPLANE(normal->x, normal->y, normal->z, -D3DXVec3Dot(point, normal));
    return o;
}

// The winding decides the facing: (0,0,0), (1,0,0), (0,1,0) give normal (0,0,1), and swapping the
// last two flips it. Points on one line define no plane, since their cross product is zero.
D3DXPLANE* WINAPI D3DXPlaneFromPoints(D3DXPLANE* o, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2,
                                      const D3DXVECTOR3* v3) {
    const D3DXVECTOR3 e1 = *v2 - *v1, e2 = *v3 - *v1;
    D3DXVECTOR3 n;
    D3DXVec3Cross(&n, &e1, &e2);
    D3DXVec3Normalize(&n, &n);
    return D3DXPlaneFromPointNormal(o, v1, &n);
}

// Multiplies the plane as a row vector, so m must be the inverse transpose of the matrix that
// moves the points. To move z = 2 by 3 along z, that matrix has _34 = -3, and d goes from -2 to
// -5, which is z = 5.
D3DXPLANE* WINAPI D3DXPlaneTransform(D3DXPLANE* o, const D3DXPLANE* p, const D3DXMATRIX* m) {
    const D3DXPLANE q = *p;
    *o = D3DXPLANE(q.a * m->_11 + q.b * m->_21 + q.c * m->_31 + q.d * m->_41,
                   q.a * m->_12 + q.b * m->_22 + q.c * m->_32 + q.d * m->_42,
                   q.a * m->_13 + q.b * m->_23 + q.c * m->_33 + q.d * m->_43,
                   q.a * m->_14 + q.b * m->_24 + q.c * m->_34 + q.d * m->_44);
    return o;
}

// --- Colours ---

D3DXCOLOR* WINAPI D3DXColorNegative(D3DXCOLOR* o, const D3DXCOLOR* c) {
    *o = D3DXCOLOR(1.0f - c->r, 1.0f - c->g, 1.0f - c->b, c->a);
    return o;
}
D3DXCOLOR* WINAPI D3DXColorAdd(D3DXCOLOR* o, const D3DXCOLOR* a, const D3DXCOLOR* b) { *o = *a + *b; return o; }
D3DXCOLOR* WINAPI D3DXColorSubtract(D3DXCOLOR* o, const D3DXCOLOR* a, const D3DXCOLOR* b) { *o = *a - *b; return o; }
D3DXCOLOR* WINAPI D3DXColorScale(D3DXCOLOR* o, const D3DXCOLOR* c, FLOAT s) { *o = *c * s; return o; }
// Multiplies alpha along with the colour channels, so two half-transparent inputs give a quarter.
D3DXCOLOR* WINAPI D3DXColorModulate(D3DXCOLOR* o, const D3DXCOLOR* a, const D3DXCOLOR* b) {
    *o = D3DXCOLOR(a->r * b->r, a->g * b->g, a->b * b->b, a->a * b->a);
    return o;
}
// Blends alpha too. Nothing is clamped here; out-of-range channels are cut off only on conversion
// to a packed DWORD.
D3DXCOLOR* WINAPI D3DXColorLerp(D3DXCOLOR* o, const D3DXCOLOR* a, const D3DXCOLOR* b, FLOAT s) {
    *o = D3DXCOLOR(a->r + s * (b->r - a->r), a->g + s * (b->g - a->g), a->b + s * (b->b - a->b),
                   a->a + s * (b->a - a->a));
    return o;
}
