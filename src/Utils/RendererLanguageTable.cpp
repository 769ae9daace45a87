// The renderer's language table: its RCDATA resource with English current. It is made by a
// static initialiser, so every text the program shows can be translated from the first one on.
#include "Utils/LanguageTable.h"
#include "Utils/ProcessWide.h"

namespace {

constexpr int kLanguageTableResource = 111;

class CRendererLanguageTable : public CLanguageTable {
public:
    CRendererLanguageTable() {
        Load("", kLanguageTableResource);
        SetLanguage("en");
    }
};

[[maybe_unused]] CLanguageTable& s_languageTable = GetLanguageTable();

}  // namespace

CLanguageTable& GetLanguageTable() { return ProcessWide<CRendererLanguageTable>::Get(); }
