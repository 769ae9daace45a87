/*
 * Keeps one process-wide language table, loaded from resource 11 and set to English; the
 * namespace-scope reference makes it during static initialisation instead of at first use.
 */
#include "Settings/SettingsLanguageTable.h"

#include "Utils/ProcessWide.h"

namespace {

constexpr int kLanguageTableResource = 11;

class CSettingsLanguageTable : public CLanguageTable {
public:
    CSettingsLanguageTable() {
        Load("", kLanguageTableResource);
        SetLanguage("en");
    }
};

[[maybe_unused]] CLanguageTable& s_languageTable = GetSettingsLanguageTable();

}  // namespace

CLanguageTable& GetSettingsLanguageTable() { return ProcessWide<CSettingsLanguageTable>::Get(); }
