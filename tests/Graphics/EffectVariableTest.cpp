/*
 * Checks the rules by which an effect variable takes and reports values. A variable starts without
 * a kind, its first scalar, vector, matrix or texture write settles one, and array writes replace
 * whatever kind was there. The tests write through the setters, read back through getters of
 * several kinds, and compare log text that begins at an offset the fixture remembers.
 */
#include <gtest/gtest.h>

#include "Engine/EffectVariable.h"
#include "EffectTestSupport.h"
#include "Utils/Log.h"
#include "common/TempFolders.h"

namespace pelagor::test {
namespace {

class EffectVariableTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        m_logStart = GetMainLog()->GetText().size();
    }
    std::string NewLog() const { return WithoutTimePrefixes(GetMainLog()->GetText().substr(m_logStart)); }
    // Length of the main log when the test began; NewLog returns what was written after it. A test
    // may move it forward to look at one step alone.
    size_t m_logStart = 0;
};

// Every getter may be called whatever the kind is: one that does not fit the variable gives a
// neutral value instead of failing.
TEST_F(EffectVariableTest, NewVariableReadsZeroIdentityAndNull) {
    const EffectVariable variable("Diffuse", "Bump");
    EXPECT_EQ(variable.GetKind(), TVUndefined);
    EXPECT_EQ(variable.GetDWORD(), 0u);
    const D3DXVECTOR4& v = variable.GetVector();
    EXPECT_EQ(std::vector<float>({v.x, v.y, v.z, v.w}), std::vector<float>(4, 0.f));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(variable.GetMatrix().m[r][c], r == c ? 1.f : 0.f);
    EXPECT_EQ(variable.GetTexture(), nullptr);
    EXPECT_EQ(variable.GetMatrixArray(), nullptr);
    EXPECT_EQ(variable.GetFloat4Count(), 0u);
}

TEST_F(EffectVariableTest, FirstTypedWriteFixesTheKindAndOtherKindsAreIgnored) {
    EffectVariable vector("Colour");
    vector.SetVector(D3DXVECTOR4(1.f, 2.f, 3.f, 4.f));
    vector.SetDWORD(7);
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 2.f, 2.f, 2.f);
    // Had this write been taken, m[0][0] would read 2; it stays at the identity's 1.
    vector.SetMatrix(scale);
    // The address is not a texture. It just has to be non-null, so that a stored pointer would
    // show up in GetTexture.
    vector.SetTexture(reinterpret_cast<IDirect3DBaseTexture9*>(&vector));
    EXPECT_EQ(vector.GetKind(), TVVector);
    EXPECT_EQ(vector.GetVector().z, 3.f);
    EXPECT_EQ(vector.GetDWORD(), 0u);
    EXPECT_EQ(vector.GetMatrix().m[0][0], 1.f);
    EXPECT_EQ(vector.GetTexture(), nullptr);
    EXPECT_EQ(NewLog(), "");  // silently

    EffectVariable dword("Index");
    dword.SetDWORD(3);
    dword.SetDWORD(5);  // the same kind takes the value
    dword.SetVector(D3DXVECTOR4(1.f, 1.f, 1.f, 1.f));
    EXPECT_EQ(dword.GetKind(), TVDWORD);
    EXPECT_EQ(dword.GetDWORD(), 5u);
    EXPECT_EQ(dword.GetVector().x, 0.f);
    // Lua reads the first word of the variable.
    EXPECT_EQ(*static_cast<const int32_t*>(dword.GetValueData()), 5);
}

struct ArrayCase {
    bool matrices;
    unsigned declared;
    unsigned count;
    // The smaller of count and declared: 10 vectors against a declared 8 keep 8, and 3 against 0
    // keep none.
    unsigned kept;
    const char* message;
};

