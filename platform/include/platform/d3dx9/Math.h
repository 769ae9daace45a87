/*
 * Declares the vector, matrix, quaternion, plane and colour types and the functions that build,
 * combine and apply them. The types are plain runs of FLOATs, so their conversions to FLOAT* can
 * hand them over as raw arrays. The usual path is to build matrices or quaternions from angles,
 * positions or a camera, join them in the order they should act, then send points and directions
 * through the Transform functions. Simple component arithmetic and the small 3-D helpers are
 * inline here, while matrix and quaternion products are only declared. Comparisons are exact, and
 * divisors are not tested for zero.
 */
#pragma once
// D3DX math: vectors, matrices, quaternions, planes and colours with the documented conventions:
// row vectors (v * M), left-handed unless a function says RH, angles in radians.
#include <cmath>

#include "platform/d3d9/Types.h"

#define D3DX_PI ((FLOAT)3.141592654f)
// Reciprocal of pi, so an angle can be turned into half-turns by a multiplication instead of a
// division.
#define D3DX_1BYPI ((FLOAT)0.318309886f)
// 90 gives about 1.5708. The argument is parenthesised so that a sum such as a + b is scaled as a
// whole.
#define D3DXToRadian(degree) ((degree) * (D3DX_PI / 180.0f))
#define D3DXToDegree(radian) ((radian) * (180.0f / D3DX_PI))

// The FLOAT* conversions rely on x and y staying adjacent and in this order.
struct D3DXVECTOR2 {
    FLOAT x, y;
    // A plain local "D3DXVECTOR2 v;" holds indeterminate values, while "D3DXVECTOR2()" is zeroed,
    // because the constructor is defaulted. The other types here behave the same way.
    D3DXVECTOR2() = default;
    // Reads two floats without a null check. The constructor is not explicit, so a float pointer
    // converts to a vector silently.
    D3DXVECTOR2(const FLOAT* f) : x(f[0]), y(f[1]) {}
    D3DXVECTOR2(FLOAT fx, FLOAT fy) : x(fx), y(fy) {}
    // Also what makes v[0] and v[1] work: the index applies to the returned pointer, with no
    // bounds check.
    operator FLOAT*() { return &x; }
    operator const FLOAT*() const { return &x; }
    D3DXVECTOR2& operator+=(const D3DXVECTOR2& v) { x += v.x; y += v.y; return *this; }
    D3DXVECTOR2& operator-=(const D3DXVECTOR2& v) { x -= v.x; y -= v.y; return *this; }
    D3DXVECTOR2& operator*=(FLOAT f) { x *= f; y *= f; return *this; }
    // Divides once and multiplies by the reciprocal, so the last bit can differ from a true
    // division. With f = 0, (2, 0) becomes (infinity, NaN) under IEEE arithmetic.
    D3DXVECTOR2& operator/=(FLOAT f) { const FLOAT inv = 1.0f / f; x *= inv; y *= inv; return *this; }
    D3DXVECTOR2 operator+() const { return *this; }
    D3DXVECTOR2 operator-() const { return D3DXVECTOR2(-x, -y); }
    D3DXVECTOR2 operator+(const D3DXVECTOR2& v) const { return D3DXVECTOR2(x + v.x, y + v.y); }
    D3DXVECTOR2 operator-(const D3DXVECTOR2& v) const { return D3DXVECTOR2(x - v.x, y - v.y); }
    D3DXVECTOR2 operator*(FLOAT f) const { return D3DXVECTOR2(x * f, y * f); }
    D3DXVECTOR2 operator/(FLOAT f) const { const FLOAT inv = 1.0f / f; return D3DXVECTOR2(x * inv, y * inv); }
    friend D3DXVECTOR2 operator*(FLOAT f, const D3DXVECTOR2& v) { return D3DXVECTOR2(f * v.x, f * v.y); }
    // Exact comparison without tolerance: 0 equals -0, and a vector holding a NaN is not equal
    // even to itself.
    bool operator==(const D3DXVECTOR2& v) const { return x == v.x && y == v.y; }
    bool operator!=(const D3DXVECTOR2& v) const { return !(*this == v); }
};
typedef D3DXVECTOR2* LPD3DXVECTOR2;

