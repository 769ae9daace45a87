// The system management service over the virtual display set.
#include "platform/Wmi.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/ComClasses.h"
#include "platform/Displays.h"

// Answers a small set of WMI queries about displays and supplies the BSTR, VARIANT and SAFEARRAY
// functions their results need. A caller goes from CreateWbemLocator to ConnectServer, which picks
// one of two namespaces, then to CreateInstanceEnum or ExecQuery, which both end in
// Services::Instances. That builds property lists from the virtual displays; Enumerator hands them
// out as ClassObjects, and Get turns a property into a VARIANT. The caller frees the variant with
// VariantClear, which relies on the memory layouts made by AllocString and MakeArray.
const CLSID CLSID_WbemLocator = {0x4590f811, 0x1d3a, 0x11d0, {0x89, 0x1f, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};
const IID IID_IWbemLocator = {0xdc12a687, 0x737f, 0x11cf, {0x88, 0x4d, 0x00, 0xaa, 0x00, 0x4b, 0x2e, 0x24}};

namespace {

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A string allocation keeps its length in front, as BSTRs do.
BSTR AllocString(const std::u16string& text) {
    // Two UINTs lie before the text. The second, right in front of the characters, holds the
    // length in bytes; the first is padding that keeps the text aligned to eight bytes. For "abc"
    // this allocates 8 + 4 * 2 = 16 bytes and stores the length 6.
    auto* block = static_cast<UINT*>(std::malloc(sizeof(UINT) * 2 + (text.size() + 1) * sizeof(OLECHAR)));
    if (!block) return nullptr;
    block[1] = UINT(text.size() * sizeof(OLECHAR));
    BSTR s = reinterpret_cast<BSTR>(block + 2);
    std::memcpy(s, text.data(), text.size() * sizeof(OLECHAR));
    s[text.size()] = 0;
    return s;
}

// Base of the COM objects here: it answers IUnknown and the one interface id given to the
// constructor.
template <class Interface>
class Object : public platform::ComObject<Interface> {
public:
    explicit Object(const IID& iid) : m_iid(iid) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == m_iid) {
            *object = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

private:
    IID m_iid;
};

// Passed by classes that callers reach through a typed pointer, so their QueryInterface needs to
// know no id beyond IUnknown.
const IID kNoIid = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

// One named value in one of three forms, told apart in this order: isArray, then non-empty text,
// then the number. AdapterRAM passes an empty text for that reason, so that its number is used.
struct Property {
    Property(std::u16string n, std::u16string t, LONG value = 0)
        : name(std::move(n)), text(std::move(t)), number(value) {}
    Property(std::u16string n, std::vector<LONG> values)
        : name(std::move(n)), numbers(std::move(values)), isArray(true) {}
    std::u16string name;
    std::u16string text;        // VT_BSTR unless empty
    LONG number = 0;            // VT_I4 otherwise
    std::vector<LONG> numbers;  // VT_ARRAY | VT_I4 when isArray
    bool isArray = false;
};

// Makes a one-dimensional array with header and data in separate blocks, as SafeArrayDestroy frees
// them. calloc leaves the lower bound at 0, so three numbers get the bounds 0 and 2.
SAFEARRAY* MakeArray(const std::vector<LONG>& numbers) {
    auto* array = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
    if (!array) return nullptr;
    array->cDims = 1;
    array->cbElements = sizeof(LONG);
    array->rgsabound[0].cElements = ULONG(numbers.size());
    // The extra byte keeps the request above zero for an empty list, since malloc(0) may return
    // null and would look like a lack of memory.
    array->pvData = std::malloc(numbers.size() * sizeof(LONG) + 1);
    if (!array->pvData) {
        std::free(array);
        return nullptr;
    }
    if (!numbers.empty()) std::memcpy(array->pvData, numbers.data(), numbers.size() * sizeof(LONG));
    return array;
}

class ClassObject : public Object<IWbemClassObject> {
public:
    explicit ClassObject(std::vector<Property> properties) : Object(kNoIid), m_properties(std::move(properties)) {}
    HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG, VARIANT* value, LONG* type, LONG* flavor) override {
        if (!name) return WBEM_E_INVALID_PARAMETER;
        for (const Property& p : m_properties) {
            if (p.name != name) continue;
            if (value) {
                // Wipes the variant without freeing what it held, so a caller that reuses one must
                // call VariantClear before the next Get.
                VariantInit(value);
                if (p.isArray) {
                    value->vt = VT_ARRAY | VT_I4;
                    value->parray = MakeArray(p.numbers);
                } else if (p.text.empty()) {
                    value->vt = VT_I4;
                    value->lVal = p.number;
                } else {
                    value->vt = VT_BSTR;
                    value->bstrVal = AllocString(p.text);
                }
            }
            // The type tells the caller how to read the variant: AdapterRAM travels in a signed
            // VT_I4, but 19 marks it as unsigned.
            if (type) *type = p.isArray ? 0x2000 | 18 : p.text.empty() ? 19 : 8;  // CIM_UINT16 array, CIM_UINT32, CIM_STRING
            if (flavor) *flavor = 0;
            return WBEM_S_NO_ERROR;
        }
        return WBEM_E_NOT_FOUND;
    }

private:
    std::vector<Property> m_properties;
};

std::vector<std::vector<Property>> VideoControllers() {
    std::vector<std::vector<Property>> all;
    const auto& displays = platform::GetVirtualDisplays();
    for (size_t i = 0; i < displays.size(); ++i) {
        const platform::VirtualDisplay& d = displays[i];
        if (d.mirroring) continue;
        char pnp[160];
        // The numbers come from the display's index, so they differ between displays and repeat
        // from query to query while the order stays the same. Index 1 gives 4&1D2C3B01&0&00E8.
        std::snprintf(pnp, sizeof pnp, "%s\\4&%08X&0&%04X", platform::DisplayDeviceId(d).c_str(),
                      unsigned(0x1d2c3b00 + i), unsigned(0x00E0 + 8 * i));
        // Widened before the shift, because 4096 MiB is 0x100000000 bytes and needs 33 bits. Such
        // sizes are capped below at 0xFFFFFFFF, which a LONG shows as -1 until the reader casts it
        // back to unsigned.
        const UINT64 bytes = UINT64(d.videoMemoryMiB) << 20;
        char id[48];
        // Skipped displays count too: if the first display is mirroring, the first controller
        // listed is VideoController2.
        std::snprintf(id, sizeof id, "VideoController%zu", i + 1);
        all.push_back({{u"PNPDeviceID", Wide(pnp)},
                       {u"AdapterRAM", u"", LONG(DWORD(bytes > 0xFFFFFFFFull ? 0xFFFFFFFFull : bytes))},
                       {u"Name", Wide(d.description)},
                       {u"DeviceID", Wide(id)}});
    }
    return all;
}

// One per monitor that tells its name, as the monitor's own description block gives it.
std::vector<std::vector<Property>> MonitorIds() {
    std::vector<std::vector<Property>> all;
    const auto& displays = platform::GetVirtualDisplays();
    for (size_t i = 0; i < displays.size(); ++i) {
        const platform::VirtualDisplay& d = displays[i];
        if (!d.HasAdapter() || d.monitorName.empty()) continue;
        char instance[96];
        std::snprintf(instance, sizeof instance, "DISPLAY\\PLG%04X\\5&%08X&0&UID%u_0", unsigned(0x1000 + i),
                      unsigned(0x2e4f1a00 + i), unsigned(4352 + i));
        // The explicit vector picks the array constructor, so isArray is set before the characters
        // are added.
        Property name(u"UserFriendlyName", std::vector<LONG>{});
        // A plain char may be signed; without the cast, byte 0xE9 could become -23 instead of 233.
        for (char c : d.monitorName) name.numbers.push_back(LONG(static_cast<unsigned char>(c)));
        // The block holds a fixed field: the name is followed by zeros.
        name.numbers.resize(name.numbers.size() + 3, 0);
        // The length includes the added zeros, so a name of 5 characters is reported as 8.
        all.push_back({{u"InstanceName", Wide(instance)},
                       name,
                       {u"UserFriendlyNameLength", u"", LONG(name.numbers.size())}});
    }
    return all;
}

// Owns the instances gathered when the query ran, so a later change of the displays does not alter
// a running enumeration.
class Enumerator : public Object<IEnumWbemClassObject> {
public:
    explicit Enumerator(std::vector<std::vector<Property>> instances)
        : Object(kNoIid), m_instances(std::move(instances)) {}
    HRESULT STDMETHODCALLTYPE Reset() override {
        m_next = 0;
        return WBEM_S_NO_ERROR;
    }
    HRESULT STDMETHODCALLTYPE Next(LONG, ULONG count, IWbemClassObject** objects, ULONG* returned) override {
        if (!objects || !returned) return WBEM_E_INVALID_PARAMETER;
        ULONG n = 0;
        // Each object gets its own copy of the properties and belongs to the caller, who may keep
        // it after releasing the enumerator.
        for (; n < count && m_next < m_instances.size(); ++n) objects[n] = new ClassObject(m_instances[m_next++]);
        *returned = n;
        // With one instance left and a count of 2, one object is written, returned is 1 and the
        // answer is WBEM_S_FALSE. That is a success code, so a loop must look at returned or
        // compare the code to find its end.
        return n == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
    }

private:
    std::vector<std::vector<Property>> m_instances;
    size_t m_next = 0;
};

// Folds ASCII letters without regard to the locale, which suffices for the ASCII keywords and
// namespaces it is compared with.
std::u16string Lower(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return text;
}

class Services : public Object<IWbemServices> {
public:
    explicit Services(bool wmiNamespace) : Object(kNoIid), m_wmi(wmiNamespace) {}
    HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR className, LONG, void*, IEnumWbemClassObject** out) override {
        if (!className || !out) return WBEM_E_INVALID_PARAMETER;
        *out = nullptr;
        return Instances(className, out);
    }
    HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR language, const BSTR query, LONG, void*,
                                        IEnumWbemClassObject** out) override {
        if (!language || !query || !out) return WBEM_E_INVALID_PARAMETER;
        *out = nullptr;
        static const std::u16string kSelectAll = u"select * from ";
        const std::u16string text(query);
        // The language and the opening words may be in either letter case, but the spacing must
        // match. A query shorter than the prefix fails the comparison, so the substr below starts
        // within the text.
        if (Lower(std::u16string(language)) != u"wql" || Lower(text.substr(0, kSelectAll.size())) != kSelectAll)
            return WBEM_E_INVALID_PARAMETER;
        // The whole rest is taken as the class name. "SELECT * FROM WmiMonitorID" works, whereas
        // an added WHERE clause becomes part of the name and ends in WBEM_E_INVALID_CLASS.
        return Instances(text.substr(kSelectAll.size()), out);
    }

