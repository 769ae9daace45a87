#pragma once
// D3DX 9 shader toolchain: buffers, the shader assembler, the HLSL compiler and constant tables.
// Needs no device: functions that take one arrive with the device's header.
#include "platform/d3dx9/ShaderTokens.h"
#include "platform/win32/Com.h"
#include "platform/win32/Types.h"

// Compile and assemble flags.
#define D3DXSHADER_DEBUG (1 << 0)
#define D3DXSHADER_SKIPVALIDATION (1 << 1)
#define D3DXSHADER_SKIPOPTIMIZATION (1 << 2)
#define D3DXSHADER_PACKMATRIX_ROWMAJOR (1 << 3)
#define D3DXSHADER_PACKMATRIX_COLUMNMAJOR (1 << 4)
#define D3DXSHADER_PARTIALPRECISION (1 << 5)
#define D3DXSHADER_FORCE_VS_SOFTWARE_NOOPT (1 << 6)
#define D3DXSHADER_FORCE_PS_SOFTWARE_NOOPT (1 << 7)
#define D3DXSHADER_NO_PRESHADER (1 << 8)
#define D3DXSHADER_AVOID_FLOW_CONTROL (1 << 9)
#define D3DXSHADER_PREFER_FLOW_CONTROL (1 << 10)
#define D3DXSHADER_ENABLE_BACKWARDS_COMPATIBILITY (1 << 12)
#define D3DXSHADER_IEEE_STRICTNESS (1 << 13)
#define D3DXSHADER_OPTIMIZATION_LEVEL0 (1 << 14)
#define D3DXSHADER_OPTIMIZATION_LEVEL1 0
#define D3DXSHADER_OPTIMIZATION_LEVEL2 ((1 << 14) | (1 << 15))
#define D3DXSHADER_OPTIMIZATION_LEVEL3 (1 << 15)
#define D3DXSHADER_USE_LEGACY_D3DX9_31_DLL (1 << 16)

typedef LPCSTR D3DXHANDLE;
typedef D3DXHANDLE* LPD3DXHANDLE;

typedef struct _D3DXMACRO {
    LPCSTR Name;
    LPCSTR Definition;
} D3DXMACRO, *LPD3DXMACRO;

typedef enum _D3DXINCLUDE_TYPE { D3DXINC_LOCAL = 0, D3DXINC_SYSTEM = 1 } D3DXINCLUDE_TYPE;

// Supplies #include files; not reference counted.
struct ID3DXInclude {
    STDMETHOD(Open)(D3DXINCLUDE_TYPE includeType, LPCSTR fileName, LPCVOID parentData, LPCVOID* data,
                    UINT* bytes) PURE;
    STDMETHOD(Close)(LPCVOID data) PURE;

protected:
    ~ID3DXInclude() = default;
};
typedef ID3DXInclude* LPD3DXINCLUDE;

extern const IID IID_ID3DXBuffer;
extern const IID IID_ID3DXConstantTable;

struct ID3DXBuffer : IUnknown {
    STDMETHOD_(LPVOID, GetBufferPointer)(THIS) PURE;
    STDMETHOD_(DWORD, GetBufferSize)(THIS) PURE;
};
typedef ID3DXBuffer* LPD3DXBUFFER;

// Zero-filled buffer of the given size.
HRESULT WINAPI D3DXCreateBuffer(DWORD numBytes, LPD3DXBUFFER* buffer);

typedef enum _D3DXREGISTER_SET {
    D3DXRS_BOOL = 0,
    D3DXRS_INT4 = 1,
    D3DXRS_FLOAT4 = 2,
    D3DXRS_SAMPLER = 3,
    D3DXRS_FORCE_DWORD = 0x7fffffff
} D3DXREGISTER_SET;

typedef enum _D3DXPARAMETER_CLASS {
    D3DXPC_SCALAR = 0,
    D3DXPC_VECTOR = 1,
    D3DXPC_MATRIX_ROWS = 2,
    D3DXPC_MATRIX_COLUMNS = 3,
    D3DXPC_OBJECT = 4,
    D3DXPC_STRUCT = 5,
    D3DXPC_FORCE_DWORD = 0x7fffffff
} D3DXPARAMETER_CLASS;

typedef enum _D3DXPARAMETER_TYPE {
    D3DXPT_VOID = 0,
    D3DXPT_BOOL = 1,
    D3DXPT_INT = 2,
    D3DXPT_FLOAT = 3,
    D3DXPT_STRING = 4,
    D3DXPT_TEXTURE = 5,
    D3DXPT_TEXTURE1D = 6,
    D3DXPT_TEXTURE2D = 7,
    D3DXPT_TEXTURE3D = 8,
    D3DXPT_TEXTURECUBE = 9,
    D3DXPT_SAMPLER = 10,
    D3DXPT_SAMPLER1D = 11,
    D3DXPT_SAMPLER2D = 12,
    D3DXPT_SAMPLER3D = 13,
    D3DXPT_SAMPLERCUBE = 14,
    D3DXPT_PIXELSHADER = 15,
    D3DXPT_VERTEXSHADER = 16,
    D3DXPT_PIXELFRAGMENT = 17,
    D3DXPT_VERTEXFRAGMENT = 18,
    D3DXPT_UNSUPPORTED = 19,
    D3DXPT_FORCE_DWORD = 0x7fffffff
} D3DXPARAMETER_TYPE;

