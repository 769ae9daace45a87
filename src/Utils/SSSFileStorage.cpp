/*
 * Serves the entries of a pack file, itself opened from a parent storage, as separate files.
 * OpenPack reads the directory at the start of the pack into m_entries, keyed by name and kind;
 * Open looks up a key there and reads the whole entry into memory for a new CSSSFile. All reads
 * share the pack file's one position, so each seeks first. ClosePack returns the pack file to its
 * parent and must run before another pack is opened, as OpenPack does.
 */
#include "Utils/SSSFileStorage.h"

#include <algorithm>
#include <cstring>

#include "Utils/Log.h"

namespace Storage {

namespace {

// Reads little-endian fields from the directory bytes; any read past the end marks it broken.
class CDirectoryReader {
public:
    explicit CDirectoryReader(const std::vector<unsigned char>& bytes) : m_bytes(bytes) {}
    bool Ok() const { return m_ok; }

    uint32_t Number(size_t width) {
        if (!Has(width)) return 0;
        uint32_t v = 0;
        // The first byte is the lowest: bytes 34 12 (hex) give 0x1234.
        for (size_t i = 0; i < width; ++i) v |= uint32_t(m_bytes[m_pos + i]) << (8 * i);
        m_pos += width;
        return v;
    }

    std::string Text(size_t length) {
        if (!Has(length)) return std::string();
        std::string s(reinterpret_cast<const char*>(m_bytes.data()) + m_pos, length);
        m_pos += length;
        return s;
    }

private:
    bool Has(size_t n) {
        // m_pos never passes the size, so the subtraction cannot wrap, as m_pos + n could. Once
        // false, m_ok stays false and all later reads return zero or empty text.
        m_ok = m_ok && n <= m_bytes.size() - m_pos;
        return m_ok;
    }

    const std::vector<unsigned char>& m_bytes;
    size_t m_pos = 0;
    bool m_ok = true;
};

uint32_t ReadU32(IStorageFile* file) {
    // Zeroed first, so bytes missing after a short read count as 0.
    unsigned char b[4] = {};
    file->Read(b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

}  // namespace

CSSSFileStorage::~CSSSFileStorage() { ClosePack(); }

void CSSSFileStorage::ClosePack() {
    if (m_pPackFile && m_pParent) m_pParent->Close(m_pPackFile);
    m_pPackFile = nullptr;
    m_pParent = nullptr;
    m_entries.clear();
}

// Entries of different kinds may share a name, so a known kind becomes a suffix: name "lamp" with
// kind "L" gives "lamp+light". Any other kind leaves the name as it is.
std::string CSSSFileStorage::KeyOf(const std::string& name, const std::string& kind) {
    static const std::pair<const char*, const char*> kKinds[] = {
        {"GO", "object"}, {"C", "camera"}, {"L", "light"}, {"M", "material"}, {"Env", "environment"}};
    for (const auto& [code, word] : kKinds)
        if (kind == code) return name + "+" + word;
    return name;
}

bool CSSSFileStorage::OpenPack(IStorage* parent, const char* name) {
    ClosePack();
    if (!parent) return false;
    m_pPackFile = parent->Open(name);
    if (!m_pPackFile) return false;
    m_pParent = parent;
    if (ReadDirectory()) return true;
    LogMessage(GetMainLog(), "Pack file %s is broken: its directory runs past the end\n", name);
    // Also drops the entries read before the directory broke off.
    ClosePack();
    return false;
}

bool CSSSFileStorage::ReadDirectory() {
    const DWORD size = m_pPackFile->GetSize();
    if (size < 4) return false;
    m_pPackFile->Seek(0);
    const uint32_t length = ReadU32(m_pPackFile);
    // Checked before the allocation, so a false length cannot ask for more memory than the pack
    // holds.
    if (length > size - 4) return false;
    std::vector<unsigned char> bytes(length);
    if (m_pPackFile->Read(bytes.data(), length) != length) return false;

    CDirectoryReader dir(bytes);
    const uint32_t count = dir.Number(2);
    for (uint32_t i = 0; i < count && dir.Ok(); ++i) {
        Entry e;
        // Both texts are preceded by their length in two bytes.
        e.name = dir.Text(dir.Number(2));
        e.kind = dir.Text(dir.Number(2));
        e.offset = dir.Number(4);
        e.spare = dir.Number(4);
        // A later entry with the same key replaces the earlier one.
        if (dir.Ok()) m_entries[KeyOf(e.name, e.kind)] = std::move(e);
    }
    return dir.Ok();
}

IStorageFile* CSSSFileStorage::Open(const char* key) {
    if (!key || !m_pPackFile) return nullptr;
    auto it = m_entries.find(key);
    if (it == m_entries.end()) return nullptr;
    std::vector<unsigned char> bytes;
    if (!ReadEntry(it->second.offset, bytes)) {
        LogMessage(GetMainLog(), "Pack entry %s runs past the end of its pack\n", key);
        return nullptr;
    }
    return new CSSSFile(std::move(bytes));
}

bool CSSSFileStorage::ReadEntry(uint32_t offset, std::vector<unsigned char>& bytes) {
    const DWORD size = m_pPackFile->GetSize();
    // An entry is a four-byte length followed by its data. With a pack of 100 bytes and offset 90,
    // 10 bytes remain, so the length may be at most 6.
    if (offset > size || size - offset < 4) return false;
    m_pPackFile->Seek(offset);
    const uint32_t length = ReadU32(m_pPackFile);
    if (length > size - offset - 4) return false;
    bytes.resize(length);
    return m_pPackFile->Read(bytes.data(), length) == length;
}

void CSSSFileStorage::Close(IStorageFile* file) { delete file; }

bool CSSSFileStorage::FindFiles(const char* pattern, std::vector<std::string>* names) {
    const CNamePattern match(pattern);
    bool found = false;
    for (const auto& entry : m_entries) {
        if (!match.Matches(entry.first)) continue;
        found = true;
        if (!names) break;
        names->push_back(entry.first);
    }
    return found;
}

DWORD CSSSFile::Read(void* dst, DWORD n) {
    const DWORD count = std::min<DWORD>(n, GetSize() - m_pos);
    if (count) memcpy(dst, m_data.data() + m_pos, count);
    m_pos += count;
    return count;
}

// Read relies on this limit: it subtracts m_pos from the size without a check.
void CSSSFile::Seek(DWORD pos) { m_pos = std::min(pos, GetSize()); }

const void* CSSSFile::GetData(DWORD) { return m_data.data() + m_pos; }

}  // namespace Storage
