/*
 * Serves a module's RCDATA resources as files and searches its resource names by pattern. Open
 * finds, loads and locks a resource, then hands the pointer and size to a new CResourceFile, which
 * reads from that memory and must go back through Close. FindFiles works on a name list gathered
 * at the first search.
 */
#include "Utils/ResourceStorage.h"

#include <algorithm>
#include <cstring>

#include "platform/Win32.h"

namespace Storage {

namespace {

std::string NameOf(LPCSTR id) {
    // An integer id is no pointer to text, so it is written as digits: id 111 becomes "111".
    return IS_INTRESOURCE(id) ? std::to_string(unsigned(ULONG_PTR(id))) : std::string(id);
}

// Types keep their enumerated form: an integer type must be passed back as MAKEINTRESOURCE.
BOOL CALLBACK CollectType(HMODULE, LPSTR type, LONG_PTR param) {
    reinterpret_cast<std::vector<LPSTR>*>(param)->push_back(type);
    return TRUE;
}

BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR param) {
    reinterpret_cast<std::vector<std::string>*>(param)->push_back(NameOf(name));
    return TRUE;
}

}  // namespace

IStorageFile* CResourceStorage::Open(const char* name) {
    if (!name) return nullptr;
    HRSRC info = FindResourceA(m_hModule, name, RT_RCDATA);
    if (!info) return nullptr;
    const DWORD size = SizeofResource(m_hModule, info);
    HGLOBAL resource = LoadResource(m_hModule, info);
    const void* data = resource ? LockResource(resource) : nullptr;
    if (!data) return nullptr;
    return new CResourceFile(static_cast<const unsigned char*>(data), size, resource);
}

void CResourceStorage::Close(IStorageFile* file) { delete file; }

void CResourceStorage::CollectNames() {
    std::vector<LPSTR> types;
    EnumResourceTypesA(m_hModule, CollectType, reinterpret_cast<LONG_PTR>(&types));
    for (LPSTR type : types)
        EnumResourceNamesA(m_hModule, type, CollectName, reinterpret_cast<LONG_PTR>(&m_names));
}

bool CResourceStorage::FindFiles(const char* pattern, std::vector<std::string>* names) {
    // The list is kept between searches; only while it is empty are the names gathered again.
    if (m_names.empty()) CollectNames();
    const CNamePattern match(pattern);
    bool found = false;
    for (const std::string& name : m_names) {
        if (!match.Matches(name)) continue;
        found = true;
        // Without an output list the caller only asks whether a name matches, so the first match
        // settles it.
        if (!names) break;
        names->push_back(name);
    }
    return found;
}

CResourceFile::~CResourceFile() { FreeResource(m_hResource); }

DWORD CResourceFile::Read(void* dst, DWORD n) {
    // Never past the end of the resource: a longer request copies what remains.
    const DWORD count = std::min(n, m_size - m_pos);
    if (count) memcpy(dst, m_pData + m_pos, count);
    m_pos += count;
    return count;
}

// Clamping keeps m_pos at or below m_size, so the subtraction in Read cannot wrap.
void CResourceFile::Seek(DWORD pos) { m_pos = std::min(pos, m_size); }

// Points into the resource at the current position, without moving it.
const void* CResourceFile::GetData(DWORD) { return m_pData + m_pos; }

}  // namespace Storage