private:
    // Each class belongs to one namespace and must be spelled exactly. On failure out is left
    // alone, so both callers set it to null first.
    HRESULT Instances(const std::u16string& className, IEnumWbemClassObject** out) {
        if (!m_wmi && className == u"Win32_VideoController") *out = new Enumerator(VideoControllers());
        else if (m_wmi && className == u"WmiMonitorID") *out = new Enumerator(MonitorIds());
        else return WBEM_E_INVALID_CLASS;
        return WBEM_S_NO_ERROR;
    }

    // True for root\wmi, false for root\cimv2.
    bool m_wmi;
};

class Locator : public Object<IWbemLocator> {
public:
    Locator() : Object(IID_IWbemLocator) {}
    HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR nameSpace, const BSTR, const BSTR, const BSTR, LONG, const BSTR,
                                            void*, IWbemServices** out) override {
        if (!nameSpace || !out) return WBEM_E_INVALID_PARAMETER;
        *out = nullptr;
        const std::u16string ns = Lower(nameSpace);
        // The dot names the local machine. The long form \\.\root\wmi and the short root\wmi are
        // taken alike; a path with another machine name ends in WBEM_E_INVALID_NAMESPACE.
        const bool wmi = ns == u"\\\\.\\root\\wmi" || ns == u"root\\wmi";
        if (!wmi && ns != u"\\\\.\\root\\cimv2" && ns != u"root\\cimv2") return WBEM_E_INVALID_NAMESPACE;
        *out = new Services(wmi);
        return WBEM_S_NO_ERROR;
    }
};

}  // namespace