// Adds no data to D3DVECTOR, so a pointer to it can be passed wherever Direct3D takes a D3DVECTOR
// pointer.
struct D3DXVECTOR3 : public D3DVECTOR {
    D3DXVECTOR3() = default;
    // Assigns in the body because x, y and z belong to the base class and cannot appear in this
    // initialiser list.
    D3DXVECTOR3(const FLOAT* f) { x = f[0]; y = f[1]; z = f[2]; }
    // Implicit, so a D3DVECTOR taken from a Direct3D structure can be used directly in vector
    // expressions.
    D3DXVECTOR3(const D3DVECTOR& v) { x = v.x; y = v.y; z = v.z; }
    D3DXVECTOR3(FLOAT fx, FLOAT fy, FLOAT fz) { x = fx; y = fy; z = fz; }
    operator FLOAT*() { return &x; }
    operator const FLOAT*() const { return &x; }
    D3DXVECTOR3& operator+=(const D3DXVECTOR3& v) { x += v.x; y += v.y; z += v.z; return *this; }
    D3DXVECTOR3& operator-=(const D3DXVECTOR3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    D3DXVECTOR3& operator*=(FLOAT f) { x *= f; y *= f; z *= f; return *this; }
    D3DXVECTOR3& operator/=(FLOAT f) { const FLOAT inv = 1.0f / f; x *= inv; y *= inv; z *= inv; return *this; }
    D3DXVECTOR3 operator+() const { return *this; }
    D3DXVECTOR3 operator-() const { return D3DXVECTOR3(-x, -y, -z); }
    D3DXVECTOR3 operator+(const D3DXVECTOR3& v) const { return D3DXVECTOR3(x + v.x, y + v.y, z + v.z); }
    D3DXVECTOR3 operator-(const D3DXVECTOR3& v) const { return D3DXVECTOR3(x - v.x, y - v.y, z - v.z); }
    D3DXVECTOR3 operator*(FLOAT f) const { return D3DXVECTOR3(x * f, y * f, z * f); }
    D3DXVECTOR3 operator/(FLOAT f) const { const FLOAT inv = 1.0f / f; return D3DXVECTOR3(x * inv, y * inv, z * inv); }
    friend D3DXVECTOR3 operator*(FLOAT f, const D3DXVECTOR3& v) { return D3DXVECTOR3(f * v.x, f * v.y, f * v.z); }
    bool operator==(const D3DXVECTOR3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const D3DXVECTOR3& v) const { return !(*this == v); }
};
typedef D3DXVECTOR3* LPD3DXVECTOR3;

// The operators treat w like the other components: adding two points with w = 1 gives w = 2.
struct D3DXVECTOR4 {
    FLOAT x, y, z, w;
    D3DXVECTOR4() = default;
    D3DXVECTOR4(const FLOAT* f) : x(f[0]), y(f[1]), z(f[2]), w(f[3]) {}
    // Use fw = 1 for a position and 0 for a direction, since w decides whether a matrix's
    // translation row takes part.
    D3DXVECTOR4(const D3DVECTOR& v, FLOAT fw) : x(v.x), y(v.y), z(v.z), w(fw) {}
    D3DXVECTOR4(FLOAT fx, FLOAT fy, FLOAT fz, FLOAT fw) : x(fx), y(fy), z(fz), w(fw) {}
    operator FLOAT*() { return &x; }
    operator const FLOAT*() const { return &x; }
    D3DXVECTOR4& operator+=(const D3DXVECTOR4& v) { x += v.x; y += v.y; z += v.z; w += v.w; return *this; }
    D3DXVECTOR4& operator-=(const D3DXVECTOR4& v) { x -= v.x; y -= v.y; z -= v.z; w -= v.w; return *this; }
    D3DXVECTOR4& operator*=(FLOAT f) { x *= f; y *= f; z *= f; w *= f; return *this; }
    // f is a copy, so "v /= v.w" is well defined and performs the perspective divide: (2, 4, 6, 2)
    // becomes (1, 2, 3, 1).
    D3DXVECTOR4& operator/=(FLOAT f) { const FLOAT inv = 1.0f / f; x *= inv; y *= inv; z *= inv; w *= inv; return *this; }
    D3DXVECTOR4 operator+() const { return *this; }
    D3DXVECTOR4 operator-() const { return D3DXVECTOR4(-x, -y, -z, -w); }
    D3DXVECTOR4 operator+(const D3DXVECTOR4& v) const { return D3DXVECTOR4(x + v.x, y + v.y, z + v.z, w + v.w); }
    D3DXVECTOR4 operator-(const D3DXVECTOR4& v) const { return D3DXVECTOR4(x - v.x, y - v.y, z - v.z, w - v.w); }
    D3DXVECTOR4 operator*(FLOAT f) const { return D3DXVECTOR4(x * f, y * f, z * f, w * f); }
    D3DXVECTOR4 operator/(FLOAT f) const { const FLOAT inv = 1.0f / f; return D3DXVECTOR4(x * inv, y * inv, z * inv, w * inv); }
    friend D3DXVECTOR4 operator*(FLOAT f, const D3DXVECTOR4& v) { return D3DXVECTOR4(f * v.x, f * v.y, f * v.z, f * v.w); }
    bool operator==(const D3DXVECTOR4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    bool operator!=(const D3DXVECTOR4& v) const { return !(*this == v); }
};
typedef D3DXVECTOR4* LPD3DXVECTOR4;

// Adds no data to D3DMATRIX, whose sixteen floats are reachable both as _11 to _44 and as
// m[row][col]. With row vectors the translation sits in the fourth row, _41 to _43.
struct D3DXMATRIX : public D3DMATRIX {
    D3DXMATRIX() = default;
    // Needs sixteen readable floats, stored row after row.
    D3DXMATRIX(const FLOAT* f);
    D3DXMATRIX(const D3DMATRIX& m) : D3DMATRIX(m) {}
    // Arguments run along the rows, so a translation goes into f41, f42 and f43.
    D3DXMATRIX(FLOAT f11, FLOAT f12, FLOAT f13, FLOAT f14, FLOAT f21, FLOAT f22, FLOAT f23, FLOAT f24, FLOAT f31,
               FLOAT f32, FLOAT f33, FLOAT f34, FLOAT f41, FLOAT f42, FLOAT f43, FLOAT f44);
    // Indices start at zero, unlike the member names: m(3, 0) is _41. They are not range checked.
    FLOAT& operator()(UINT row, UINT col) { return m[row][col]; }
    FLOAT operator()(UINT row, UINT col) const { return m[row][col]; }
    operator FLOAT*() { return &_11; }
    operator const FLOAT*() const { return &_11; }
    // Appends other: the result applies this matrix's old transformation first and then other's.
    D3DXMATRIX& operator*=(const D3DXMATRIX& other);
    D3DXMATRIX& operator+=(const D3DXMATRIX& other);
    D3DXMATRIX& operator-=(const D3DXMATRIX& other);
    D3DXMATRIX& operator*=(FLOAT f);
    D3DXMATRIX& operator/=(FLOAT f);
    D3DXMATRIX operator+() const { return *this; }
    D3DXMATRIX operator-() const;
    // Not commutative. Since v * (A * B) equals (v * A) * B, the left operand acts first, which
    // gives the usual order world * view * projection.
    D3DXMATRIX operator*(const D3DXMATRIX& other) const;
    D3DXMATRIX operator+(const D3DXMATRIX& other) const;
    D3DXMATRIX operator-(const D3DXMATRIX& other) const;
    // Scales the elements, _44 included, so it is not a geometric scaling: after a divide by w the
    // factor cancels out. Use D3DXMatrixScaling to resize.
    D3DXMATRIX operator*(FLOAT f) const;
    D3DXMATRIX operator/(FLOAT f) const;
    friend D3DXMATRIX operator*(FLOAT f, const D3DXMATRIX& m) { return m * f; }
    bool operator==(const D3DXMATRIX& other) const;
    bool operator!=(const D3DXMATRIX& other) const { return !(*this == other); }
};
typedef D3DXMATRIX* LPD3DXMATRIX;

// For a rotation, (x, y, z) is the unit axis times sin(angle / 2) and w is cos(angle / 2). A
// quarter turn about Z is about (0, 0, 0.7071, 0.7071), and no rotation is (0, 0, 0, 1).
struct D3DXQUATERNION {
    FLOAT x, y, z, w;
    D3DXQUATERNION() = default;
    D3DXQUATERNION(const FLOAT* f) : x(f[0]), y(f[1]), z(f[2]), w(f[3]) {}
    D3DXQUATERNION(FLOAT fx, FLOAT fy, FLOAT fz, FLOAT fw) : x(fx), y(fy), z(fz), w(fw) {}
    operator FLOAT*() { return &x; }
    operator const FLOAT*() const { return &x; }
    D3DXQUATERNION& operator+=(const D3DXQUATERNION& q) { x += q.x; y += q.y; z += q.z; w += q.w; return *this; }
    D3DXQUATERNION& operator-=(const D3DXQUATERNION& q) { x -= q.x; y -= q.y; z -= q.z; w -= q.w; return *this; }
    // The new rotation is the old one followed by q, so swapping the operands generally gives a
    // different result.
    D3DXQUATERNION& operator*=(const D3DXQUATERNION& q);
    // Scales w too, so a unit quaternion stops being one unless f is 1 or -1.
    D3DXQUATERNION& operator*=(FLOAT f) { x *= f; y *= f; z *= f; w *= f; return *this; }
    D3DXQUATERNION& operator/=(FLOAT f) { const FLOAT inv = 1.0f / f; x *= inv; y *= inv; z *= inv; w *= inv; return *this; }
    D3DXQUATERNION operator+() const { return *this; }
    // Not the inverse: q and -q stand for the same rotation. D3DXQuaternionConjugate reverses a
    // unit quaternion.
    D3DXQUATERNION operator-() const { return D3DXQUATERNION(-x, -y, -z, -w); }
    D3DXQUATERNION operator+(const D3DXQUATERNION& q) const { return D3DXQUATERNION(x + q.x, y + q.y, z + q.z, w + q.w); }
    D3DXQUATERNION operator-(const D3DXQUATERNION& q) const { return D3DXQUATERNION(x - q.x, y - q.y, z - q.z, w - q.w); }
    D3DXQUATERNION operator*(const D3DXQUATERNION& q) const;
    D3DXQUATERNION operator*(FLOAT f) const { return D3DXQUATERNION(x * f, y * f, z * f, w * f); }
    D3DXQUATERNION operator/(FLOAT f) const { const FLOAT inv = 1.0f / f; return D3DXQUATERNION(x * inv, y * inv, z * inv, w * inv); }
    friend D3DXQUATERNION operator*(FLOAT f, const D3DXQUATERNION& q) { return q * f; }
    // Compares components, not rotations, so q and -q differ here although they turn a vector
    // identically.
    bool operator==(const D3DXQUATERNION& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const D3DXQUATERNION& q) const { return !(*this == q); }
};
typedef D3DXQUATERNION* LPD3DXQUATERNION;

// Holds the points where a*x + b*y + c*z + d = 0, with (a, b, c) as the normal. The sum is
// positive on the side the normal points to.
struct D3DXPLANE {
    FLOAT a, b, c, d;
    D3DXPLANE() = default;
    D3DXPLANE(const FLOAT* f) : a(f[0]), b(f[1]), c(f[2]), d(f[3]) {}
    D3DXPLANE(FLOAT fa, FLOAT fb, FLOAT fc, FLOAT fd) : a(fa), b(fb), c(fc), d(fd) {}
    operator FLOAT*() { return &a; }
    operator const FLOAT*() const { return &a; }
    D3DXPLANE& operator*=(FLOAT f) { a *= f; b *= f; c *= f; d *= f; return *this; }
    // d is scaled with the normal, so the plane keeps its points: (0, 2, 0, -4) / 2 is (0, 1, 0,
    // -2), and both describe y = 2.
    D3DXPLANE& operator/=(FLOAT f) { const FLOAT inv = 1.0f / f; a *= inv; b *= inv; c *= inv; d *= inv; return *this; }
    D3DXPLANE operator+() const { return *this; }
    // Same points, but the normal turns round and the positive and negative sides swap.
    D3DXPLANE operator-() const { return D3DXPLANE(-a, -b, -c, -d); }
    D3DXPLANE operator*(FLOAT f) const { return D3DXPLANE(a * f, b * f, c * f, d * f); }
    D3DXPLANE operator/(FLOAT f) const { const FLOAT inv = 1.0f / f; return D3DXPLANE(a * inv, b * inv, c * inv, d * inv); }
    friend D3DXPLANE operator*(FLOAT f, const D3DXPLANE& p) { return p * f; }
    // Compares coefficients, so (0, 1, 0, -2) and (0, 2, 0, -4) are unequal although they describe
    // the same plane. Normalise both before comparing.
    bool operator==(const D3DXPLANE& p) const { return a == p.a && b == p.b && c == p.c && d == p.d; }
    bool operator!=(const D3DXPLANE& p) const { return !(*this == p); }
};
typedef D3DXPLANE* LPD3DXPLANE;

// Memory order is r, g, b, a, whereas a packed DWORD has alpha in its top byte. The casts below
// depend on this order matching D3DCOLORVALUE. Channels are not clamped by the arithmetic.
struct D3DXCOLOR {
    FLOAT r, g, b, a;
    D3DXCOLOR() = default;
    // Unpacks the four bytes to the range 0 to 1: 0xFFFF0000 gives (1, 0, 0, 1), opaque red.
    D3DXCOLOR(DWORD argb);
    D3DXCOLOR(const FLOAT* f) : r(f[0]), g(f[1]), b(f[2]), a(f[3]) {}
    D3DXCOLOR(const D3DCOLORVALUE& c) : r(c.r), g(c.g), b(c.b), a(c.a) {}
    D3DXCOLOR(FLOAT fr, FLOAT fg, FLOAT fb, FLOAT fa) : r(fr), g(fg), b(fb), a(fa) {}
    // Packs to ARGB: a channel at or above 1 gives 255, at or below 0 gives 0, else int(c * 255 + 0.5).
    operator DWORD() const;
    operator FLOAT*() { return &r; }
    operator const FLOAT*() const { return &r; }
    // Points into this object rather than at a copy, so writes through the pointer change the
    // colour. Adding or reordering members would break it.
    operator D3DCOLORVALUE*() { return reinterpret_cast<D3DCOLORVALUE*>(&r); }
    operator const D3DCOLORVALUE*() const { return reinterpret_cast<const D3DCOLORVALUE*>(&r); }
    operator D3DCOLORVALUE&() { return *reinterpret_cast<D3DCOLORVALUE*>(&r); }
    operator const D3DCOLORVALUE&() const { return *reinterpret_cast<const D3DCOLORVALUE*>(&r); }
    // Sums may pass 1: 0.8 + 0.5 stays about 1.3 and is limited only when packed to a DWORD, so
    // intermediate results keep their brightness.
    D3DXCOLOR& operator+=(const D3DXCOLOR& c) { r += c.r; g += c.g; b += c.b; a += c.a; return *this; }
    D3DXCOLOR& operator-=(const D3DXCOLOR& c) { r -= c.r; g -= c.g; b -= c.b; a -= c.a; return *this; }
    D3DXCOLOR& operator*=(FLOAT f) { r *= f; g *= f; b *= f; a *= f; return *this; }
    // Alpha is divided along with the colour channels.
    D3DXCOLOR& operator/=(FLOAT f) { const FLOAT inv = 1.0f / f; r *= inv; g *= inv; b *= inv; a *= inv; return *this; }
    D3DXCOLOR operator+() const { return *this; }
    // Makes the channels negative, alpha included, so positive ones pack to 0. For a photographic
    // negative use D3DXColorNegative.
    D3DXCOLOR operator-() const { return D3DXCOLOR(-r, -g, -b, -a); }
    D3DXCOLOR operator+(const D3DXCOLOR& c) const { return D3DXCOLOR(r + c.r, g + c.g, b + c.b, a + c.a); }
    D3DXCOLOR operator-(const D3DXCOLOR& c) const { return D3DXCOLOR(r - c.r, g - c.g, b - c.b, a - c.a); }
    D3DXCOLOR operator*(FLOAT f) const { return D3DXCOLOR(r * f, g * f, b * f, a * f); }
    D3DXCOLOR operator/(FLOAT f) const { const FLOAT inv = 1.0f / f; return D3DXCOLOR(r * inv, g * inv, b * inv, a * inv); }
    friend D3DXCOLOR operator*(FLOAT f, const D3DXCOLOR& c) { return c * f; }
    bool operator==(const D3DXCOLOR& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
    bool operator!=(const D3DXCOLOR& c) const { return !(*this == c); }
};
typedef D3DXCOLOR* LPD3DXCOLOR;

// Every function returns its output pointer (null where a result does not exist) and allows the
// output to alias an input.

// 2-D vectors
FLOAT WINAPI D3DXVec2Length(const D3DXVECTOR2* v);
// Avoids the square root. To test a distance against a radius, compare with the squared radius.
FLOAT WINAPI D3DXVec2LengthSq(const D3DXVECTOR2* v);
FLOAT WINAPI D3DXVec2Dot(const D3DXVECTOR2* v1, const D3DXVECTOR2* v2);
// Gives v1.x * v2.y - v1.y * v2.x, positive when v2 lies counter-clockwise from v1 with y pointing
// up: (1, 0) and (0, 1) give 1.
FLOAT WINAPI D3DXVec2CCW(const D3DXVECTOR2* v1, const D3DXVECTOR2* v2);
D3DXVECTOR2* WINAPI D3DXVec2Add(D3DXVECTOR2* out, const D3DXVECTOR2* v1, const D3DXVECTOR2* v2);
D3DXVECTOR2* WINAPI D3DXVec2Subtract(D3DXVECTOR2* out, const D3DXVECTOR2* v1, const D3DXVECTOR2* v2);
// Works per component and does not pick the shorter vector: (1, 5) and (3, 2) give (1, 2).
D3DXVECTOR2* WINAPI D3DXVec2Minimize(D3DXVECTOR2* out, const D3DXVECTOR2* v1, const D3DXVECTOR2* v2);
D3DXVECTOR2* WINAPI D3DXVec2Maximize(D3DXVECTOR2* out, const D3DXVECTOR2* v1, const D3DXVECTOR2* v2);
D3DXVECTOR2* WINAPI D3DXVec2Scale(D3DXVECTOR2* out, const D3DXVECTOR2* v, FLOAT s);
// v1 + s * (v2 - v1), so s = 0 gives v1, s = 1 gives v2, and values outside that range
// extrapolate.
D3DXVECTOR2* WINAPI D3DXVec2Lerp(D3DXVECTOR2* out, const D3DXVECTOR2* v1, const D3DXVECTOR2* v2, FLOAT s);
D3DXVECTOR2* WINAPI D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v);
// Takes the input as (x, y, 0, 1) and keeps the resulting w undivided, hence the four-component
// output.
D3DXVECTOR4* WINAPI D3DXVec2Transform(D3DXVECTOR4* out, const D3DXVECTOR2* v, const D3DXMATRIX* m);
D3DXVECTOR2* WINAPI D3DXVec2TransformCoord(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m);
// Takes the input as (x, y, 0, 0), so the translation row has no effect.
D3DXVECTOR2* WINAPI D3DXVec2TransformNormal(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m);

// 3-D vectors. The small ones are inline: per-vertex and per-face loops call them every frame.
inline FLOAT WINAPI D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z); }
inline FLOAT WINAPI D3DXVec3LengthSq(const D3DXVECTOR3* v) { return v->x * v->x + v->y * v->y + v->z * v->z; }
// Positive when the vectors point the same general way, 0 when perpendicular. For unit vectors it
// is the cosine of the angle between them.
inline FLOAT WINAPI D3DXVec3Dot(const D3DXVECTOR3* v1, const D3DXVECTOR3* v2) {
    return v1->x * v2->x + v1->y * v2->y + v1->z * v2->z;
}
// The whole result is built in a temporary before it is stored, which is what lets out be v1 or
// v2; writing component by component would read changed inputs. X cross Y is (0, 0, 1), swapping
// the operands flips the sign, and parallel vectors give zero.
inline D3DXVECTOR3* WINAPI D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2) {
    *out = D3DXVECTOR3(v1->y * v2->z - v1->z * v2->y, v1->z * v2->x - v1->x * v2->z, v1->x * v2->y - v1->y * v2->x);
    return out;
}
D3DXVECTOR3* WINAPI D3DXVec3Add(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2);
D3DXVECTOR3* WINAPI D3DXVec3Subtract(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2);
D3DXVECTOR3* WINAPI D3DXVec3Minimize(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2);
// Together with D3DXVec3Minimize, folding this over a set of points yields the corners of their
// axis-aligned bounding box.
D3DXVECTOR3* WINAPI D3DXVec3Maximize(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2);
D3DXVECTOR3* WINAPI D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, FLOAT s);
D3DXVECTOR3* WINAPI D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2, FLOAT s);
// A zero vector normalises to the zero vector.
inline D3DXVECTOR3* WINAPI D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
    // (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). The test "> 0" is also false for a NaN
    // length, so such input gives the zero vector, as does one so small that its squares underflow
    // to 0.
    const FLOAT length = D3DXVec3Length(v);
    *out = length > 0.0f ? *v / length : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    return out;
}
// The curve starts at v1 for s = 0 and ends at v2 for s = 1, leaving and arriving along the
// tangents t1 and t2.
D3DXVECTOR3* WINAPI D3DXVec3Hermite(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* t1,
                                    const D3DXVECTOR3* v2, const D3DXVECTOR3* t2, FLOAT s);
