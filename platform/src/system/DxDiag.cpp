// The diagnostics provider over the virtual display set.
#include "platform/DxDiag.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/ComClasses.h"
#include "platform/Displays.h"

// Serves the DirectX diagnostics interfaces from a tree of named nodes built out of the virtual
// display set. CreateDiagnosticsProvider makes a provider, whose Initialize builds the tree and
// must succeed before GetRootContainer. That call wraps the root in a DiagContainer, and
// GetChildContainer wraps deeper nodes the same way. Containers read the nodes and share them by
// reference count, so they stay usable after the provider is released.
const CLSID CLSID_DxDiagProvider = {0xa65b8071, 0x3bfe, 0x4213, {0x9a, 0x5b, 0x49, 0x1d, 0xa4, 0x46, 0x1c, 0xa7}};
const IID IID_IDxDiagProvider = {0x9c6b4cb0, 0x23f8, 0x49cc, {0xa3, 0xed, 0x45, 0xa5, 0x50, 0x00, 0xa6, 0xd2}};
const IID IID_IDxDiagContainer = {0x7d0f462f, 0x4064, 0x4862, {0xbc, 0x7f, 0x93, 0x3e, 0x50, 0x58, 0xc1, 0x0f}};

namespace {

std::u16string DiagWide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// One node of the tree; shared, since a child handed out may outlive its parent.
struct DiagNode {
    // Vectors of pairs keep the order of insertion, which is what the index in
    // EnumChildContainerNames and EnumPropNames refers to.
    std::vector<std::pair<std::u16string, std::shared_ptr<DiagNode>>> children;
    std::vector<std::pair<std::u16string, std::u16string>> properties;
};

std::shared_ptr<DiagNode> DisplayDevicesNode() {
    auto devices = std::make_shared<DiagNode>();
    const auto& displays = platform::GetVirtualDisplays();
    for (size_t i = 0; i < displays.size(); ++i) {
        const platform::VirtualDisplay& d = displays[i];
        if (!d.HasAdapter()) continue;
        auto device = std::make_shared<DiagNode>();
        char text[64];
        device->properties.emplace_back(u"szKeyDeviceID", DiagWide("Enum\\" + platform::DisplayDeviceId(d)));
        // This number counts the displays without an adapter too, whereas the child name below
        // does not. If the second of three displays has none, the third is \\.\DISPLAY3 but child
        // "1".
        std::snprintf(text, sizeof text, "\\\\.\\DISPLAY%zu", i + 1);
        device->properties.emplace_back(u"szDeviceName", DiagWide(text));
        device->properties.emplace_back(u"szDescription", DiagWide(d.description));
        // Sizes are stored as text like the other properties, so 2048 becomes "2048 MB".
        std::snprintf(text, sizeof text, "%u MB", d.videoMemoryMiB);
        device->properties.emplace_back(u"szDisplayMemoryEnglish", DiagWide(text));
        // The name is made before the node is inserted, so children are numbered from "0".
        devices->children.emplace_back(DiagWide(std::to_string(devices->children.size())), device);
    }
    return devices;
}

// The length counts characters with the closing zero, so the name "0" needs 2. A buffer that is
// too short fails unwritten instead of getting a cut name.
HRESULT CopyDiagName(const std::u16string& name, LPWSTR out, DWORD length) {
    if (!out || length == 0) return E_INVALIDARG;
    if (name.size() + 1 > length) return DXDIAG_E_INSUFFICIENT_BUFFER;
    name.copy(out, name.size());
    out[name.size()] = 0;
    return S_OK;
}

// A COM view of one node. Asking twice for the same child gives two container objects over one
// shared node.
class DiagContainer : public platform::ComObject<IDxDiagContainer> {
public:
    explicit DiagContainer(std::shared_ptr<DiagNode> node) : m_node(std::move(node)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDxDiagContainer) return E_NOINTERFACE;
        *object = static_cast<IDxDiagContainer*>(this);
        // This reference belongs to the caller, who must release it.
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetNumberOfChildContainers(DWORD* count) override {
        if (!count) return E_INVALIDARG;
        *count = DWORD(m_node->children.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumChildContainerNames(DWORD index, LPWSTR name, DWORD length) override {
        if (index >= m_node->children.size()) return E_INVALIDARG;
        return CopyDiagName(m_node->children[index].first, name, length);
    }
    HRESULT STDMETHODCALLTYPE GetChildContainer(LPCWSTR name, IDxDiagContainer** child) override {
        if (!name || !child) return E_INVALIDARG;
        *child = nullptr;
        for (const auto& [childName, node] : m_node->children) {
            // Names must match exactly, letter case included.
            if (childName != name) continue;
            *child = new DiagContainer(node);
            // The container goes out with the reference it was created with, so there is no AddRef
            // here.
            return S_OK;
        }
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE GetNumberOfProps(DWORD* count) override {
        if (!count) return E_INVALIDARG;
        *count = DWORD(m_node->properties.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumPropNames(DWORD index, LPWSTR name, DWORD length) override {
        if (index >= m_node->properties.size()) return E_INVALIDARG;
        return CopyDiagName(m_node->properties[index].first, name, length);
    }
    HRESULT STDMETHODCALLTYPE GetProp(LPCWSTR name, VARIANT* value) override {
        if (!name || !value) return E_INVALIDARG;
        for (const auto& [propertyName, text] : m_node->properties) {
            if (propertyName != name) continue;
            // Frees what the variant held before, so the caller must have initialized it; a random
            // vt could make this free a stray pointer.
            VariantClear(value);
            value->vt = VT_BSTR;
            value->bstrVal = SysAllocString(text.c_str());
            // On failure the variant is left as VT_BSTR with a null string, which VariantClear
            // accepts.
            return value->bstrVal ? S_OK : E_OUTOFMEMORY;
        }
        return E_INVALIDARG;
    }

private:
    std::shared_ptr<DiagNode> m_node;
};

class DiagProvider : public platform::ComObject<IDxDiagProvider> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDxDiagProvider) return E_NOINTERFACE;
        *object = static_cast<IDxDiagProvider*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Initialize(DXDIAG_INIT_PARAMS* parameters) override {
        if (!parameters || parameters->dwSize != sizeof(DXDIAG_INIT_PARAMS) ||
            parameters->dwDxDiagHeaderVersion != DXDIAG_DX9_SDK_VERSION)
            return E_INVALIDARG;
        // A second call fails and leaves the tree as it is, so containers already handed out keep
        // agreeing with the provider.
        if (m_root) return E_FAIL;
        // The display set as it stands now; a later change needs a new provider, as a snapshot does.
        m_root = std::make_shared<DiagNode>();
        m_root->children.emplace_back(u"DxDiag_DisplayDevices", DisplayDevicesNode());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRootContainer(IDxDiagContainer** root) override {
        if (!root) return E_INVALIDARG;
        *root = nullptr;
        // A missing root is the sign that Initialize has not yet succeeded.
        if (!m_root) return CO_E_NOTINITIALIZED;
        *root = new DiagContainer(m_root);
        return S_OK;
    }

private:
    std::shared_ptr<DiagNode> m_root;
};

}  // namespace

HRESULT platform::CreateDiagnosticsProvider(REFIID iid, LPVOID* object) {
    // The count goes from 1 to 2 in QueryInterface and back to 1 in Release, leaving the caller's
    // reference. If the interface is refused, it goes from 1 to 0 and the provider is freed.
    DiagProvider* provider = new DiagProvider;
    const HRESULT hr = provider->QueryInterface(iid, object);
    provider->Release();
    return hr;
}
