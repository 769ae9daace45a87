#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CreaturesTestSupport.h"
#include "Creatures/RandomRotationModifier.h"
#include "Scene/ObjectModifier.h"
#include "Utils/RandomFloat.h"
#include "platform/CRT.h"

namespace {

using namespace pelagor::test;

// Records which object each Apply saw, and that object's world x at that moment.
class RecordingModifier : public ObjectModifier {
public:
    RecordingModifier(std::string tag, std::vector<std::string>* log) : m_tag(std::move(tag)), m_log(log) {}
    void Apply(Object* object) override {
        m_log->push_back(m_tag + ":" + object->GetName() + "@" + std::to_string(int(object->GetWorldMatrix()._41)));
    }

private:
    std::string m_tag;
    std::vector<std::string>* m_log;
};

D3DXMATRIX ExpectedRotation(float ay, float ax, float az) {
    D3DXMATRIX ry, rx, rz, out;
    D3DXMatrixRotationY(&ry, ay);
    D3DXMatrixRotationX(&rx, ax);
    D3DXMatrixRotationZ(&rz, az);
    D3DXMatrixMultiply(&out, &ry, &rx);
    return *D3DXMatrixMultiply(&out, &out, &rz);
}

class ObjectModifierTest : public CreaturesTest {
protected:
    ObjectModifierTest() : root("root"), child("child") {
        root.Link(&child);
        D3DXMATRIX m;
        child.SetMatrix(*D3DXMatrixTranslation(&m, 0, 5, 0));
    }
    Object root, child;
};

TEST_F(ObjectModifierTest, UpdateAppliesInListOrderBeforeTheChildren) {
    std::vector<std::string> log;
    RecordingModifier first("first", &log), second("second", &log), onChild("child", &log);
    root.AddModifier(&first);
    root.AddModifier(&second);
    child.AddModifier(&onChild);
    D3DXMATRIX m;
    child.SetMatrix(*D3DXMatrixTranslation(&m, 7, 0, 0));
    root.Update();
    // The child's modifier sees its world transform already computed from its local one.
    EXPECT_EQ((std::vector<std::string>{"first:root@0", "second:root@0", "child:child@7"}), log);
}

TEST_F(ObjectModifierTest, RotationActsInTheOwnFrameAndNeverAccumulates) {
    CRandomRotationModifier modifier;
    modifier.SetParameters(D3DXVECTOR3(0.5f, 0.5f, 0.5f), 10, 10);
    child.AddModifier(&modifier);
    D3DXMATRIX place;
    D3DXMatrixTranslation(&place, 1, 2, 3);
    root.SetMatrix(place);
    root.SetWorldMatrix(place);
    root.Update();
    const D3DXMATRIX first = child.GetWorldMatrix();
    D3DXMATRIX local, expected;
    D3DXMatrixMultiply(&local, &child.GetMatrix(), &place);
    EXPECT_TRUE(MatrixNear(*D3DXMatrixMultiply(&expected, &modifier.GetRotation(), &local), first));
    EXPECT_FLOAT_EQ(7, first._42);  // the world position stays
    root.Update();  // a second walk in the same frame recomputes the world transform first
    EXPECT_TRUE(MatrixNear(first, child.GetWorldMatrix()));
}

TEST_F(ObjectModifierTest, DrawsHoldTimeThenYThenXThenZ) {
    CRandomRotationModifier modifier;
    const D3DXVECTOR3 limits(0.1f, 0.2f, 0.3f);
    modifier.SetParameters(limits, 2, 1);  // bounds in either order
    pelagor_srand(1234);
    const float hold = RandomFloat(2, 1);
    const float ay = RandomFloat(-limits.y, limits.y), ax = RandomFloat(-limits.x, limits.x),
                az = RandomFloat(-limits.z, limits.z);
    pelagor_srand(1234);
    modifier.Apply(&child);
    EXPECT_FLOAT_EQ(hold, modifier.GetNextChange());
    EXPECT_TRUE(MatrixNear(ExpectedRotation(ay, ax, az), modifier.GetRotation()));
}

TEST_F(ObjectModifierTest, RotationIsHeldForItsTime) {
    CRandomRotationModifier modifier;
    modifier.SetParameters(D3DXVECTOR3(1, 1, 1), 1, 1);
    modifier.Apply(&child);
    const D3DXMATRIX held = modifier.GetRotation();
    pelagor_srand(77);
    const int firstOf77 = pelagor_rand();
    pelagor_srand(77);
    AdvanceSeconds(0.5);
    modifier.Apply(&child);  // within the hold time: no draws
    modifier.Apply(&child);  // a paused clock likewise
    EXPECT_TRUE(MatrixNear(held, modifier.GetRotation(), 0));
    EXPECT_EQ(firstOf77, pelagor_rand());
    AdvanceSeconds(0.6);
    modifier.Apply(&child);
    EXPECT_FALSE(MatrixNear(held, modifier.GetRotation()));

    CRandomRotationModifier everyTime;
    everyTime.SetParameters(D3DXVECTOR3(1, 1, 1), 0, 0);
    everyTime.Apply(&child);
    const D3DXMATRIX a = everyTime.GetRotation();
    everyTime.Apply(&child);  // hold time 0: a new rotation at every Apply, even with no time passed
    EXPECT_FALSE(MatrixNear(a, everyTime.GetRotation()));
}

// The angle limits used to be left undefined until SetParameters; they start at 0 now, so an
// unparameterised modifier turns nothing.
TEST_F(ObjectModifierTest, LimitsStartAtZeroAndStaticObjectsAreReleased) {
    CRandomRotationModifier modifier;
    EXPECT_EQ("Undefined", modifier.GetName());
    D3DXMATRIX stored;
    D3DXMatrixTranslation(&stored, 4, 0, 0);
    root.SetWorldMatrix(stored);
    root.SetStatic(true);
    child.SetStatic(true);
    modifier.Apply(&root);
    EXPECT_TRUE(MatrixNear(Identity(), modifier.GetRotation(), 0));
    EXPECT_TRUE(MatrixNear(stored, root.GetWorldMatrix(), 0));  // acted on the stored transform
    EXPECT_FALSE(root.IsStatic());
    EXPECT_FALSE(child.IsStatic());
}

}  // namespace