// The curve runs from v1 at s = 0 to v2 at s = 1. v0 and v3 only shape the tangents, so chained
// segments advance by one point at a time.
D3DXVECTOR3* WINAPI D3DXVec3CatmullRom(D3DXVECTOR3* out, const D3DXVECTOR3* v0, const D3DXVECTOR3* v1,
                                       const D3DXVECTOR3* v2, const D3DXVECTOR3* v3, FLOAT s);
// v1 + f * (v2 - v1) + g * (v3 - v1). The point is within the triangle when f and g are not
// negative and f + g is at most 1.
D3DXVECTOR3* WINAPI D3DXVec3BaryCentric(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2,
                                        const D3DXVECTOR3* v3, FLOAT f, FLOAT g);
// Uses w = 1 for the input and leaves the resulting w undivided, as needed for clip-space
// positions.
D3DXVECTOR4* WINAPI D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// (x, y, z, 1) * m, divided by the resulting w.
D3DXVECTOR3* WINAPI D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// (x, y, z, 0) * m.
D3DXVECTOR3* WINAPI D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// The matrices are passed in the reverse of the order they act: world, then view, then projection,
// then the viewport mapping, which flips y. In an 800 by 600 viewport at the origin, the centre of
// clip space lands at (400, 300).
D3DXVECTOR3* WINAPI D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                                    const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world);
// Reverses D3DXVec3Project: v holds pixel x and y plus a viewport depth. Unprojecting one pixel at
// the near and the far depth gives two points on a picking ray.
D3DXVECTOR3* WINAPI D3DXVec3Unproject(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                                      const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world);