TEST_F(EffectVariableTest, ArraysAreClampedToTheDeclaredSizeWithAMessage) {
    static D3DXMATRIX matrices[10];
    static D3DXVECTOR4 vectors[10];
    const ArrayCase cases[] = {
        {false, 8, 10, 8, "Error: constant float4 vector array too big (10 > 8) [Skin: Palette]\n"},
        {false, 8, 8, 8, ""},
        {false, 0, 3, 0, "Error: constant float4 vector array too big (3 > 0) [Skin: Palette]\n"},
        {true, 2, 3, 2, "Error: constant float4x4 matrix array too big (3 > 2) [Skin: Palette]\n"},
        {true, 4, 0, 0, ""},
    };
    for (const ArrayCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.matrices ? "matrices " : "vectors ") << c.count << " of " << c.declared);
        // Moving the start for each case keeps an earlier case's message out of the comparison.
        m_logStart = GetMainLog()->GetText().size();
        EffectVariable variable("Palette", "Skin");
        variable.SetVector(D3DXVECTOR4(1.f, 1.f, 1.f, 1.f));  // an array setter sets its kind whatever it was
        // This must come before the array setter, which checks its count against the declared size
        // at the time of the call.
        variable.SetDeclaredArraySize(c.declared);
        if (c.matrices) {
            variable.SetMatrixArray(matrices, c.count);
            EXPECT_EQ(variable.GetKind(), TVMatrixArray);
            // The pointer is kept as given and the elements are not copied; clamping changes the
            // count alone. The array therefore has to outlive its use through the variable, as the
            // static ones here do.
            EXPECT_EQ(variable.GetMatrixArray(), matrices);
            EXPECT_EQ(variable.GetMatrixCount(), c.kept);
        } else {
            variable.SetFloat4Array(vectors, c.count);
            EXPECT_EQ(variable.GetKind(), TVVectorArray);
            EXPECT_EQ(variable.GetFloat4Array(), vectors);
            EXPECT_EQ(variable.GetFloat4Count(), c.kept);
        }
        EXPECT_EQ(NewLog(), c.message);
    }
}

TEST_F(EffectVariableTest, CopyTakesEveryFieldAndSharesTheArray) {
    static D3DXVECTOR4 vectors[2] = {{1.f, 2.f, 3.f, 4.f}, {5.f, 6.f, 7.f, 8.f}};
    EffectVariable source("Lights", "Water");
    // A declared size of 4 leaves room for the 2 vectors, so nothing is clamped or logged before
    // the dump.
    source.SetDeclaredArraySize(4);
    source.SetFloat4Array(vectors, 2);
    EffectVariable copy;
    copy = source;
    EXPECT_EQ(copy.GetName(), "Lights");
    EXPECT_EQ(copy.GetEffectName(), "Water");
    EXPECT_EQ(copy.GetKind(), TVVectorArray);
    EXPECT_EQ(copy.GetFloat4Array(), vectors);
    EXPECT_EQ(copy.GetDeclaredArraySize(), 4u);

    // Two elements are written, which shows that the copy took the count along with the pointer.
    // Dump adds no line break between them.
    copy.Dump();
    EXPECT_EQ(NewLog(), "TVVectorArray[0]:(1.000000, 2.000000, 3.000000, 4.000000)"
                        "TVVectorArray[1]:(5.000000, 6.000000, 7.000000, 8.000000)");
}

TEST_F(EffectVariableTest, DumpWritesTheValueByKind) {
    EffectVariable undefined, dword, matrix;
    // The value is printed as a signed number, so all bits set come out as -1.
    dword.SetDWORD(0xFFFFFFFFu);
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, 1.f, 2.f, 3.f);
    matrix.SetMatrix(m);
    // The three dumps follow each other without separators, so the expected text is one run. The
    // translation 1, 2, 3 stands in the last row of the matrix, where Direct3D's row vectors need
    // it.
    undefined.Dump();
    dword.Dump();
    matrix.Dump();
    EXPECT_EQ(NewLog(), "TVUndefined:?;TVDWORD:-1TVMatrix:(1.000000, 0.000000, 0.000000, 0.000000\n"
                        "          0.000000, 1.000000, 0.000000, 0.000000\n"
                        "          0.000000, 0.000000, 1.000000, 0.000000\n"
                        "          1.000000, 2.000000, 3.000000, 1.000000)");
}

}  // namespace
}  // namespace pelagor::test
