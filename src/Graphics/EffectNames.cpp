/*
 * Turns the words of an effect file into Direct3D numbers, and its tables into lists of names for
 * error messages. Reading a state takes two steps: a Lookup function finds the state's number,
 * then the matching Parse function uses that number to fetch the table entry, whose kind decides
 * how the value text is read. Constant types, declaration types and usages come from the small
 * tables below, while the state and transform tables belong to the platform. Failures are reported
 * through return values and the expected text; nothing is logged here.
 */
#include "EffectNames.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/CRT.h"
#include "platform/Direct3D9.h"

namespace {

const EffectName kConstantTypes[] = {
    {"FLOAT4", kConstantFloat4},
    {"MATRIX", kConstantMatrix},
    {"MATRIXARRAY", kConstantMatrixArray},
    {"MATRIXARRAY4X3", kConstantMatrixArray4x3},
    {"FLOAT4ARRAY", kConstantFloat4Array},
};
const CEffectNameTable kConstantTypeTable(kConstantTypes);

const EffectName kDeclTypes[] = {
    {"FLOAT1", 0}, {"FLOAT2", 1}, {"FLOAT3", 2}, {"FLOAT4", 3},
    {"COLOR", 4}, {"UBYTE4", 5}, {"SHORT2", 6}, {"SHORT4", 7},
};
// Indexed by the numbers in kDeclTypes, so the two tables have to stay in step: SHORT4 is 7, and
// the entry at index 7 gives 8 bytes.
const unsigned kDeclTypeSizes[] = {4, 8, 12, 16, 4, 4, 4, 8};
// The numbers have gaps (4, 8 and 9 have no name here), so a usage can't serve as an index into
// this table.
const EffectName kDeclUsages[] = {
    {"POSITION", 0}, {"BLENDWEIGHT", 1}, {"BLENDINDICES", 2}, {"NORMAL", 3},
    {"TEXCOORD", 5}, {"TANGENT", 6}, {"BINORMAL", 7}, {"COLOR", 10},
};
const CEffectNameTable kDeclTypeTable(kDeclTypes);
const CEffectNameTable kDeclUsageTable(kDeclUsages);

// Takes the names by value because it sorts them in place. No names give an empty string.
std::string SortedList(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& name : names) {
        if (!list.empty()) list += ", ";
        list += name;
    }
    return list;
}

std::string StateList(const platform::EffectStateTable& states) {
    std::vector<std::string> names;
    for (const EffectStateInfo& state : states) names.push_back(state.name);
    return SortedList(names);
}

// Leaves `number` untouched when the name is unknown, so the caller has to test the result first.
bool LookupState(const platform::EffectStateTable& states, const std::string& text, DWORD& number) {
    const EffectStateInfo* info = states.Find(UpperCase(text));
    if (info) number = info->number;
    return info != nullptr;
}

// A null state means the number has no table entry: nothing can be suggested, so `expected` comes
// back empty with the false.
bool ParseStateValue(const EffectStateInfo* state, const std::string& text, DWORD& value,
                     std::string& expected) {
    if (!state) {
        expected.clear();
        return false;
    }
    bool parsed = false;
    switch (state->kind) {
    case EffectValueKind::Names:
        parsed = state->values->Find(text, value);
        expected = parsed ? std::string() : state->values->List();
        break;
    case EffectValueKind::Integer:
        parsed = ParseIntegerLiteral(text, value);
        // Set even after a success, unlike the two kinds with names, which build their list just
        // for a failure. ReadState uses the text only after a false.
        expected = "dec or hex number";
        break;
    case EffectValueKind::Float:
        parsed = ParseFloatLiteral(text, value);
        expected = "float number";
        break;
    case EffectValueKind::Boolean:
        parsed = ParseBooleanLiteral(text, value);
        expected = "TRUE or FALSE";
        break;
    case EffectValueKind::IntegerOrNames:
        // The number is tried first; the names are searched only when the text doesn't start with
        // one.
        parsed = ParseIntegerLiteral(text, value) || state->values->Find(text, value);
        expected = parsed ? std::string() : "Dec or Hex number or " + state->values->List();
        break;
    }
    return parsed;
}

bool IsHexDigits(const char* text) {
    // Without this test a lone "0x" would pass as a number, since an empty string holds no wrong
    // digit.
    if (!*text) return false;
    for (; *text; ++text)
        if (!isxdigit(static_cast<unsigned char>(*text))) return false;
    return true;
}

}  // namespace

