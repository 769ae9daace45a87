#pragma once
// Lets protobuf parse straight from an open storage file, in 10 MiB chunks through one buffer.
// The file is not owned and must stay open while the stream lives.
#include <google/protobuf/io/zero_copy_stream.h>

#include <memory>

#include "Utils/Storage.h"

class StorageFileInputStream : public google::protobuf::io::ZeroCopyInputStream {
public:
    static constexpr DWORD kBufferSize = 10 * 1024 * 1024;

    explicit StorageFileInputStream(Storage::IStorageFile* file);

    // Each call overwrites the previous chunk.
    bool Next(const void** data, int* size) override;
    // The backed-up bytes are read again from the file by the next Next.
    void BackUp(int count) override;
    // Skipping exactly to the end succeeds; past it the stream stops at the end and says false.
    bool Skip(int count) override;
    int64_t ByteCount() const override { return m_byteCount; }

private:
    Storage::IStorageFile* m_pFile;
    std::unique_ptr<unsigned char[]> m_buffer;
    int64_t m_byteCount = 0;
    DWORD m_remaining;
};