typedef struct _D3DXCONSTANTTABLE_DESC {
    LPCSTR Creator;
    DWORD Version;
    UINT Constants;
} D3DXCONSTANTTABLE_DESC, *LPD3DXCONSTANTTABLE_DESC;

typedef struct _D3DXCONSTANT_DESC {
    LPCSTR Name;
    D3DXREGISTER_SET RegisterSet;
    UINT RegisterIndex;
    UINT RegisterCount;
    D3DXPARAMETER_CLASS Class;
    D3DXPARAMETER_TYPE Type;
    UINT Rows;
    UINT Columns;
    UINT Elements;
    UINT StructMembers;
    UINT Bytes;
    LPCVOID DefaultValue;
} D3DXCONSTANT_DESC, *LPD3DXCONSTANT_DESC;

// The constants of a compiled shader. Handles are the table's own, or a constant's name.
// Setting values needs a device and comes with the device's header.
struct ID3DXConstantTable : ID3DXBuffer {
    STDMETHOD(GetDesc)(D3DXCONSTANTTABLE_DESC* desc) PURE;
    STDMETHOD(GetConstantDesc)(D3DXHANDLE constant, D3DXCONSTANT_DESC* desc, UINT* count) PURE;
    STDMETHOD_(UINT, GetSamplerIndex)(D3DXHANDLE constant) PURE;
    // parent must be null: constants have no members here.
    STDMETHOD_(D3DXHANDLE, GetConstant)(D3DXHANDLE parent, UINT index) PURE;
    STDMETHOD_(D3DXHANDLE, GetConstantByName)(D3DXHANDLE parent, LPCSTR name) PURE;
    STDMETHOD_(D3DXHANDLE, GetConstantElement)(D3DXHANDLE constant, UINT index) PURE;
};
typedef ID3DXConstantTable* LPD3DXCONSTANTTABLE;

// Shader assembly (vs_1_1 .. vs_3_0, ps_1_1 .. ps_3_0) to Direct3D 9 shader tokens. Errors come
// back as lines "name(line,column): error X####: message" (name "memory" for text) and the
// result is D3DXERR_INVALIDDATA.
HRESULT WINAPI D3DXAssembleShader(LPCSTR srcData, UINT srcDataLen, const D3DXMACRO* defines,
                                  LPD3DXINCLUDE include, DWORD flags, LPD3DXBUFFER* shader,
                                  LPD3DXBUFFER* errorMsgs);
HRESULT WINAPI D3DXAssembleShaderFromFileA(LPCSTR srcFile, const D3DXMACRO* defines,
                                           LPD3DXINCLUDE include, DWORD flags, LPD3DXBUFFER* shader,
                                           LPD3DXBUFFER* errorMsgs);
HRESULT WINAPI D3DXAssembleShaderFromResourceA(HMODULE srcModule, LPCSTR srcResource,
                                               const D3DXMACRO* defines, LPD3DXINCLUDE include,
                                               DWORD flags, LPD3DXBUFFER* shader,
                                               LPD3DXBUFFER* errorMsgs);

// HLSL (profiles vs_1_1 .. vs_3_0, ps_2_0 .. ps_3_0) into a shader blob of our own: header
// token, version token, SPIR-V and the constant table (see platform/d3dx9/ShaderTokens.h).
HRESULT WINAPI D3DXCompileShader(LPCSTR srcData, UINT srcDataLen, const D3DXMACRO* defines,
                                 LPD3DXINCLUDE include, LPCSTR functionName, LPCSTR profile,
                                 DWORD flags, LPD3DXBUFFER* shader, LPD3DXBUFFER* errorMsgs,
                                 LPD3DXCONSTANTTABLE* constantTable);

// The constant table of a compiled HLSL blob; D3DXERR_INVALIDDATA for assembled tokens.
HRESULT WINAPI D3DXGetShaderConstantTable(const DWORD* function, LPD3DXCONSTANTTABLE* constantTable);

// Version token of assembled tokens or of a compiled blob; 0 for anything else.
DWORD WINAPI D3DXGetShaderVersion(const DWORD* function);
// Size in bytes (end token included, or the whole blob); 0 for anything else.
UINT WINAPI D3DXGetShaderSize(const DWORD* function);