// An empty string still gets an allocation, so null for a non-null text means that memory ran out.
BSTR WINAPI SysAllocString(const OLECHAR* text) { return text ? AllocString(std::u16string(text)) : nullptr; }

void WINAPI SysFreeString(BSTR text) {
    // Steps back over the two UINTs to the address malloc returned, so the string must come from
    // AllocString.
    if (text) std::free(reinterpret_cast<UINT*>(text) - 2);
}

// Turns bytes into characters, 6 / 2 = 3 for "abc". The stored length is used, so a zero inside
// the text does not end it.
UINT WINAPI SysStringLen(BSTR text) { return text ? (reinterpret_cast<UINT*>(text) - 2)[1] / sizeof(OLECHAR) : 0; }

void WINAPI VariantInit(VARIANT* value) {
    if (value) std::memset(value, 0, sizeof *value);
}

HRESULT WINAPI VariantClear(VARIANT* value) {
    if (!value) return E_INVALIDARG;
    if (value->vt == VT_BSTR) SysFreeString(value->bstrVal);
    // VT_ARRAY is tested as a bit because it comes combined with the element type, as in VT_ARRAY
    // | VT_I4.
    if (value->vt & VT_ARRAY) SafeArrayDestroy(value->parray);
    // Resets the type to VT_EMPTY, so clearing the same variant again frees nothing twice.
    VariantInit(value);
    return S_OK;
}

