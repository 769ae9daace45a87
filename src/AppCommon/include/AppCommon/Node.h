#pragma once
// The settings tree: typed values addressed by '/'-separated paths. In the registry each tree
// level is one key; sub-trees are sub-keys and leaves are REG_SZ texts "<type>: <value>".
#include <cstdio>
#include <map>
#include <string>

#include "platform/Win32.h"

class Node {
public:
    // Thrown by Get for a path that would pass through a value that is not a sub-tree.
    class KeyNotFound {};

    class Value {
    public:
        enum : unsigned { TypeNode = 0, TypeFloat = 1, TypeInt = 2, TypeString = 3, TypeUndefined = 4 };

        Value();
        Value(int value);
        Value(float value);
        Value(const std::string& value);
        Value(const char* value);
        Value(Node* child);
        Value(const Value&) = default;
        // Assignment moves: the type, child and numbers are copied and the text is taken over,
        // leaving the source's text empty.
        Value& operator=(Value& other);
        Value& operator=(Value&& other);

        int AsInt() const { return m_uType == TypeInt ? m_iValue : 0; }
        bool AsBool() const { return m_uType == TypeInt && m_iValue != 0; }
        float AsFloat() const { return m_uType == TypeFloat ? m_fValue : 0.0f; }
        std::string AsString() const { return m_uType == TypeString ? m_strValue : std::string(); }
        Node* AsNode() const { return m_uType == TypeNode ? m_pChild : nullptr; }
        unsigned GetType() const { return m_uType; }

    private:
        Node* m_pChild;
        float m_fValue;
        int m_iValue;
        std::string m_strValue;
        unsigned m_uType;
    };

    Node();
    ~Node();
    // A node owns its sub-trees.
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // The value at the path, creating missing sub-trees and an undefined leaf.
    Value& Get(const std::string& path);
    // The value at path unless it is undefined; then the value at fallbackPath.
    Value& GetWithFallback(const std::string& path, const std::string& fallbackPath);
    // True when the path exists and its value has the type; creates nothing.
    bool HasValue(const std::string& path, unsigned type) const;

    bool SaveToRegistry(HKEY root, const std::string& subKey) const;
    bool LoadFromRegistry(HKEY root, const std::string& subKey);

    // The text-file form: per leaf its path, its type code and its value, one line each.
    void SaveToFile(const std::string& fileName) const;
    bool LoadFromFile(const std::string& fileName);

private:
    // Replaces a value, freeing a sub-tree it held unless the new value keeps it.
    static void Replace(Value& slot, Value value);
    void SaveLeaves(FILE* file, const std::string& prefix) const;
    // depth: how far below the key first loaded this one lies.
    bool LoadKey(HKEY root, const std::string& subKey, int depth);

    std::map<std::string, Value> m_Values;
    bool m_b64BitView;
};
