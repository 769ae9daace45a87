#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/testing/Locale.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Errors.h"

namespace {

std::atomic<UINT> g_forcedCodePage{0};

// Windows gives Cyrillic-script languages 1251 and Western ones 1252.
UINT LocaleCodePage() {
    static const char* const kCyrillic[] = {"ru", "uk", "be", "bg", "sr", "mk", "kk", "ky", "tt", "mn"};
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = getenv(name);
        if (!v || !*v) continue;
        const std::string language(v, strcspn(v, "_.@"));
        for (const char* c : kCyrillic)
            if (language == c) return 1251;
        return 1252;
    }
    return 1252;
}

// A single-byte code page as a map from UTF-16 code unit to byte, built from iconv once.
class CodePageTable {
public:
    explicit CodePageTable(UINT codePage) {
        const std::string name = "CP" + std::to_string(codePage);
        iconv_t cd = iconv_open("UTF-16LE", name.c_str());
        if (cd == iconv_t(-1)) return;
        m_valid = true;
        for (unsigned b = 1; b < 256; ++b) {
            char in = char(b), out[8];
            char* pin = &in;
            char* pout = out;
            size_t inLeft = 1, outLeft = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &pin, &inLeft, &pout, &outLeft) == size_t(-1) || sizeof out - outLeft != 2) continue;
            const WCHAR unit = WCHAR(BYTE(out[0]) | (BYTE(out[1]) << 8));
            m_units[b] = unit;
            m_bytes.emplace(unit, char(b));  // the first byte wins where two map to one unit
        }
        iconv_close(cd);
        m_bytes[0] = 0;
    }
    bool Valid() const { return m_valid; }
    // A byte the code page leaves undefined keeps its value, as a C1 control unit.
    WCHAR Unit(BYTE b) const { return m_units[b] ? m_units[b] : WCHAR(b); }
    // False when the code page has no byte for the unit.
    bool Find(WCHAR unit, char* byte) const {
        const auto it = m_bytes.find(unit);
        if (it == m_bytes.end()) return false;
        *byte = it->second;
        return true;
    }

private:
    bool m_valid = false;
    std::unordered_map<WCHAR, char> m_bytes;
    WCHAR m_units[256] = {};
};

const CodePageTable* TableFor(UINT codePage) {
    if (codePage == CP_ACP) codePage = GetACP();
    if (codePage < 1250 || codePage > 1258) return nullptr;
    static std::mutex lock;
    static std::unordered_map<UINT, CodePageTable> tables;
    std::lock_guard<std::mutex> guard(lock);
    const CodePageTable& table = tables.try_emplace(codePage, codePage).first->second;
    return table.Valid() ? &table : nullptr;
}