// 4-D vectors
FLOAT WINAPI D3DXVec4Length(const D3DXVECTOR4* v);
FLOAT WINAPI D3DXVec4LengthSq(const D3DXVECTOR4* v);
FLOAT WINAPI D3DXVec4Dot(const D3DXVECTOR4* v1, const D3DXVECTOR4* v2);
D3DXVECTOR4* WINAPI D3DXVec4Add(D3DXVECTOR4* out, const D3DXVECTOR4* v1, const D3DXVECTOR4* v2);
D3DXVECTOR4* WINAPI D3DXVec4Subtract(D3DXVECTOR4* out, const D3DXVECTOR4* v1, const D3DXVECTOR4* v2);
D3DXVECTOR4* WINAPI D3DXVec4Minimize(D3DXVECTOR4* out, const D3DXVECTOR4* v1, const D3DXVECTOR4* v2);
D3DXVECTOR4* WINAPI D3DXVec4Maximize(D3DXVECTOR4* out, const D3DXVECTOR4* v1, const D3DXVECTOR4* v2);
D3DXVECTOR4* WINAPI D3DXVec4Scale(D3DXVECTOR4* out, const D3DXVECTOR4* v, FLOAT s);
D3DXVECTOR4* WINAPI D3DXVec4Lerp(D3DXVECTOR4* out, const D3DXVECTOR4* v1, const D3DXVECTOR4* v2, FLOAT s);
// w counts towards the length, so this is not the perspective divide.
D3DXVECTOR4* WINAPI D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v);
// Uses the vector's own w, so translation is weighted by it.
D3DXVECTOR4* WINAPI D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m);

