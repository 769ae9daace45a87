#pragma once
// The names effect texts use for Direct3D 9 states and their values: render states, texture
// stage states, sampler states and transforms. Shared by the .fx reader and the engine's own
// effect files. Every table is plain data; names are upper case and matched whole.
#include <cstddef>
#include <string>

#include "platform/win32/Types.h"

namespace platform {

struct EffectName {
    const char* name;  // upper case
    DWORD value;
};

// A fixed list of names with their values.
class CEffectNameTable {
public:
    template <size_t N>
    constexpr CEffectNameTable(const EffectName (&names)[N]) : m_pNames(names), m_count(N) {}

    // Upper-cases the text (ASCII) and looks it up whole.
    bool Find(const std::string& text, DWORD& value) const;
    // Every name in ascending byte order, separated by ", " (the "expected" text of messages).
    std::string List() const;
    size_t GetCount() const { return m_count; }
    const EffectName& operator[](size_t i) const { return m_pNames[i]; }

private:
    const EffectName* m_pNames;
    size_t m_count;
};

// How the value of a state is written.
enum class EffectValueKind {
    Names,           // one name of the state's value table
    Integer,         // a whole number, decimal or hexadecimal
    Float,           // a number, stored as its single-precision bits
    Boolean,         // TRUE or FALSE
    IntegerOrNames,  // an integer, else one name of the value table
};

struct EffectStateInfo {
    const char* name;  // upper case
    DWORD number;      // the Direct3D 9 state number
    EffectValueKind kind;
    const CEffectNameTable* values;  // for Names and IntegerOrNames
};

struct EffectStateTable {
    const EffectStateInfo* states;
    size_t count;
    const EffectStateInfo* begin() const { return states; }
    const EffectStateInfo* end() const { return states + count; }
    // By upper-case name or by state number; null when absent.
    const EffectStateInfo* Find(const std::string& upperName) const;
    const EffectStateInfo* FindNumber(DWORD number) const;
};

EffectStateTable TextureStageStates();
EffectStateTable SamplerStates();
EffectStateTable RenderStates();  // the 69 render states effect texts may set
const CEffectNameTable& TransformNames();

}  // namespace platform
