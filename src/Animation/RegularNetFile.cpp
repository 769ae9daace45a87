// The surface cache file: a 52-byte header (format 0, version 1, fingerprint, grid), then one
// 20-byte record (row, column, x, y, height) per node, column by column. Little-endian words.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Animation/NavigationSurface.h"
#include "Animation/RegularNet.h"
#include "Utils/Log.h"
#include "Utils/MainStorage.h"

namespace {
const char* const kBadFormat = "Error while loading surface, bad surface format. \n";
const char* const kBadVersion = "Error while loading surface, bad surface file header version. \n";
const char* const kOtherObject =
    "Warning trying to load surface, while object (to generate surface from) is different from hashed. \n";

// Builds the value from bytes by shifts, so neither the host's byte order nor the alignment of the
// address matters. The memcpy then reinterprets the same 32 bits as T, which lets one routine read
// integers and floats.
template <typename T>
T Word(const uint8_t* at) {
    static_assert(sizeof(T) == 4);
    uint32_t v = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
    T out;
    std::memcpy(&out, &v, 4);
    return out;
}

// The inverse of Word: the low byte goes out first. The integer 258 (0x0102) becomes the bytes 02
// 01 00 00.
template <typename T>
void PutWord(std::vector<uint8_t>& out, T value) {
    static_assert(sizeof(T) == 4);
    uint32_t v;
    std::memcpy(&v, &value, 4);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(v >> shift));
}
}  // namespace

// Owns the file handle for the whole load, so the handle is closed whether the contents are
// accepted or refused. A file that can't be opened returns false without a log line.
bool RegularNet::LoadFromFile(const char* name, const GeometryHash& fingerprint, int xIntervals, int yIntervals) {
    Storage::CMainStorage* storage = GetMainStorage();
    Storage::IStorageFile* file = storage->Open(name);
    if (!file) return false;
    const bool loaded = LoadFromStorageFile(file, fingerprint, xIntervals, yIntervals);
    storage->Close(file);
    return loaded;
}

// Checks size, format, version, fingerprint and interval range in that order, and a failure in any
// of these leaves the net untouched. Only the later interval comparison can refuse after members
// have changed.
bool RegularNet::LoadFromStorageFile(Storage::IStorageFile* file, const GeometryHash& fingerprint, int xIntervals,
                                     int yIntervals) {
    // The file comes from outside: everything is checked before anything is sized from it.
    uint8_t header[kFileHeaderSize];
    const DWORD size = file->GetSize();
    // The size test comes first, so a file shorter than the header is refused without being read.
    if (size < kFileHeaderSize || file->Read(header, DWORD(kFileHeaderSize)) != kFileHeaderSize) {
        LogMessage(GetMainLog(), "%s", kBadFormat);
        return false;
    }
    if (Word<int32_t>(header) != 0) {
        LogMessage(GetMainLog(), "%s", kBadFormat);
        return false;
    }
    if (Word<int32_t>(header + 4) != 1) {
        LogMessage(GetMainLog(), "%s", kBadVersion);
        return false;
    }
    if (!(GeometryHash(Word<uint32_t>(header + 8), Word<uint32_t>(header + 12), Word<uint32_t>(header + 16)) ==
          fingerprint)) {
        LogMessage(GetMainLog(), "%s", kOtherObject);
        return false;
    }
    const int32_t fileX = Word<int32_t>(header + 44), fileY = Word<int32_t>(header + 48);
    if (fileX < 1 || fileY < 1 || fileX > kMaxIntervals || fileY > kMaxIntervals) {
        LogMessage(GetMainLog(), "%s", kBadFormat);
        return false;
    }
    // The grid values are taken before the interval test: a refused file still leaves them.
    m_extentX = Word<float>(header + 20);
    m_extentY = Word<float>(header + 24);
    m_cellWidth = Word<float>(header + 28);
    m_cellHeight = Word<float>(header + 32);
    m_originX = Word<float>(header + 36);
    m_originY = Word<float>(header + 40);
    m_xIntervals = fileX;
    m_yIntervals = fileY;
    // A requested count of 0 accepts whatever the file holds. Asking for 0 by 20 takes a 35 by 20
    // file but refuses a 35 by 25 one.
    if ((xIntervals != 0 && xIntervals != fileX) || (yIntervals != 0 && yIntervals != fileY)) {
        LogMessage(GetMainLog(), "%s", kOtherObject);
        return false;
    }
    // The grid is sized in nodes, one more than the intervals on each axis: 10 intervals need 11
    // nodes.
    CreateGrid(m_originX, m_originY, m_extentX, m_extentY, fileX + 1, fileY + 1);
    // Records are read one at a time: a long file costs time, never memory.
    uint8_t record[kFileRecordSize];
    // The offset never passes size, so the unsigned subtraction can't wrap. With 100 bytes,
    // records are read at 52 and 72; at 92 only 8 bytes are left, and they are ignored.
    for (DWORD at = DWORD(kFileHeaderSize); size - at >= kFileRecordSize; at += DWORD(kFileRecordSize)) {
        // A short read ends the loop but not the load: the nodes added so far stay and the result
        // is still true.
        if (file->Read(record, DWORD(kFileRecordSize)) != kFileRecordSize) break;
        // The stored x and y at offsets 8 and 12 are not read back; only row, column and height
        // are passed on.
        AddNode(Word<int32_t>(record), Word<int32_t>(record + 4), Word<float>(record + 16));
    }
    return true;
}

// The order of the PutWord calls is the file layout, so it must stay in step with the offsets used
// in LoadFromStorageFile.
bool RegularNet::SaveToFile(const char* name, const GeometryHash& fingerprint) {
    std::vector<uint8_t> bytes;
    for (int32_t word : {0, 1}) PutWord(bytes, word);
    for (uint32_t word : {fingerprint.h0, fingerprint.h1, fingerprint.h2}) PutWord(bytes, word);
    for (float word : {m_extentX, m_extentY, m_cellWidth, m_cellHeight, m_originX, m_originY}) PutWord(bytes, word);
    PutWord(bytes, int32_t(m_xIntervals));
    PutWord(bytes, int32_t(m_yIntervals));
    // Both bounds are inclusive because nodes outnumber intervals by one. Missing nodes get no
    // record and no count is stored, so the loader works out the number of records from the file
    // size.
    for (int c = 0; c <= m_xIntervals; ++c)
        for (int r = 0; r <= m_yIntervals; ++r)
            if (const NetNode* node = GetNode(r, c)) {
                PutWord(bytes, int32_t(r));
                PutWord(bytes, int32_t(c));
                for (float word : {node->GetX(), node->GetY(), node->GetHeight()}) PutWord(bytes, word);
            }
    FILE* file = fopen(name, "wb");
    if (!file) {
        LogMessage(GetMainLog(), "Error while saving surface. Can't open file %s.\n", name);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing flushes buffered data and can fail even when fwrite took every byte, so both results
    // count. It runs before the test so that a failed write still closes the file.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        LogMessage(GetMainLog(), "Error while saving surface. Can't write file %s.\n", name);
        return false;
    }
    return true;
}
