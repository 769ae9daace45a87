#include "Utils/StorageFileInputStream.h"

#include <algorithm>

StorageFileInputStream::StorageFileInputStream(Storage::IStorageFile* file)
    : m_pFile(file), m_remaining(file ? file->GetSize() : 0) {
    // No chunk is longer than the file: a small pack needs no 10 MiB of zeroed buffer.
    m_buffer.resize(std::min(kBufferSize, m_remaining));
}

bool StorageFileInputStream::Next(const void** data, int* size) {
    if (m_remaining == 0) return false;
    const DWORD count = std::min(kBufferSize, m_remaining);
    m_pFile->Read(m_buffer.data(), count);
    *data = m_buffer.data();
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