// Compares plain character ranges instead of calling toupper, so the result doesn't depend on the
// locale and bytes outside a to z stay as they are.
std::string UpperCase(const std::string& text) {
    std::string upper = text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

bool LookupTextureStageState(const std::string& text, DWORD& state) {
    return LookupState(platform::TextureStageStates(), text, state);
}

bool LookupSamplerState(const std::string& text, DWORD& state) {
    return LookupState(platform::SamplerStates(), text, state);
}

bool LookupRenderState(const std::string& text, DWORD& state) {
    return LookupState(platform::RenderStates(), text, state);
}

bool LookupTransform(const std::string& text, DWORD& transform) { return platform::TransformNames().Find(text, transform); }

const std::string& TextureStageStateNames() {
    // Built on the first call and kept, so the returned reference stays valid for later messages.
    // The three lists below work the same way.
    static const std::string list = StateList(platform::TextureStageStates());
    return list;
}

const std::string& SamplerStateNames() {
    static const std::string list = StateList(platform::SamplerStates());
    return list;
}

const std::string& RenderStateNames() {
    static const std::string list = StateList(platform::RenderStates());
    return list;
}

const std::string& TransformNames() {
    static const std::string list = platform::TransformNames().List();
    return list;
}

size_t GetRenderStateCount() { return platform::RenderStates().count; }

bool ParseTextureStageValue(DWORD state, const std::string& text, DWORD& value, std::string& expected) {
    return ParseStateValue(platform::TextureStageStates().FindNumber(state), text, value, expected);
}

bool ParseSamplerValue(DWORD state, const std::string& text, DWORD& value, std::string& expected) {
    return ParseStateValue(platform::SamplerStates().FindNumber(state), text, value, expected);
}

bool ParseRenderStateValue(DWORD state, const std::string& text, DWORD& value, std::string& expected) {
    return ParseStateValue(platform::RenderStates().FindNumber(state), text, value, expected);
}

bool ParseVariableReference(const char* text, std::string& name) {
    static const char kPrefix[] = "Variable:";
    // Leaves out the terminating zero, which gives 9: "variable:Light" matches on its first 9
    // characters and yields "Light". `name` is written only after a full match.
    const size_t length = sizeof(kPrefix) - 1;
    if (!text || strlen(text) < length) return false;
    for (size_t i = 0; i < length; ++i)
        if (toupper(static_cast<unsigned char>(text[i])) != toupper(static_cast<unsigned char>(kPrefix[i])))
            return false;
    name = text + length;
    return true;
}

bool ParseIntegerLiteral(const std::string& text, DWORD& value) {
    int number = 0;
    // The "%i" format picks the base from the prefix: "16" and "0x10" both give 16, while "010" is
    // octal and gives 8. A negative number wraps in the cast, so "-1" becomes 0xFFFFFFFF.
    if (sscanf(text.c_str(), "%i", &number) == 1) {
        value = static_cast<DWORD>(number);
        return true;
    }
    // Reached only when the scan converted nothing. It is stricter than the scan: the x must be
    // lower case and everything after it a hexadecimal digit.
    if (text.compare(0, 2, "0x") == 0 && IsHexDigits(text.c_str() + 2)) {
        value = static_cast<DWORD>(strtoul(text.c_str() + 2, nullptr, 16));
        return true;
    }
    return false;
}

bool ParseFloatLiteral(const std::string& text, DWORD& value) {
    float number = 0.0f;
    if (sscanf(text.c_str(), "%f", &number) != 1) return false;
    // Copies the bits instead of converting the number: "1.0" gives 0x3F800000, not 1.
    memcpy(&value, &number, sizeof(value));
    return true;
}

bool ParseBooleanLiteral(const std::string& text, DWORD& value) {
    if (_stricmp(text.c_str(), "TRUE") == 0) {
        value = 1;
        return true;
    }
    if (_stricmp(text.c_str(), "FALSE") == 0) {
        value = 0;
        return true;
    }
    return false;
}

bool ParseFloat4Values(const char* text, float values[4]) {
    if (!text) return false;
    // The count is complete once the fourth number is read, so the closing parenthesis isn't
    // checked. After a failure the leading entries of `values` may already be overwritten.
    return sscanf(text, "(%f, %f, %f, %f)", &values[0], &values[1], &values[2], &values[3]) == 4;
}

int ParseOptionalInt(const char* text) {
    if (!text) return -1;
    int number = 0;
    // A text of "-1" gives the same result as an unreadable one, so callers can't tell the two
    // apart.
    return sscanf(text, "%i", &number) == 1 ? number : -1;
}

const char* const kConstantTypesExpected = "\"Matrix\", \"Float4\", \"MatrixArray\", \"MatrixArray4x3\" or \"Float4Array\"";

int ParseConstantType(const char* text) {
    DWORD type = 0;
    if (!text || !kConstantTypeTable.Find(text, type)) return -1;
    return static_cast<int>(type);
}

bool ParseDeclType(const std::string& text, BYTE& type, std::string& expected) {
    DWORD value = 0;
    const bool found = kDeclTypeTable.Find(text, value);
    // Written on failure too, and 0 is also the number of FLOAT1, so only the return value tells
    // an unknown type from a real one. ParseDeclUsage does the same with POSITION.
    type = static_cast<BYTE>(found ? value : 0);
    expected = found ? std::string() : kDeclTypeTable.List();
    return found;
}

bool ParseDeclUsage(const std::string& text, BYTE& usage, std::string& expected) {
    DWORD value = 0;
    const bool found = kDeclUsageTable.Find(text, value);
    usage = static_cast<BYTE>(found ? value : 0);
    expected = found ? std::string() : kDeclUsageTable.List();
    return found;
}

unsigned DeclTypeSize(BYTE type) {
    // The bound comes from the table itself, so a new entry there is covered without a change
    // here.
    return type < sizeof(kDeclTypeSizes) / sizeof(kDeclTypeSizes[0]) ? kDeclTypeSizes[type] : 0;
}
