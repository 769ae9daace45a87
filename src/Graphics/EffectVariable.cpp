/*
 * Holds one effect variable whose kind is undefined until a first value arrives. The DWORD,
 * vector, matrix and texture setters go through Accepts and drop a value of another kind, while
 * the two array setters skip that check and switch the variable to their kind. Arrays are held as
 * pointers to the caller's data, which must stay alive as long as the variable may read it.
 */
#include "Engine/EffectVariable.h"

#include <algorithm>

#include "Utils/Log.h"

EffectVariable::EffectVariable(const std::string& name, const std::string& effectName)
    : m_name(name), m_effectName(effectName) {
    // Starts as the identity matrix, so a matrix read before any SetMatrix transforms nothing.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) m_matrix.m[row][column] = row == column ? 1.f : 0.f;
}

// The first kind asked for becomes the variable's kind. After SetDWORD(5) on an undefined
// variable, SetVector is ignored without a message and the 5 stays.
bool EffectVariable::Accepts(EffectVariableKind kind) {
    if (m_kind == TVUndefined) m_kind = kind;
    return m_kind == kind;
}

void EffectVariable::SetDWORD(DWORD value) {
    if (Accepts(TVDWORD)) m_dwValue = value;
}

void EffectVariable::SetVector(const D3DXVECTOR4& value) {
    if (Accepts(TVVector)) m_vector = value;
}

void EffectVariable::SetMatrix(const D3DMATRIX& value) {
    if (Accepts(TVMatrix)) m_matrix = value;
}

void EffectVariable::SetTexture(IDirect3DBaseTexture9* texture) {
    if (Accepts(TVTexture)) m_pTexture = texture;
}

// An array longer than declared is logged and cut, not refused: with a declared size of 8, a count
// of 10 stores 8. The matrices themselves are not copied.
void EffectVariable::SetMatrixArray(const D3DMATRIX* matrices, unsigned count) {
    if (count > m_declaredArraySize)
        LogMessage(GetMainLog(), "Error: constant float4x4 matrix array too big (%u > %u) [%s: %s]\n", count,
                   m_declaredArraySize, m_effectName.c_str(), m_name.c_str());
    m_pMatrixArray = matrices;
    m_kind = TVMatrixArray;
    m_matrixCount = std::min(count, m_declaredArraySize);
}

// Follows the same rules as SetMatrixArray, with the count in vectors.
void EffectVariable::SetFloat4Array(const D3DXVECTOR4* vectors, unsigned count) {
    if (count > m_declaredArraySize)
        LogMessage(GetMainLog(), "Error: constant float4 vector array too big (%u > %u) [%s: %s]\n", count,
                   m_declaredArraySize, m_effectName.c_str(), m_name.c_str());
    m_pVectorArray = vectors;
    m_kind = TVVectorArray;
    m_vectorCount = std::min(count, m_declaredArraySize);
}

void EffectVariable::Dump() const {
    switch (m_kind) {
    case TVUndefined:
        LogMessage(GetMainLog(), "TVUndefined:?;");
        break;
    case TVDWORD:
        LogMessage(GetMainLog(), "TVDWORD:%i", int(m_dwValue));
        break;
    case TVVector:
        LogMessage(GetMainLog(), "TVVector:(%f, %f, %f, %f)", m_vector.x, m_vector.y, m_vector.z, m_vector.w);
        break;
    case TVMatrix: {
        const D3DMATRIX& m = m_matrix;
        LogMessage(GetMainLog(), "TVMatrix:(%f, %f, %f, %f\n", m._11, m._12, m._13, m._14);
        LogMessage(GetMainLog(), "          %f, %f, %f, %f\n", m._21, m._22, m._23, m._24);
        LogMessage(GetMainLog(), "          %f, %f, %f, %f\n", m._31, m._32, m._33, m._34);
        LogMessage(GetMainLog(), "          %f, %f, %f, %f)", m._41, m._42, m._43, m._44);
        break;
    }
    case TVTexture:
        LogMessage(GetMainLog(), "TVTexture:(-----)");
        break;
    case TVVectorArray:
        // The pointer test makes a null array print nothing, whatever its count.
        for (unsigned i = 0; m_pVectorArray && i < m_vectorCount; ++i) {
            const D3DXVECTOR4& v = m_pVectorArray[i];
            LogMessage(GetMainLog(), "TVVectorArray[%i]:(%f, %f, %f, %f)", int(i), v.x, v.y, v.z, v.w);
        }
        break;
    case TVMatrixArray:
        for (unsigned i = 0; m_pMatrixArray && i < m_matrixCount; ++i) {
            const D3DMATRIX& m = m_pMatrixArray[i];
            LogMessage(GetMainLog(), "TVMatrixArray[%i]:(%f, %f, %f, %f\n", int(i), m._11, m._12, m._13, m._14);
            LogMessage(GetMainLog(), "                  %f, %f, %f, %f\n", m._21, m._22, m._23, m._24);
            LogMessage(GetMainLog(), "                  %f, %f, %f, %f\n", m._31, m._32, m._33, m._34);
            LogMessage(GetMainLog(), "                  %f, %f, %f, %f)", m._41, m._42, m._43, m._44);
        }
        break;
    default:
        LogMessage(GetMainLog(), "Error in %s, line %u\n", __FILE__, unsigned(__LINE__));
        break;
    }
}
