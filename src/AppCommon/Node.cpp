/*
 * Keeps settings as a tree in which a name leads to a number, a string or a child node, and stores
 * that tree in the Windows registry or in a text file. A path such as "a/b" is split at its first
 * slash and followed by recursion, one node per step. Each node owns its children through raw
 * pointers held in the values, so the loaders store through Replace, which frees a displaced
 * subtree. Loading merges into what is already there. The registry form packs type code and value
 * into one text, while the file form gives them separate lines.
 */
#include "AppCommon/Node.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "AppCommon/RegistryUtils.h"
#include "Utils/Log.h"
#include "platform/CRT.h"

namespace {

// Longest registry text read back; longer values are skipped.
constexpr DWORD kMaxValueText = 2047;
constexpr DWORD kMaxName = 2048;
// Sub-keys deeper than this below the key loaded are not read: every walk of the tree recurses,
// and a store nested thousands deep would overflow the stack. Windows nests keys no deeper.
constexpr int kMaxKeyDepth = 512;
// Longest line of the text-file form.
constexpr int kMaxFileLine = 200;

// "a/b/c" becomes "a" and "b/c". Without a slash `rest` is empty, which the callers take as the
// last step of the path.
void SplitPath(const std::string& path, std::string& head, std::string& rest) {
    const size_t slash = path.find('/');
    head = path.substr(0, slash);
    rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

// "a//b", "/a" and "a/" name nothing: the text form would write them back one level shorter.
bool HasEmptyName(const std::string& path) {
    return path.empty() || path.front() == '/' || path.back() == '/' || path.find("//") != std::string::npos;
}

// The value of a stored text "<code>: <text>": the text runs from the first character after the
// colon that is not white space up to a tab. False for a text not in that form.
bool ParseStoredText(const std::string& stored, const std::string& name, Node::Value& out) {
    if (stored.size() < 3 || stored[1] != ':' || stored[2] != ' ' || stored[0] < '1' || stored[0] > '3')
        return false;
    // Starts on the blank after the colon, so the loop skips it together with further white space.
    // Registry data normally includes its terminating zero, hence the tests for '\0' here and
    // below.
    size_t start = 2;
    while (start < stored.size() && stored[start] != '\0' && isspace(static_cast<unsigned char>(stored[start])))
        ++start;
    size_t end = start;
    while (end < stored.size() && stored[end] != '\0' && stored[end] != '\t') ++end;
    const std::string text = stored.substr(start, end - start);
    if (text.empty()) return false;
    char* stop = nullptr;
    errno = 0;
    switch (stored[0]) {
    case '1': {
        const float f = strtof(text.c_str(), &stop);
        // No character was used, so there is no number and the warning below is reached. Text
        // after a valid number is ignored: "12abc" reads as 12.
        if (stop == text.c_str()) break;
        out = Node::Value(f);
        return true;
    }
    case '2': {
        // Base 0: decimal, 0x hexadecimal and leading-0 octal, as scanf's %i.
        const long long i = strtoll(text.c_str(), &stop, 0);
        if (stop == text.c_str()) break;
        // Parsed in 64 bits and then cut to 32, so "0xFFFFFFFF" gives -1 instead of stopping at
        // the largest int.
        out = Node::Value(static_cast<int>(static_cast<uint32_t>(i)));
        return true;
    }
    default:
        out = Node::Value(text);
        return true;
    }
    LogMessage(GetMainLog(), "Warning: Registry value \"%s\" holds no number: \"%s\"\n", name.c_str(), text.c_str());
    return false;
}

// The type code and value of a leaf in the text forms; false for a leaf that is not written.
bool LeafText(const Node::Value& v, std::string& text) {
    char buffer[128];
    switch (v.GetType()) {
    case Node::Value::TypeFloat:
        snprintf(buffer, sizeof buffer, "%u: %f", v.GetType(), static_cast<double>(v.AsFloat()));
        text = buffer;
        return true;
    case Node::Value::TypeInt:
        snprintf(buffer, sizeof buffer, "%u: %i", v.GetType(), v.AsInt());
        text = buffer;
        return true;
    case Node::Value::TypeString:
        // An empty string is not written because ParseStoredText refuses an empty text when
        // reading.
        if (v.AsString().empty()) return false;
        text = std::to_string(v.GetType()) + ": " + v.AsString();
        return true;
    default:
        return false;
    }
}

}  // namespace

Node::Value::Value() : m_pChild(nullptr), m_fValue(0.0f), m_iValue(0), m_uType(TypeUndefined) {}
Node::Value::Value(int value) : m_pChild(nullptr), m_fValue(0.0f), m_iValue(value), m_uType(TypeInt) {}
Node::Value::Value(float value) : m_pChild(nullptr), m_fValue(value), m_iValue(0), m_uType(TypeFloat) {}
Node::Value::Value(const std::string& value)
    : m_pChild(nullptr), m_fValue(0.0f), m_iValue(0), m_strValue(value), m_uType(TypeString) {}
Node::Value::Value(const char* value)
    : m_pChild(nullptr), m_fValue(0.0f), m_iValue(0), m_strValue(value ? value : ""), m_uType(TypeString) {}
Node::Value::Value(Node* child) : m_pChild(child), m_fValue(0.0f), m_iValue(0), m_uType(TypeNode) {}

// Assignment moves the string: the source is left with an empty one, so don't assign from a value
// whose text is still needed. The child pointer is copied and stays in the source too. Only one of
// the two may remain in a tree, or the node would be deleted twice.
Node::Value& Node::Value::operator=(Value& other) {
    if (this == &other) return *this;
    m_uType = other.m_uType;
    m_pChild = other.m_pChild;
    m_fValue = other.m_fValue;
    m_iValue = other.m_iValue;
    m_strValue = std::move(other.m_strValue);
    other.m_strValue.clear();
    return *this;
}

// `other` has a name and is therefore an lvalue, so this calls the overload above and not itself.
Node::Value& Node::Value::operator=(Value&& other) { return *this = other; }

Node::Node() : m_b64BitView(IsWow64()) {}

Node::~Node() {
    for (auto& [name, value] : m_Values) delete value.AsNode();
}

// Frees the subtree that the slot held before overwriting it. Storing the same child again must
// not delete it, hence the comparison.
void Node::Replace(Value& slot, Value value) {
    Node* old = slot.AsNode();
    if (old && old != value.AsNode()) delete old;
    slot = value;
}

// Creates whatever is missing: on an empty tree "a/b" adds node "a" and an undefined value "b".
// Throws KeyNotFound when a step before the last exists but is not a node.
Node::Value& Node::Get(const std::string& path) {
    std::string head, rest;
    SplitPath(path, head, rest);
    auto it = m_Values.find(head);
    if (it == m_Values.end()) {
        if (rest.empty()) return m_Values[head];
        Node* child = new Node;
        m_Values[head] = Value(child);
        return child->Get(rest);
    }
    if (rest.empty()) return it->second;
    if (Node* child = it->second.AsNode()) return child->Get(rest);
    throw KeyNotFound();
}

// Both lookups go through Get, so asking for a missing path leaves an undefined entry behind.
Node::Value& Node::GetWithFallback(const std::string& path, const std::string& fallbackPath) {
    Value& v = Get(path);
    return v.GetType() == Value::TypeUndefined ? Get(fallbackPath) : v;
}

// Unlike Get this creates nothing and does not throw; a path that passes through a leaf is simply
// not found.
bool Node::HasValue(const std::string& path, unsigned type) const {
    std::string head, rest;
    SplitPath(path, head, rest);
    auto it = m_Values.find(head);
    if (it == m_Values.end()) return false;
    if (rest.empty()) return it->second.GetType() == type;
    const Node* child = it->second.AsNode();
    return child && child->HasValue(rest, type);
}

// Writes the leaves as values and the child nodes as sub-keys, recursively. Registry entries that
// have no counterpart in the tree are not removed, and a failure leaves what was already written
// in place.
bool Node::SaveToRegistry(HKEY root, const std::string& subKey) const {
    HKEY key = nullptr;
    char noClass[] = "";
    const REGSAM access = KEY_SET_VALUE | (m_b64BitView ? KEY_WOW64_64KEY : 0);
    if (RegCreateKeyExA(root, subKey.c_str(), 0, noClass, REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    for (const auto& [name, value] : m_Values) {
        if (const Node* child = value.AsNode()) {
            if (!child->SaveToRegistry(key, name)) {
                RegCloseKey(key);
                return false;
            }
            continue;
        }
        std::string text;
        if (!LeafText(value, text)) continue;
        // The size given for REG_SZ includes the terminating zero, hence the added one.
        if (RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           DWORD(text.size() + 1)) != ERROR_SUCCESS) {
            RegCloseKey(key);
            return false;
        }
    }
    RegFlushKey(key);
    RegCloseKey(key);
    return true;
}

bool Node::LoadFromRegistry(HKEY root, const std::string& subKey) { return LoadKey(root, subKey, 0); }

// Reads the sub-keys first and the values after them. A sub-key that can't be opened or queried
// fails the whole load, but what was read up to then stays in the tree.
bool Node::LoadKey(HKEY root, const std::string& subKey, int depth) {
    HKEY key = nullptr;
    const REGSAM access = KEY_READ | (m_b64BitView ? KEY_WOW64_64KEY : 0);
    if (RegOpenKeyExA(root, subKey.c_str(), 0, access, &key) != ERROR_SUCCESS) return false;
    DWORD valueCount = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &valueCount, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS) {
        RegCloseKey(key);
        return false;
    }

    std::vector<char> name(kMaxName);
    for (DWORD i = 0;; ++i) {
        // The call replaces the buffer size with the length of the name, so it has to be set again
        // for each key.
        DWORD length = kMaxName;
        if (RegEnumKeyExA(key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        const std::string keyName(name.data(), length);
        // A name with '/' cannot be a step of a path.
        if (keyName.find('/') != std::string::npos) {
            LogMessage(GetMainLog(), "Warning: Skipping registry key \"%s\": '/' in its name\n", keyName.c_str());
            continue;
        }
        if (depth >= kMaxKeyDepth) {
            LogMessage(GetMainLog(), "Warning: Skipping registry key \"%s\": more than %d keys deep\n", keyName.c_str(),
                       kMaxKeyDepth);
            continue;
        }
        // An existing child node is kept and loaded into; a leaf of the same name gives way to a
        // new node.
        if (!HasValue(keyName, Value::TypeNode)) Replace(m_Values[keyName], Value(new Node));
        if (!m_Values[keyName].AsNode()->LoadKey(key, keyName, depth + 1)) {
            RegCloseKey(key);
            return false;
        }
    }

    std::vector<char> data(kMaxValueText + 1);
    for (DWORD i = 0; i < valueCount; ++i) {
        // Sizes are reset for each value because the call overwrites them. Data longer than
        // kMaxValueText makes the call fail, and the value is skipped.
        DWORD nameLength = kMaxName, dataSize = kMaxValueText, type = 0;
        if (RegEnumValueA(key, i, name.data(), &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                          &dataSize) != ERROR_SUCCESS)
            continue;
        const std::string valueName(name.data(), nameLength);
        if (valueName.empty()) {
            LogMessage(GetMainLog(), "Warning: Skipping registry value with an empty name\n");
            continue;
        }
        Value value;
        if (!ParseStoredText(std::string(data.data(), dataSize), valueName, value)) continue;
        if (valueName.find('/') != std::string::npos) {
            LogMessage(GetMainLog(), "Warning: Skipping registry value \"%s\": '/' in its name\n", valueName.c_str());
            continue;
        }
        // The name has no slash at this point, so Get can't throw. A value with the same name as a
        // sub-key replaces the node loaded above, and Replace frees it.
        Replace(Get(valueName), value);
    }
    RegCloseKey(key);
    return true;
}

// Writes each leaf with its full path, as lines for path, type code and value. The default case
// has no value line, and a node without entries leaves no trace in the file.
void Node::SaveLeaves(FILE* file, const std::string& prefix) const {
    for (const auto& [name, value] : m_Values) {
        const std::string path = prefix + name;
        switch (value.GetType()) {
        case Value::TypeNode:
            value.AsNode()->SaveLeaves(file, path + "/");
            break;
        case Value::TypeFloat:
            fprintf(file, "%s\n%u\n%g\n", path.c_str(), value.GetType(), static_cast<double>(value.AsFloat()));
            break;
        case Value::TypeInt:
            fprintf(file, "%s\n%u\n%d\n", path.c_str(), value.GetType(), value.AsInt());
            break;
        case Value::TypeString:
            fprintf(file, "%s\n%u\n%s\n", path.c_str(), value.GetType(), value.AsString().c_str());
            break;
        default:
            fprintf(file, "%s\n%u\n", path.c_str(), value.GetType());
            break;
        }
    }
}

void Node::SaveToFile(const std::string& fileName) const {
    FILE* file = fopen(fileName.c_str(), "w");
    if (!file) {
        LogMessage(GetMainLog(), "Error: Can't write settings file \"%s\"\n", fileName.c_str());
        return;
    }
    SaveLeaves(file, std::string());
    fclose(file);
}

// False means only that the file could not be opened. Reading that stops at a damaged record still
// returns true and keeps the records before it.
bool Node::LoadFromFile(const std::string& fileName) {
    FILE* file = fopen(fileName.c_str(), "r");
    if (!file) return false;
    auto readLine = [file](std::string& line) {
        char buffer[kMaxFileLine];
        if (!fgets(buffer, sizeof buffer, file)) return false;
        line = buffer;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return true;
    };
    std::string path, code, text;
    while (readLine(path) && readLine(code)) {
        Value value;
        if (code == "1" || code == "2" || code == "3") {
            if (!readLine(text)) break;
            if (code == "1") value = Value(strtof(text.c_str(), nullptr));
            else if (code == "2") value = Value(static_cast<int>(strtol(text.c_str(), nullptr, 10)));
            else value = Value(text);
        } else if (code != "4") {
            LogMessage(GetMainLog(), "Warning: Settings file \"%s\": bad type \"%s\" for \"%s\"\n", fileName.c_str(),
                       code.c_str(), path.c_str());
            // With an unknown code there is no telling whether a value line follows, so the rest
            // of the file can't be split into records.
            break;
        }
        if (HasEmptyName(path)) {
            LogMessage(GetMainLog(), "Warning: Settings file \"%s\": empty name in \"%s\"\n", fileName.c_str(),
                       path.c_str());
            // The record has been read completely, so skipping it leaves the next read at the
            // start of a record.
            continue;
        }
        try {
            // Get throws only on meeting an existing leaf, before it has created anything, so a
            // rejected path leaves the tree unchanged.
            Replace(Get(path), value);
        } catch (const KeyNotFound&) {
            LogMessage(GetMainLog(), "Warning: Settings file \"%s\": \"%s\" passes through a value\n",
                       fileName.c_str(), path.c_str());
        }
    }
    fclose(file);
    return true;
}