// Matrices
D3DXMATRIX* WINAPI D3DXMatrixIdentity(D3DXMATRIX* out);
BOOL WINAPI D3DXMatrixIsIdentity(const D3DXMATRIX* m);
// Zero means the matrix has no inverse; a negative value means it mirrors, which reverses triangle
// winding.
FLOAT WINAPI D3DXMatrixDeterminant(const D3DXMATRIX* m);
// m1 * m2: m1's transformation first, then m2's.
D3DXMATRIX* WINAPI D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2);
// Transpose of m1 * m2 in one call, handy for shaders that expect a matrix column in each constant
// register.
D3DXMATRIX* WINAPI D3DXMatrixMultiplyTranspose(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2);
// For a pure rotation the transpose is also the inverse.
D3DXMATRIX* WINAPI D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m);
// General 4x4 inverse; null (output untouched) when the matrix is singular.
D3DXMATRIX* WINAPI D3DXMatrixInverse(D3DXMATRIX* out, FLOAT* determinant, const D3DXMATRIX* m);
D3DXMATRIX* WINAPI D3DXMatrixScaling(D3DXMATRIX* out, FLOAT sx, FLOAT sy, FLOAT sz);
// Moves positions (w = 1) but not directions (w = 0).
D3DXMATRIX* WINAPI D3DXMatrixTranslation(D3DXMATRIX* out, FLOAT x, FLOAT y, FLOAT z);
// A positive quarter turn takes +Y to +Z. About Y it takes +Z to +X, and about Z it takes +X to
// +Y.
D3DXMATRIX* WINAPI D3DXMatrixRotationX(D3DXMATRIX* out, FLOAT angle);
D3DXMATRIX* WINAPI D3DXMatrixRotationY(D3DXMATRIX* out, FLOAT angle);
D3DXMATRIX* WINAPI D3DXMatrixRotationZ(D3DXMATRIX* out, FLOAT angle);
D3DXMATRIX* WINAPI D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, FLOAT angle);
// q must have unit length, otherwise the matrix is not a pure rotation.
D3DXMATRIX* WINAPI D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q);
// Roll about Z, then pitch about X, then yaw about Y.
D3DXMATRIX* WINAPI D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, FLOAT yaw, FLOAT pitch, FLOAT roll);
// Msc^-1 * Msr^-1 * Ms * Msr * Msc * Mrc^-1 * Mr * Mrc * Mt; a null argument stands for identity.
D3DXMATRIX* WINAPI D3DXMatrixTransformation(D3DXMATRIX* out, const D3DXVECTOR3* scalingCenter,
                                            const D3DXQUATERNION* scalingRotation, const D3DXVECTOR3* scaling,
                                            const D3DXVECTOR3* rotationCenter, const D3DXQUATERNION* rotation,
                                            const D3DXVECTOR3* translation);
