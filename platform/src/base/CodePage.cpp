/*
 * Converts text between UTF-16 and the single-byte Windows code pages 1250 to 1258. Both
 * conversion calls get a table from TableFor, which builds it through iconv on first use and keeps
 * it until the process ends. CP_ACP is resolved by GetACP, from the value set through
 * SetAnsiCodePage or else from the locale variables. Since one unit matches one byte, output
 * counts equal input counts.
 */
#include <iconv.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/testing/Locale.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Errors.h"

namespace {

// Zero means that nothing is forced. Atomic because conversions on other threads may read it
// during a change.
std::atomic<UINT> g_forcedCodePage{0};

// Windows gives Cyrillic-script languages 1251 and Western ones 1252.
UINT LocaleCodePage() {
    static const char* const kCyrillic[] = {"ru", "uk", "be", "bg", "sr", "mk", "kk", "ky", "tt", "mn"};
    // In POSIX order of precedence. The first variable that isn't empty decides, even if a later
    // one names a Cyrillic language.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = getenv(name);
        if (!v || !*v) continue;
        // Cuts off territory, charset and modifier: "ru_RU.UTF-8" becomes "ru" and gives 1251,
        // while "C.UTF-8" becomes "C" and gives 1252.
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
            // Resets the converter, so a byte that failed leaves no state behind for the next.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // Keeps a byte only if it produced exactly two output bytes, that is, one UTF-16 unit.
            if (iconv(cd, &pin, &inLeft, &pout, &outLeft) == size_t(-1) || sizeof out - outLeft != 2) continue;
            // Low byte first: in code page 1251 the byte 0xC0 yields 0x10 0x04, joined to 0x0410.
            const WCHAR unit = WCHAR(BYTE(out[0]) | (BYTE(out[1]) << 8));
            m_bytes.emplace(unit, char(b));  // the first byte wins where two map to one unit
            m_units[b] = unit;
        }
        iconv_close(cd);
        // The loop starts at 1, so the terminator needs its own entry; without it Find would fail
        // on the closing zero of a string.
        m_bytes[0] = 0;
        // Bytes the code page leaves undefined pass through as the same code point.
        for (unsigned b = 1; b < 256; ++b)
            if (!m_units[b]) m_units[b] = WCHAR(b);
    }
    // The cast to BYTE matters where char is signed: 0xC0 would otherwise be a negative index.
    WCHAR Unit(char byte) const { return m_units[BYTE(byte)]; }
    bool Valid() const { return m_valid; }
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
    // Held during the build too, so two threads can't construct the same table. The returned
    // pointer stays good after unlocking, because unordered_map doesn't move its elements and
    // nothing erases them.
    std::lock_guard<std::mutex> guard(lock);
    // Constructs a table just when the page has none yet. A page iconv doesn't know is kept as an
    // invalid entry, so it isn't tried again.
    const CodePageTable& table = tables.try_emplace(codePage, codePage).first->second;
    return table.Valid() ? &table : nullptr;
}

}  // namespace

UINT WINAPI GetACP() {
    const UINT forced = g_forcedCodePage.load();
    return forced ? forced : LocaleCodePage();
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR wide, int wideCount, LPSTR multiByte,
                               int multiByteSize, LPCSTR defaultChar, BOOL* usedDefaultChar) {
    const CodePageTable* table = TableFor(codePage);
    if (!table || !wide || wideCount == 0 || wideCount < -1 || multiByteSize < 0 || (multiByteSize && !multiByte)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A count of -1 includes the terminator: u"ab" counts as 3 and the output ends in zero. With
    // an explicit count no terminator is added.
    if (wideCount == -1) {
        wideCount = 0;
        while (wide[wideCount]) ++wideCount;
        ++wideCount;
    }
    if (usedDefaultChar) *usedDefaultChar = FALSE;
    if (multiByteSize == 0) return wideCount;  // one byte per unit in a single-byte code page
    // Checked before the loop, so a buffer that is too small gets no partial output.
    if (multiByteSize < wideCount) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (int i = 0; i < wideCount; ++i) {
        if (table->Find(wide[i], &multiByte[i])) continue;
        // Replacement works per unit, so a character stored as a surrogate pair becomes two
        // default characters.
        multiByte[i] = defaultChar ? *defaultChar : '?';
        if (usedDefaultChar) *usedDefaultChar = TRUE;
    }
    return wideCount;
}

int WINAPI MultiByteToWideChar(UINT codePage, DWORD, LPCSTR multiByte, int multiByteCount, LPWSTR wide,
                               int wideSize) {
    const CodePageTable* table = TableFor(codePage);
    if (!table || !multiByte || multiByteCount == 0 || multiByteCount < -1 || wideSize < 0 || (wideSize && !wide)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (multiByteCount == -1) multiByteCount = int(strlen(multiByte)) + 1;
    if (wideSize == 0) return multiByteCount;
    if (wideSize < multiByteCount) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (int i = 0; i < multiByteCount; ++i) wide[i] = table->Unit(multiByte[i]);
    return multiByteCount;
}

namespace platform::testing {

// Passing 0 returns to the locale's choice. GetACP reads the value on each call, so a change
// affects the next conversion.
void SetAnsiCodePage(UINT codePage) { g_forcedCodePage.store(codePage); }

}  // namespace platform::testing
