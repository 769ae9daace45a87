#pragma once
// A named typed value that passes read when they are applied: render, stage and sampler state
// values, textures, transforms and shader constants. Held by shared pointers: a technique's
// variable table owns them, pass entries share them.
#include <memory>
#include <string>

#include "platform/D3DX9.h"

enum EffectVariableKind : int32_t {
    TVUndefined = 0,
    TVDWORD = 1,
    TVVector = 2,
    TVMatrix = 3,
    TVTexture = 4,
    TVMatrixArray = 5,
    TVVectorArray = 6,
};

class EffectVariable {
public:
    explicit EffectVariable(const std::string& name = std::string(), const std::string& effectName = std::string());

    // Typed assignment: an undefined variable takes the kind of the first value written; later
    // writes of another kind are ignored.
    void SetDWORD(DWORD value);
    void SetVector(const D3DXVECTOR4& value);
    void SetMatrix(const D3DMATRIX& value);
    void SetTexture(IDirect3DBaseTexture9* texture);

    // Arrays are kept by pointer (the caller keeps the memory alive while passes may be
    // applied), clamped to the declared size; they set the kind whatever it was.
    void SetMatrixArray(const D3DMATRIX* matrices, unsigned count);
    void SetFloat4Array(const D3DXVECTOR4* vectors, unsigned count);
    void SetDeclaredArraySize(unsigned size) { m_declaredArraySize = size; }
    unsigned GetDeclaredArraySize() const { return m_declaredArraySize; }

    EffectVariableKind GetKind() const { return m_kind; }
    DWORD GetDWORD() const { return m_dwValue; }
    const D3DXVECTOR4& GetVector() const { return m_vector; }
    const D3DMATRIX& GetMatrix() const { return m_matrix; }
    IDirect3DBaseTexture9* GetTexture() const { return m_pTexture; }
    const D3DMATRIX* GetMatrixArray() const { return m_pMatrixArray; }
    unsigned GetMatrixCount() const { return m_matrixCount; }
    const D3DXVECTOR4* GetFloat4Array() const { return m_pVectorArray; }
    unsigned GetFloat4Count() const { return m_vectorCount; }
    // The first 32-bit word: what Lua reads of the variable through "Variable".
    const void* GetValueData() const { return &m_dwValue; }

    std::string GetName() const { return m_name; }
    const std::string& GetEffectName() const { return m_effectName; }
    void SetEffectName(const std::string& effectName) { m_effectName = effectName; }

    // Logs the value by kind.
    void Dump() const;

private:
    bool Accepts(EffectVariableKind kind);

    DWORD m_dwValue = 0;
    D3DXVECTOR4 m_vector{0.f, 0.f, 0.f, 0.f};
    D3DMATRIX m_matrix;
    IDirect3DBaseTexture9* m_pTexture = nullptr;  // not owned: the material's maps own it
    EffectVariableKind m_kind = TVUndefined;
    std::string m_name;
    std::string m_effectName;  // for messages
    const D3DMATRIX* m_pMatrixArray = nullptr;
    unsigned m_matrixCount = 0;
    const D3DXVECTOR4* m_pVectorArray = nullptr;
    unsigned m_vectorCount = 0;
    unsigned m_declaredArraySize = 0;
};

typedef std::shared_ptr<EffectVariable> EffectVariablePtr;