// Ms * Mrc^-1 * Mr * Mrc * Mt.
D3DXMATRIX* WINAPI D3DXMatrixAffineTransformation(D3DXMATRIX* out, FLOAT scaling, const D3DXVECTOR3* rotationCenter,
                                                  const D3DXQUATERNION* rotation, const D3DXVECTOR3* translation);
// Builds the world-to-view matrix, with the camera at the origin looking along +Z. eye and at must
// differ and up must not be parallel to the view direction, or no axes can be formed.
D3DXMATRIX* WINAPI D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                                      const D3DXVECTOR3* up);
// Here the camera looks along -Z, so pair it with an RH projection.
D3DXMATRIX* WINAPI D3DXMatrixLookAtRH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                                      const D3DXVECTOR3* up);
// w and h are the size of the view volume at the near plane, so changing zn alone also changes the
// field of view.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveLH(D3DXMATRIX* out, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf);
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveRH(D3DXMATRIX* out, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf);
// fovY is the full vertical angle and aspect is width over height. _22 is cot(fovY / 2) and _11 is
// _22 / aspect: 90 degrees with 4/3 gives 1 and 0.75. Depth maps to 0 at zn and 1 at zf, so the
// two must differ and zn must not be 0.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, FLOAT fovY, FLOAT aspect, FLOAT zn, FLOAT zf);
// zn and zf are still positive distances, although visible points have negative view-space z.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovRH(D3DXMATRIX* out, FLOAT fovY, FLOAT aspect, FLOAT zn, FLOAT zf);
// The edges are measured at the near plane. l = -w/2, r = w/2, b = -h/2, t = h/2 gives the same
// matrix as D3DXMatrixPerspectiveLH.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveOffCenterLH(D3DXMATRIX* out, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn,
                                                    FLOAT zf);
