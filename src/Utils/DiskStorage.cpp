/*
 * Serves files from a disk folder: names are appended to the root that SetRoot stored, and an
 * opened file becomes an object owning its C stream and one data buffer. Whoever opens a file must
 * hand it back through Close, which deletes the object and so closes the stream. Reading, Tell and
 * Seek share the stream's single position.
 */
#include "Utils/DiskStorage.h"

#include <cstring>

#include "Utils/FileTime.h"
#include "platform/CRT.h"
#include "platform/Win32.h"

namespace Storage {

void CDiskStorage::SetRoot(const char* folder) {
    m_root = folder ? folder : "";
    // Names are appended directly, so the root must end in a backslash; a null or empty folder
    // becomes a lone backslash.
    if (m_root.empty() || m_root.back() != '\\') m_root += '\\';
}

IStorageFile* CDiskStorage::Open(const char* name) {
    if (!name) return nullptr;
    const std::string path = m_root + name;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    // Windows cannot open a folder as a file; Linux can, and its reads then fail.
    struct _stat st;
    if (_stat(path.c_str(), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
        fclose(f);
        return nullptr;
    }
    return new CDiskFile(f);
}

void CDiskStorage::Close(IStorageFile* file) { delete file; }

bool CDiskStorage::FindFiles(const char* pattern, std::vector<std::string>* names) {
    WIN32_FIND_DATAA data;
    // Lists everything and leaves the matching to CNamePattern. The result is false only when the
    // listing cannot start; no matching name still gives true.
    HANDLE find = FindFirstFileA((m_root + "*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    if (names) {
        const CNamePattern match(pattern);
        do {
            if (match.Matches(data.cFileName)) names->push_back(data.cFileName);
        } while (FindNextFileA(find, &data));
    }
    FindClose(find);
    return true;
}

int64_t CDiskStorage::GetFileTime(const char* name) {
    int64_t seconds = 0;
    GetFileModificationTime(name, seconds);
    return seconds;
}

CDiskFile::~CDiskFile() {
    if (m_pFile) fclose(m_pFile);
    delete[] m_pData;
}

DWORD CDiskFile::GetSize() {
    const long pos = ftell(m_pFile);
    fseek(m_pFile, 0, SEEK_END);
    const long size = ftell(m_pFile);
    fseek(m_pFile, pos, SEEK_SET);
    return size < 0 ? 0 : DWORD(size);
}

DWORD CDiskFile::Read(void* dst, DWORD n) { return n ? DWORD(fread(dst, 1, n, m_pFile)) : 0; }

DWORD CDiskFile::Tell() {
    const long pos = ftell(m_pFile);
    return pos < 0 ? 0 : DWORD(pos);
}

void CDiskFile::Seek(DWORD pos) { fseek(m_pFile, long(pos), SEEK_SET); }

// Peeks at the next n bytes without moving the position. The pointer lasts until the next GetData,
// ReleaseData or the file's deletion.
const void* CDiskFile::GetData(DWORD n) {
    ReleaseData();
    // Zero-filled, so a request past the end hands out zeros rather than stale memory.
    m_pData = new unsigned char[n ? n : 1]();
    const DWORD pos = Tell();
    Read(m_pData, n);
    Seek(pos);
    return m_pData;
}

void CDiskFile::ReleaseData() {
    delete[] m_pData;
    m_pData = nullptr;
}

}  // namespace Storage
