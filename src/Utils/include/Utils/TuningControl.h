#pragma once
// The tuning tree of the program: named numbers addressed by dotted paths ("Glow.TotalBlur"),
// loaded from the tuning text, read through live pointers, bound to setters, saved as text.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Utils/TuningBindings.h"
#include "Utils/TuningLoader.h"
#include "Utils/TuningTree.h"
#include "Utils/TuningVisibleFilter.h"

class TuningControl {
public:
    typedef Tuning::CNode CNode;
    typedef Tuning::CBranch CBranch;
    typedef Tuning::CLeaf CLeaf;
    typedef Tuning::CValue CValue;
    typedef Tuning::CDescription CDescription;
    typedef Tuning::CLocation CLocation;
    typedef Tuning::CStructLoader CStructLoader;
    typedef Tuning::CVisibleFilter CVisibleFilter;
    // Identifies one binding for Unbind.
    typedef Tuning::BindingId BindingId;

    // Told about every value changed through the panel.
    class CChangeHandler {
    public:
        virtual ~CChangeHandler() = default;
        virtual void OnChanged(const std::string& path, float value) = 0;
    };

    TuningControl();
    virtual ~TuningControl();
    TuningControl(const TuningControl&) = delete;
    TuningControl& operator=(const TuningControl&) = delete;

    // --- Files ---
    // The CONTROLFILE resource 108; stops at the first rejected line.
    bool LoadControlFile();
    bool LoadFile(const std::string& name, int mode);
    bool LoadFileOrResource(const std::string& name, int resourceId, int mode);
    // Writes through name + ".tmp" and keeps five backups ("%s.bak%i").
    bool Save(const std::string& name);

    // --- Paths and values (pointers stay valid for the life of the object) ---
    CLeaf* FindOrCreate(const std::string& path, bool isArray = false);
    bool Exists(const std::string& path);
    float* GetValueAddress(const std::string& path);
    float* GetValuePtr(const std::string& path) { return GetValueAddress(path); }
    // Creates a missing key with the default as its current value; never replaces a value.
    float* GetValue(float defaultValue, const std::string& path);
    std::vector<float> GetValues(const std::string& path);
    void SetChangeHandler(CChangeHandler* handler) { m_pChangeHandler = handler; }
    CChangeHandler* GetChangeHandler() const { return m_pChangeHandler; }
    CBranch& GetRoot() { return m_root; }
    CStructLoader& GetLoader() { return *m_pLoader; }

    // --- Cursor ---
    void MoveCursorBy(int delta);
    void MoveCursor(const std::vector<std::string>& components, int element);
    void ResetExpansion(bool expanded);
    int GetCursorLine() const { return m_cursorLine; }
    CNode* GetCursorNode() const { return m_pCursorNode; }
    int GetCursorElement() const { return m_cursorElement; }
    const std::string& GetCursorPath() const { return m_cursorPath; }

    // --- Change bindings: the callback runs at once and again on every change ---
    BindingId BindChange(const std::string& path, std::function<void(float)> callback);
    BindingId BindChange2(const std::string& path1, const std::string& path2,
                          std::function<void(float, float)> callback);
    BindingId BindChange3(const std::string& path1, const std::string& path2, const std::string& path3,
                          std::function<void(float, float, float)> callback);
    BindingId BindChange4(const std::string& path1, const std::string& path2, const std::string& path3,
                          const std::string& path4, std::function<void(float, float, float, float)> callback);
    BindingId BindChange5(const std::string& path1, const std::string& path2, const std::string& path3,
                          const std::string& path4, const std::string& path5,
                          std::function<void(float, float, float, float, float)> callback);
    // Removes a binding (all its paths, also after an alias moved it); unknown ids are ignored.
    void Unbind(BindingId id);
    void NotifyPath(const std::string& path);
    void NotifyChange(float value, const std::string& path);
    void NotifyAll();
    // Redirects the existing single-path bindings whose path fully matches the pattern.
    void BindAlias(const std::string& pattern, const std::string& replacement);

    // --- On-screen panel: keys and the name filter (drawing: Engine/TuningDrawing.h) ---
    void OnKey(int key);
    void AppendFilter(char c);
    void ClearFilter();
    void RemoveFilterChar();
    const CVisibleFilter& GetFilter() const { return m_filter; }
    bool GetShowDetails() const { return m_bShowDetails; }

private:
    void SetFilterText(const std::string& text);
    void OnControlKey(int key);
    void OnShiftDelete();
    void OnPlainKey(int key);
    bool OnElementKey(int key, CLeaf* leaf);
    void CursorBackToNode();
    void ChangeNotice(CLeaf* leaf);
    CLeaf* CursorLeaf() const;
    void ToggleKey(const char* path, bool notify);

    void FinishLoad();
    template <size_t N>
    BindingId Bind(const std::array<std::string, N>& paths, typename Tuning::CallbackOf<N>::type callback);
    template <size_t N>
    void Call(const std::string& key, const Tuning::CBindingRecord<N>& record);
    template <size_t N>
    void NotifyMap(const std::string* path);
    template <size_t N>
    void EraseFrom(BindingId id);
    std::string RewriteByAliases(const std::string& path) const;

    std::unique_ptr<CStructLoader> m_pLoader;
    CBranch m_root;
    CChangeHandler* m_pChangeHandler = nullptr;

    CNode* m_pCursorNode = nullptr;
    int m_cursorElement = -1;
    std::string m_cursorPath;
    int m_cursorLine = 0;

    Tuning::CBindings m_bindings;

    CVisibleFilter m_filter;
    bool m_bShowDetails = true;
};