// Converts between UTF-8 and UTF-16LE with iconv; a sequence iconv refuses (bad UTF-8, an unpaired
// surrogate) is skipped by one unit of its input and replaced by U+FFFD.
std::string Iconv(const char* to, const char* from, const char* in, size_t inSize, size_t unit) {
    static const char kReplacementUtf8[] = "\xEF\xBF\xBD";
    static const char kReplacementUtf16[] = "\xFD\xFF";
    const bool toUtf8 = strcmp(to, "UTF-8") == 0;
    std::string out;
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) return out;
    char buffer[1024];
    char* pin = const_cast<char*>(in);
    size_t inLeft = inSize;
    while (inLeft > 0) {
        char* pout = buffer;
        size_t outLeft = sizeof buffer;
        const size_t r = iconv(cd, &pin, &inLeft, &pout, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
        if (r != size_t(-1) || errno == E2BIG) continue;
        // EILSEQ or EINVAL (cut short at the end): skip one input unit.
        const size_t skip = std::min(unit, inLeft);
        pin += skip;
        inLeft -= skip;
        out.append(toUtf8 ? kReplacementUtf8 : kReplacementUtf16, toUtf8 ? 3 : 2);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

int Utf16ToUtf8(LPCWSTR wide, int wideCount, LPSTR multiByte, int multiByteSize) {
    std::string bytes(size_t(wideCount) * 2, '\0');
    for (int i = 0; i < wideCount; ++i) {
        bytes[size_t(i) * 2] = char(wide[i] & 0xff);
        bytes[size_t(i) * 2 + 1] = char(wide[i] >> 8);
    }
    const std::string utf8 = Iconv("UTF-8", "UTF-16LE", bytes.data(), bytes.size(), 2);
    if (multiByteSize == 0) return int(utf8.size());
    if (size_t(multiByteSize) < utf8.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(multiByte, utf8.data(), utf8.size());
    return int(utf8.size());
}

int Utf8ToUtf16(LPCSTR multiByte, int multiByteCount, LPWSTR wide, int wideSize) {
    const std::string units = Iconv("UTF-16LE", "UTF-8", multiByte, size_t(multiByteCount), 1);
    const size_t count = units.size() / 2;
    if (wideSize == 0) return int(count);
    if (size_t(wideSize) < count) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (size_t i = 0; i < count; ++i) wide[i] = WCHAR(BYTE(units[2 * i]) | (BYTE(units[2 * i + 1]) << 8));
    return int(count);
}

}  // namespace

UINT WINAPI GetACP() {
    const UINT forced = g_forcedCodePage.load();
    return forced ? forced : LocaleCodePage();
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR wide, int wideCount, LPSTR multiByte,
                               int multiByteSize, LPCSTR defaultChar, BOOL* usedDefaultChar) {
    if (codePage == CP_UTF8) {
        if (!wide || wideCount == 0 || wideCount < -1 || multiByteSize < 0 || (multiByteSize && !multiByte)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if (wideCount == -1) wideCount = int(std::char_traits<char16_t>::length(wide)) + 1;
        if (usedDefaultChar) *usedDefaultChar = FALSE;
        return Utf16ToUtf8(wide, wideCount, multiByte, multiByteSize);
    }
    const CodePageTable* table = TableFor(codePage);
    if (!table || !wide || wideCount == 0 || wideCount < -1 || multiByteSize < 0 || (multiByteSize && !multiByte)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (wideCount == -1) {
        wideCount = 0;
        while (wide[wideCount]) ++wideCount;
        ++wideCount;
    }
    if (usedDefaultChar) *usedDefaultChar = FALSE;
    if (multiByteSize == 0) return wideCount;  // one byte per unit in a single-byte code page
    if (multiByteSize < wideCount) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (int i = 0; i < wideCount; ++i) {
        if (table->Find(wide[i], &multiByte[i])) continue;
        multiByte[i] = defaultChar ? *defaultChar : '?';
        if (usedDefaultChar) *usedDefaultChar = TRUE;
    }
    return wideCount;
}

int WINAPI MultiByteToWideChar(UINT codePage, DWORD, LPCSTR multiByte, int multiByteCount, LPWSTR wide,
                               int wideSize) {
    const CodePageTable* table = codePage == CP_UTF8 ? nullptr : TableFor(codePage);
    if ((codePage != CP_UTF8 && !table) || !multiByte || multiByteCount == 0 || multiByteCount < -1 || wideSize < 0 ||
        (wideSize && !wide)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (multiByteCount == -1) multiByteCount = int(strlen(multiByte)) + 1;
    if (codePage == CP_UTF8) return Utf8ToUtf16(multiByte, multiByteCount, wide, wideSize);
    if (wideSize == 0) return multiByteCount;
    if (wideSize < multiByteCount) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (int i = 0; i < multiByteCount; ++i) wide[i] = multiByte[i] ? table->Unit(BYTE(multiByte[i])) : 0;
    return multiByteCount;
}

namespace platform::testing {

void SetAnsiCodePage(UINT codePage) { g_forcedCodePage.store(codePage); }

}  // namespace platform::testing
