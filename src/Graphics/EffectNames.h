#pragma once
// The names an effect file may use for states, values, transforms, constant types and
// vertex declarations, and the grammar of its Value attributes. Every table is plain data;
// names are matched whole, after the text was upper-cased.
#include <cstddef>
#include <string>

#include "platform/d3dx9/EffectStates.h"
#include "platform/win32/Types.h"

// The Direct3D state names live in the platform, shared with its .fx reader.
using platform::CEffectNameTable;
using platform::EffectName;
using platform::EffectStateInfo;
using platform::EffectValueKind;

// ASCII upper case: state and value names are looked up in this form.
std::string UpperCase(const std::string& text);

// State names: false when the name is not in the table. The lists give every name for messages.
bool LookupTextureStageState(const std::string& text, DWORD& state);
bool LookupSamplerState(const std::string& text, DWORD& state);
bool LookupRenderState(const std::string& text, DWORD& state);
bool LookupTransform(const std::string& text, DWORD& transform);
const std::string& TextureStageStateNames();
const std::string& SamplerStateNames();
const std::string& RenderStateNames();
const std::string& TransformNames();
// The 69 render states the files may set, for tests and tools.
size_t GetRenderStateCount();

// Literal values by the state number. On failure `expected` is the message's expected text.
bool ParseTextureStageValue(DWORD state, const std::string& text, DWORD& value, std::string& expected);
bool ParseSamplerValue(DWORD state, const std::string& text, DWORD& value, std::string& expected);
bool ParseRenderStateValue(DWORD state, const std::string& text, DWORD& value, std::string& expected);

// "Variable:" in any case, then the name with its case kept (possibly empty).
bool ParseVariableReference(const char* text, std::string& name);
// The C "%i" reading (trailing text ignored), else "0x" followed by hexadecimal digits.
bool ParseIntegerLiteral(const std::string& text, DWORD& value);
// The C "%f" reading; the value is the bit pattern of the single-precision number.
bool ParseFloatLiteral(const std::string& text, DWORD& value);
// "TRUE" 1 or "FALSE" 0, whole text, any case.
bool ParseBooleanLiteral(const std::string& text, DWORD& value);
// "(%f, %f, %f, %f)": true only when all four numbers were read.
bool ParseFloat4Values(const char* text, float values[4]);
// -1 for no text, else the "%i" value, or -1 when it cannot be read.
int ParseOptionalInt(const char* text);

// Shader constant types, any case: Float4 0, Matrix 1, MatrixArray 2, MatrixArray4x3 3,
// Float4Array 4; -1 when unknown.
enum EffectConstantType {
    kConstantFloat4 = 0,
    kConstantMatrix = 1,
    kConstantMatrixArray = 2,
    kConstantMatrixArray4x3 = 3,
    kConstantFloat4Array = 4,
};
int ParseConstantType(const char* text);
extern const char* const kConstantTypesExpected;

// Vertex declaration types and semantics: 0 and the list of names in `expected` when unknown.
bool ParseDeclType(const std::string& text, BYTE& type, std::string& expected);
bool ParseDeclUsage(const std::string& text, BYTE& usage, std::string& expected);
// Bytes of one element of a declaration type; 0 for a type outside the table.
unsigned DeclTypeSize(BYTE type);
