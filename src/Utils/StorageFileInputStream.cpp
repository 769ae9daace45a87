#include "Utils/StorageFileInputStream.h"

#include <algorithm>
#include <cstring>

StorageFileInputStream::StorageFileInputStream(Storage::IStorageFile* file)
    : m_pFile(file), m_remaining(file ? file->GetSize() : 0) {
    // No chunk is longer than the file; the buffer is not cleared, every chunk is written first.
    m_buffer.reset(new unsigned char[std::max<DWORD>(std::min(kBufferSize, m_remaining), 1)]);
}

bool StorageFileInputStream::Next(const void** data, int* size) {
    if (m_remaining == 0) return false;
    const DWORD count = std::min(kBufferSize, m_remaining);
    const DWORD read = m_pFile->Read(m_buffer.get(), count);
    // A short read hands on zeros, never what an earlier chunk left.
    if (read < count) std::memset(m_buffer.get() + read, 0, count - read);
    *data = m_buffer.get();
    *size = int(count);
    m_byteCount += count;
    m_remaining -= count;
    return true;
}

void StorageFileInputStream::BackUp(int count) {
    if (count <= 0 || count > m_byteCount) return;  // outside the stream's contract
    m_pFile->Seek(m_pFile->Tell() - DWORD(count));
    m_byteCount -= count;
    m_remaining += DWORD(count);
}

// As protobuf's own streams: skipping exactly to the end succeeds; past it, the stream
// moves to the end and reports false (a field ending at the file's end must still parse).
bool StorageFileInputStream::Skip(int count) {
    if (count < 0) return false;
    const DWORD step = std::min(DWORD(count), m_remaining);
    m_pFile->Seek(m_pFile->Tell() + step);
    m_byteCount += step;
    m_remaining -= step;
    return DWORD(count) == step;
}
