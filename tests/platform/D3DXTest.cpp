/*
 * Checks the D3DX math functions against hand-computed values and against each other, then checks
 * how texture creation adapts a request to the device's caps. Matrices follow the row-vector
 * convention, so a product reads left to right in the order the transforms apply. Functions that
 * build a combined transform are compared with the product of its single steps, which pins the
 * order as well as the values. The texture test alters Direct3D state shared through the testing
 * interface, so it resets that state at both ends.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "common/TempFolders.h"
#include "platform/D3DX9.h"
#include "platform/Testing.h"

namespace {

// Element i is row i / 4, column i % 4, so "element 14" in a failure means m[3][2], also called
// _43. EXPECT rather than ASSERT lets one run show each differing element.
void ExpectNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float tolerance = 1e-5f) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i / 4][i % 4], b.m[i / 4][i % 4], tolerance) << "element " << i;
}

}  // namespace

TEST(D3DXMath, PerspectiveAndLookAtAreLeftHandedRowVector) {
    D3DXMATRIX p;
    D3DXMatrixPerspectiveFovLH(&p, D3DX_PI / 2, 2.0f, 1.0f, 101.0f);
    // The height scale is cot(45 degrees) = 1 and the width scale is that over the aspect, 0.5.
    // Depth uses 101 / (101 - 1) = 1.01 and -1 * 1.01 = -1.01.
    ExpectNear(p, D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0));
    // A point on the near plane maps to z 0, one on the far plane to z 1.
    D3DXVECTOR3 nearPoint(0, 0, 1), farPoint(0, 0, 101), out;
    // TransformCoord divides by w, which here is the view depth: z = 1 gives (1.01 - 1.01) / 1 =
    // 0, and z = 101 gives (102.01 - 1.01) / 101 = 1.
    D3DXVec3TransformCoord(&out, &nearPoint, &p);
    EXPECT_NEAR(out.z, 0.f, 1e-6f);
    D3DXVec3TransformCoord(&out, &farPoint, &p);
    EXPECT_NEAR(out.z, 1.f, 1e-6f);

    D3DXMATRIX view;
    const D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXVECTOR3 origin(0, 0, 0);
    // The eye sits 5 behind the origin and looks along +Z, so the origin lies at depth +5. A
    // right-handed view would give -5.
    D3DXVec3TransformCoord(&out, &origin, &view);
    EXPECT_NEAR(out.z, 5.f, 1e-6f);
    D3DXVECTOR3 right(1, 0, 0);
    D3DXVec3TransformNormal(&out, &right, &view);
    EXPECT_NEAR(out.x, 1.f, 1e-6f);
}

TEST(D3DXMath, RotationsScalesTranslationsAndTheirComposition) {
    D3DXMATRIX rx;
    D3DXMatrixRotationX(&rx, D3DX_PI / 2);
    D3DXVECTOR3 y(0, 1, 0), out;
    D3DXVec3TransformNormal(&out, &y, &rx);
    EXPECT_NEAR(out.z, 1.f, 1e-6f);  // +Y turns to +Z

    const D3DXVECTOR3 scaling(2, 3, 4), centre(1, 0, 0), move(5, 6, 7);
    D3DXQUATERNION q;
    const D3DXVECTOR3 axis(0, 1, 0);
    D3DXQuaternionRotationAxis(&q, &axis, 0.7f);
    D3DXMATRIX m, s, r, t, c, cInverse;
    // The centre is passed for the rotation only. The null scaling centre and scaling rotation
    // leave the scaling about the origin and along the axes.
    D3DXMatrixTransformation(&m, nullptr, nullptr, &scaling, &centre, &q, &move);
    D3DXMatrixScaling(&s, 2, 3, 4);
    D3DXMatrixRotationAxis(&r, &axis, 0.7f);
    D3DXMatrixTranslation(&t, 5, 6, 7);
    D3DXMatrixTranslation(&c, 1, 0, 0);
    D3DXMatrixTranslation(&cInverse, -1, 0, 0);
    // Scale, shift the centre to the origin, turn, shift back, move. For example (0.5, 0, 0)
    // scales onto the centre (1, 0, 0), the turn leaves it there, and the move takes it to (6, 6,
    // 7).
    ExpectNear(m, s * cInverse * r * c * t);

    D3DXMATRIX fromQuaternion, ypr, composed, ry, rz;
    D3DXMatrixRotationQuaternion(&fromQuaternion, &q);
    ExpectNear(fromQuaternion, r);
    D3DXMatrixRotationYawPitchRoll(&ypr, 0.3f, 0.2f, 0.1f);
    D3DXMatrixRotationZ(&rz, 0.1f);
    D3DXMatrixRotationX(&rx, 0.2f);
    D3DXMatrixRotationY(&ry, 0.3f);
    // The arguments come as yaw, pitch, roll, but the roll about Z applies first, then the pitch
    // about X, then the yaw about Y.
    ExpectNear(ypr, rz * rx * ry);
    D3DXQUATERNION qypr, back;
    D3DXQuaternionRotationYawPitchRoll(&qypr, 0.3f, 0.2f, 0.1f);
    D3DXMatrixRotationQuaternion(&composed, &qypr);
    ExpectNear(composed, ypr);
    D3DXQuaternionRotationMatrix(&back, &ypr);
    // A quaternion and its negative are the same rotation, so the dot product may be 1 or -1 and
    // its sign must not count.
    EXPECT_NEAR(std::fabs(D3DXQuaternionDot(&back, &qypr)), 1.f, 1e-5f);
}

TEST(D3DXMath, InverseTransposeAndPlanes) {
    D3DXMATRIX m, inverse, product, identity;
    D3DXMatrixPerspectiveFovLH(&m, 1.0f, 1.5f, 0.5f, 100.f);
    float det = 0;
    ASSERT_NE(D3DXMatrixInverse(&inverse, &det, &m), nullptr);
    EXPECT_NE(det, 0.f);
    D3DXMatrixMultiply(&product, &m, &inverse);
    ExpectNear(product, *D3DXMatrixIdentity(&identity), 1e-4f);
    // The second row is twice the first, so the determinant is 0 and no inverse exists. The
    // determinant pointer may be null.
    D3DXMATRIX singular(1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1);
    EXPECT_EQ(D3DXMatrixInverse(&inverse, nullptr, &singular), nullptr);
    D3DXMatrixTranspose(&m, &m);  // in place
    // The transpose moves _43 to _34: -0.5 * 100 / (100 - 0.5) = -50 / 99.5.
    EXPECT_FLOAT_EQ(m._34, -50.f / 99.5f);

    // A plane moved by a translation: transform with the inverse transpose.
    const D3DXPLANE ground(0, 1, 0, 0);
    D3DXMATRIX lift, liftIT;
    D3DXMatrixTranslation(&lift, 0, 2, 0);
    D3DXMatrixInverse(&liftIT, nullptr, &lift);
    D3DXMatrixTranspose(&liftIT, &liftIT);
    D3DXPLANE moved;
    // The plane y = 0 becomes (0, 1, 0, -2), that is y = 2, and the point with y = 2 gives 2 - 2 =
    // 0.
    D3DXPlaneTransform(&moved, &ground, &liftIT);
    const D3DXVECTOR3 onIt(3, 2, -1);
    EXPECT_NEAR(D3DXPlaneDotCoord(&moved, &onIt), 0.f, 1e-6f);
    D3DXPLANE fromPoints;
    const D3DXVECTOR3 a(0, 1, 0), b(0, 1, 1), c(1, 1, 0);
    // The normal is (b - a) x (c - a) = (0, 0, 1) x (1, 0, 0) = (0, 1, 0). Swapping b and c would
    // turn it round.
    D3DXPlaneFromPoints(&fromPoints, &a, &b, &c);
    EXPECT_EQ(fromPoints, D3DXPLANE(0, 1, 0, -1));
}

TEST(D3DXMath, VectorsColoursAndVertexSizes) {
    D3DXVECTOR3 zero(0, 0, 0), n;
    // A vector of length zero has no direction and comes back as zero instead of being divided by
    // its length.
    D3DXVec3Normalize(&n, &zero);
    EXPECT_EQ(n, zero);
    const D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0);
    D3DXVECTOR3 z;
    EXPECT_EQ(*D3DXVec3Cross(&z, &x, &y), D3DXVECTOR3(0, 0, 1));
    D3DXVECTOR3 mid;
    const D3DXVECTOR3 p0(0, 0, 0), p1(1, 0, 0), p2(2, 0, 0), p3(3, 0, 0);
    D3DXVec3CatmullRom(&mid, &p0, &p1, &p2, &p3, 0.5f);
    EXPECT_NEAR(mid.x, 1.5f, 1e-6f);

    // Channels are clamped to 0..1 and rounded: red 1.5 gives FF, green 0.5 gives 80, blue -1
    // gives 00, with alpha in the top byte.
    EXPECT_EQ(DWORD(D3DXCOLOR(1.5f, 0.5f, -1.f, 1.f)), 0xFFFF8000u);
    EXPECT_EQ(DWORD(D3DXCOLOR(0x80402010u)), 0x80402010u);

    struct Case {
        DWORD fvf;
        UINT size;
    };
    // Sizes are sums of the parts. The third is 12 position + 12 normal + 8 for the default
    // two-float set + 16 for the four-float set = 48. In the fourth the last beta is four packed
    // bytes, as large as the float it replaces: 12 + 16 + 12 + 8 = 48.
    for (const Case& c : {Case{D3DFVF_XYZ, 12}, Case{D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, 28},
                          Case{D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE4(1), 48},
                          Case{D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1, 48},
                          Case{D3DFVF_XYZ | D3DFVF_SPECULAR | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE1(0), 20}})
        EXPECT_EQ(D3DXGetFVFVertexSize(c.fvf), c.size) << std::hex << c.fvf;
}

class D3DXTextureTest : public pelagor::test::PelagorTest {};

TEST_F(D3DXTextureTest, CreateTextureFitsTheRequestToTheCaps) {
    platform::testing::ResetDirect3D();
    platform::testing::SetTextureCaps(platform::testing::GetCaps().TextureCaps | D3DPTEXTURECAPS_POW2);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p{};
    p.Windowed = TRUE;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device), D3D_OK);
    IDirect3DTexture9* texture = nullptr;
    // With the power-of-two cap, 300x200 grows to 512x256. Zero levels asks for the full chain,
    // 512 down to 1, which is 10, and the unknown format becomes A8R8G8B8.
    ASSERT_EQ(D3DXCreateTexture(device, 300, 200, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &texture), D3D_OK);
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 512u);
    EXPECT_EQ(desc.Height, 256u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(texture->GetLevelCount(), 10u);
    texture->Release();
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(D3DXCreateCubeTexture(device, 64, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
    EXPECT_EQ(cube->GetLevelCount(), 1u);
    cube->Release();
    device->Release();
    d3d->Release();
    platform::testing::ResetDirect3D();
}