namespace {

// Dimensions count from 1. An empty array has the bounds 0 and -1, so a loop from lower to upper
// does not run.
HRESULT Bound(SAFEARRAY* array, UINT dimension, LONG* bound, bool upper) {
    if (!array || !bound) return E_INVALIDARG;
    if (dimension != 1 || array->cDims != 1) return DISP_E_BADINDEX;
    *bound = array->rgsabound[0].lLbound + (upper ? LONG(array->rgsabound[0].cElements) - 1 : 0);
    return S_OK;
}

}  // namespace

HRESULT WINAPI SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound) {
    return Bound(array, dimension, bound, false);
}

HRESULT WINAPI SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound) {
    return Bound(array, dimension, bound, true);
}

HRESULT WINAPI SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* out) {
    if (!array || !indices || !out) return E_INVALIDARG;
    // Made relative to the lower bound. Negative results are refused before the cast to ULONG,
    // which would turn them into large numbers.
    const LONG at = indices[0] - array->rgsabound[0].lLbound;
    if (at < 0 || ULONG(at) >= array->rgsabound[0].cElements) return DISP_E_BADINDEX;
    // The output must have room for cbElements bytes, which is one LONG for arrays from MakeArray.
    std::memcpy(out, static_cast<const char*>(array->pvData) + size_t(at) * array->cbElements, array->cbElements);
    return S_OK;
}

HRESULT WINAPI SafeArrayDestroy(SAFEARRAY* array) {
    // Null is accepted because Get stores a null array when MakeArray runs out of memory, and
    // VariantClear passes it on.
    if (!array) return S_OK;
    std::free(array->pvData);
    std::free(array);
    return S_OK;
}

HRESULT platform::CreateWbemLocator(REFIID iid, LPVOID* object) {
    Locator* locator = new Locator;
    const HRESULT hr = locator->QueryInterface(iid, object);
    // Drops the creator's reference. The caller's own, added by QueryInterface, keeps the locator
    // alive; after a refusal this frees it.
    locator->Release();
    return hr;
}

// The objects made here are called directly, with no proxy between, so the security settings have
// nothing to act on and just a null pointer is refused.
HRESULT WINAPI CoSetProxyBlanket(IUnknown* proxy, DWORD, DWORD, OLECHAR*, DWORD, DWORD, void*, DWORD) {
    return proxy ? S_OK : E_INVALIDARG;
}