// w stays 1, so size does not change with distance and depth is linear: with zn = 1 and zf = 101,
// z = 51 maps to 0.5.
D3DXMATRIX* WINAPI D3DXMatrixOrthoLH(D3DXMATRIX* out, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf);
D3DXMATRIX* WINAPI D3DXMatrixOrthoRH(D3DXMATRIX* out, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf);
// With l = 0, r = width, b = height and t = 0, coordinates run in pixels from the top left with y
// downwards.
D3DXMATRIX* WINAPI D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn, FLOAT zf);
D3DXMATRIX* WINAPI D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* out, FLOAT l, FLOAT r, FLOAT b, FLOAT t, FLOAT zn, FLOAT zf);

// Quaternions
FLOAT WINAPI D3DXQuaternionLength(const D3DXQUATERNION* q);
FLOAT WINAPI D3DXQuaternionLengthSq(const D3DXQUATERNION* q);
// For unit quaternions, a negative value means the two lie on opposite halves of the sphere;
// negating one keeps its rotation and brings them together.
FLOAT WINAPI D3DXQuaternionDot(const D3DXQUATERNION* q1, const D3DXQUATERNION* q2);
D3DXQUATERNION* WINAPI D3DXQuaternionIdentity(D3DXQUATERNION* out);
BOOL WINAPI D3DXQuaternionIsIdentity(const D3DXQUATERNION* q);
// Negates x, y and z and keeps w. It equals the inverse only for unit length, otherwise use
// D3DXQuaternionInverse.
D3DXQUATERNION* WINAPI D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q);
// Expects a unit quaternion, since the angle is 2 * acos(w): w = 0.7071 gives about 1.5708.
void WINAPI D3DXQuaternionToAxisAngle(const D3DXQUATERNION* q, D3DXVECTOR3* axis, FLOAT* angle);
// m should be a pure rotation; remove any scaling first, as it would distort the result.
D3DXQUATERNION* WINAPI D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m);
D3DXQUATERNION* WINAPI D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis, FLOAT angle);
// Same roll, pitch, yaw order as D3DXMatrixRotationYawPitchRoll, so equal angles give the same
// rotation in either form.
D3DXQUATERNION* WINAPI D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, FLOAT yaw, FLOAT pitch, FLOAT roll);
// The rotation q1 followed by q2.
D3DXQUATERNION* WINAPI D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2);
// Rounding makes the length drift over repeated products; normalising restores a pure rotation.
D3DXQUATERNION* WINAPI D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q);
D3DXQUATERNION* WINAPI D3DXQuaternionInverse(D3DXQUATERNION* out, const D3DXQUATERNION* q);
// Turns at constant angular speed from q1 at t = 0 to q2 at t = 1, given unit inputs.
D3DXQUATERNION* WINAPI D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2,
                                           FLOAT t);

