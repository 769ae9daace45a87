#include "Utils/Storage.h"

#include <boost/regex.hpp>

#include "Utils/Log.h"

namespace Storage {

int64_t IStorage::GetFileTime(const char*) { return 0; }

struct CNamePattern::Impl {
    boost::regex regex;
    bool valid = false;
};

CNamePattern::CNamePattern(const char* pattern) : m_pImpl(new Impl) {
    try {
        m_pImpl->regex = boost::regex(pattern ? pattern : "", boost::regex::ECMAScript | boost::regex::icase);
        m_pImpl->valid = true;
    } catch (const std::exception& e) {
        // A broken pattern matches nothing rather than taking the program down.
        LogMessage(GetMainLog(), "Invalid file name pattern \"%s\": %s\n", pattern ? pattern : "", e.what());
    }
}

CNamePattern::~CNamePattern() { delete m_pImpl; }

bool CNamePattern::Matches(const std::string& name) const {
    if (!m_pImpl->valid) return false;
    try {
        return boost::regex_match(name, m_pImpl->regex);
    } catch (const std::exception& e) {
        // Too complex a match for this name: the name is not selected.
        LogMessage(GetMainLog(), "File name pattern failed on a name of %zu characters: %s\n", name.size(), e.what());
        return false;
    }
}

}  // namespace Storage
