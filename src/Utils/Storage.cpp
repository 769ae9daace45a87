#include "Utils/Storage.h"

// GCC 12 reports a false "maybe uninitialized" inside <regex> when built with sanitizers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>

#include "Utils/Log.h"

namespace Storage {

int64_t IStorage::GetFileTime(const char*) { return 0; }

struct CNamePattern::Impl {
    std::regex regex;
    bool valid = false;
};

CNamePattern::CNamePattern(const char* pattern) : m_pImpl(new Impl) {
    try {
        m_pImpl->regex = std::regex(pattern ? pattern : "", std::regex::ECMAScript | std::regex::icase);
        m_pImpl->valid = true;
    } catch (const std::regex_error& e) {
        // A broken pattern matches nothing rather than taking the program down.
        LogMessage(GetMainLog(), "Invalid file name pattern \"%s\": %s\n", pattern ? pattern : "", e.what());
    }
}

CNamePattern::~CNamePattern() { delete m_pImpl; }

bool CNamePattern::Matches(const std::string& name) const {
    return m_pImpl->valid && std::regex_match(name, m_pImpl->regex);
}

}  // namespace Storage

#pragma GCC diagnostic pop