// Planes
FLOAT WINAPI D3DXPlaneDot(const D3DXPLANE* p, const D3DXVECTOR4* v);
// Counts the point's w as 1, so d is added. With a unit normal the result is the signed distance:
// plane (0, 1, 0, -2) and point (5, 6, 7) give 4.
FLOAT WINAPI D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v);
// Leaves d out, as suits a direction: 0 means it runs parallel to the plane.
FLOAT WINAPI D3DXPlaneDotNormal(const D3DXPLANE* p, const D3DXVECTOR3* v);
D3DXPLANE* WINAPI D3DXPlaneScale(D3DXPLANE* out, const D3DXPLANE* p, FLOAT s);
// Divides d by the normal's length too, which keeps the plane in place and makes D3DXPlaneDotCoord
// return true distances.
D3DXPLANE* WINAPI D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p);
// Null when the line is parallel to the plane.
D3DXVECTOR3* WINAPI D3DXPlaneIntersectLine(D3DXVECTOR3* out, const D3DXPLANE* p, const D3DXVECTOR3* v1,
                                           const D3DXVECTOR3* v2);
// d is minus the dot product of point and normal: point (0, 2, 0) with normal (0, 1, 0) gives (0,
// 1, 0, -2).
D3DXPLANE* WINAPI D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point, const D3DXVECTOR3* normal);
// The normal follows (v2 - v1) cross (v3 - v1), so swapping two points flips the plane's facing.
// Points on one line define no plane.
D3DXPLANE* WINAPI D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2,
                                      const D3DXVECTOR3* v3);
// (a, b, c, d) * m; m is the inverse transpose of the transformation wanted for the plane.
D3DXPLANE* WINAPI D3DXPlaneTransform(D3DXPLANE* out, const D3DXPLANE* p, const D3DXMATRIX* m);

// Colours
D3DXCOLOR* WINAPI D3DXColorNegative(D3DXCOLOR* out, const D3DXCOLOR* c);
D3DXCOLOR* WINAPI D3DXColorAdd(D3DXCOLOR* out, const D3DXCOLOR* c1, const D3DXCOLOR* c2);
D3DXCOLOR* WINAPI D3DXColorSubtract(D3DXCOLOR* out, const D3DXCOLOR* c1, const D3DXCOLOR* c2);
D3DXCOLOR* WINAPI D3DXColorScale(D3DXCOLOR* out, const D3DXCOLOR* c, FLOAT s);
// Multiplies channel by channel, as when tinting: (1, 0.5, 0, 1) with (0.5, 0.5, 1, 1) gives (0.5,
// 0.25, 0, 1).
D3DXCOLOR* WINAPI D3DXColorModulate(D3DXCOLOR* out, const D3DXCOLOR* c1, const D3DXCOLOR* c2);
// Blends alpha as well as the colour channels, from c1 at s = 0 to c2 at s = 1.
D3DXCOLOR* WINAPI D3DXColorLerp(D3DXCOLOR* out, const D3DXCOLOR* c1, const D3DXCOLOR* c2, FLOAT s);
