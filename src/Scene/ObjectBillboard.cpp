// Billboard orientation of Object: the world matrix turned towards the scene's current camera.
#include "Scene/Object.h"
#include "Utils/ProcessWide.h"

namespace {

struct BillboardCameraSlot {
    const BillboardCamera* camera = nullptr;
};

D3DXMATRIX Rows(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
    return D3DXMATRIX(a.x, a.y, a.z, 0, b.x, b.y, b.z, 0, c.x, c.y, c.z, 0, 0, 0, 0, 1);
}

// False for a vector of no length: the billboard then keeps its orientation.
bool Normalize(D3DXVECTOR3* v) {
    const float length = D3DXVec3Length(v);
    if (!(length > 0)) return false;
    *v /= length;
    return true;
}

D3DXVECTOR3 Translation(const D3DXMATRIX& m) { return D3DXVECTOR3(m._41, m._42, m._43); }

float ColumnLength(const D3DXMATRIX& m, int column) {
    const D3DXVECTOR3 v(m.m[0][column], m.m[1][column], m.m[2][column]);
    return D3DXVec3Length(&v);
}

// "bb3": roll about the local z axis so that local -y follows the camera's up direction.
void FollowCameraRoll(D3DXMATRIX* world, const BillboardCamera& camera) {
    const D3DXVECTOR3 cameraPosition = Translation(camera.world);
    const float reach = D3DXVec3Length(&cameraPosition);
    const D3DXVECTOR3 up(camera.view._12, camera.view._22, camera.view._32);
    const D3DXVECTOR3 above = cameraPosition + reach * up;
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, world)) return;
    D3DXVECTOR3 c, p;
    D3DXVec3TransformCoord(&c, &cameraPosition, &inverse);
    D3DXVec3TransformCoord(&p, &above, &inverse);
    D3DXVECTOR3 u = p - c;
    if (!Normalize(&u)) return;
    D3DXVECTOR3 a(-u.y, u.x, 0);
    if (!Normalize(&a)) return;
    D3DXVECTOR3 b(-a.y, a.x, 0);
    Normalize(&b);
    const D3DXMATRIX r = Rows(a, b, D3DXVECTOR3(0, 0, 1));
    *world = r * *world;
}

// "bb2_": local +y at the camera, local +z along the camera's up; position and scale kept.
void FaceCamera(D3DXMATRIX* world, const BillboardCamera& camera) {
    D3DXVECTOR3 d = Translation(camera.world) - Translation(*world);
    if (!Normalize(&d)) return;
    D3DXVECTOR3 f, v;
    D3DXVec3Cross(&f, &d, &camera.up);
    if (!Normalize(&f)) return;
    D3DXVec3Cross(&v, &f, &d);
    Normalize(&v);
    D3DXMATRIX scale, translation;
    D3DXMatrixScaling(&scale, ColumnLength(*world, 0), ColumnLength(*world, 1), ColumnLength(*world, 2));
    D3DXMatrixTranslation(&translation, world->_41, world->_42, world->_43);
    *world = Rows(f, d, v) * scale * translation;
}

// "bb_": turn about the local z axis until local +y points at the camera.
void TurnAboutZ(D3DXMATRIX* world, const BillboardCamera& camera) {
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, world)) return;
    const D3DXMATRIX inObject = camera.world * inverse;
    D3DXVECTOR3 e(inObject._41, inObject._42, 0);
    if (!Normalize(&e)) return;
    const D3DXVECTOR3 f(e.y, -e.x, 0);
    *world = Rows(f, e, D3DXVECTOR3(0, 0, 1)) * *world;
}

}  // namespace

void SetBillboardCamera(const BillboardCamera* camera) { ProcessWide<BillboardCameraSlot>::Get().camera = camera; }

const BillboardCamera* GetBillboardCamera() { return ProcessWide<BillboardCameraSlot>::Get().camera; }

void Object::ApplyBillboard() {
    const BillboardCamera* camera = GetBillboardCamera();
    if (!camera) return;
    if (m_bBillboardCameraRoll)
        FollowCameraRoll(&m_matWorld, *camera);
    else if (!m_bBillboardZAxis)
        FaceCamera(&m_matWorld, *camera);
    else
        TurnAboutZ(&m_matWorld, *camera);
}
