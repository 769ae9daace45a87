// Buffered RIFF file I/O on disk files and memory blocks.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/CRT.h"
#include "platform/Multimedia.h"

namespace {

// A window onto the file: buf holds endRead valid bytes that begin at file offset bufOffset, and
// next stays between 0 and endRead. For a memory file the window is the whole block, bufOffset
// stays 0 and the memory remains the caller's.
struct MmioFile {
    FILE* file = nullptr;        // null for a memory file
    std::vector<char> own;       // the I/O buffer of a disk file
    char* buf = nullptr;
    LONG bufSize = 0;
    int64_t bufOffset = 0;       // file offset of buf[0]
    LONG next = 0;               // read position inside buf
    LONG endRead = 0;            // valid bytes in buf
    DWORD flags = 0;

    // The logical file position, which for a disk file differs from the position of the FILE
    // itself, since that has already read ahead.
    int64_t Position() const { return bufOffset + next; }
    int64_t Size() const {
        if (!file) return bufSize;
        struct stat st{};
        return fstat(fileno(file), &st) == 0 ? int64_t(st.st_size) : -1;
    }
    // Loads the buffer of a disk file from `at`; false on a read error.
    bool Fill(int64_t at) {
        // The window is moved and emptied before the read, so after a failure no stale bytes count
        // as valid and Position() still gives the requested offset.
        bufOffset = at;
        next = endRead = 0;
        if (fseeko(file, off_t(at), SEEK_SET) != 0) return false;
        endRead = LONG(fread(buf, 1, size_t(bufSize), file));
        return !ferror(file);
    }
};

MmioFile* FromHandle(HMMIO h) { return reinterpret_cast<MmioFile*>(h); }

// A short read counts as failure here, so a header cut off by the end of the file is refused.
bool ReadExact(MmioFile* f, void* to, LONG n) { return mmioRead(reinterpret_cast<HMMIO>(f), (HPSTR)to, n) == n; }

bool SeekTo(MmioFile* f, int64_t at) {
    // mmioSeek takes and returns a LONG, so an offset beyond INT32_MAX is refused before the cast
    // could change it.
    return at >= 0 && at <= INT32_MAX && mmioSeek(reinterpret_cast<HMMIO>(f), LONG(at), SEEK_SET) == LONG(at);
}

// Reads a chunk header at the current position; RIFF and LIST chunks also give their form type.
bool ReadHeader(MmioFile* f, MMCKINFO* ck) {
    DWORD header[2];
    if (!ReadExact(f, header, sizeof header)) return false;
    ck->ckid = header[0];
    ck->cksize = header[1];
    // Taken after the id and size but before the form type: a RIFF header at offset 0 gives 8,
    // while reading goes on at 12. The chunk size counts from this offset too.
    ck->dwDataOffset = DWORD(f->Position());
    ck->dwFlags = 0;
    if (ck->ckid == FOURCC_RIFF || ck->ckid == FOURCC_LIST) return ReadExact(f, &ck->fccType, 4);
    return true;
}

// MMIO_FINDCHUNK is tested first and wins over the others; with none of the three flags the next
// chunk matches, whatever it is.
bool Matches(const MMCKINFO& found, const MMCKINFO& wanted, UINT flags) {
    if (flags & MMIO_FINDCHUNK) return found.ckid == wanted.ckid;
    if (flags & MMIO_FINDRIFF) return found.ckid == FOURCC_RIFF && found.fccType == wanted.fccType;
    if (flags & MMIO_FINDLIST) return found.ckid == FOURCC_LIST && found.fccType == wanted.fccType;
    return true;
}

// RIFF pads odd chunks to an even length: data at 20 with size 5 ends at 26. The sum is made in 64
// bits so a huge size cannot wrap round to a small offset.
int64_t ChunkEnd(const MMCKINFO& ck) { return int64_t(ck.dwDataOffset) + ck.cksize + (ck.cksize & 1); }

}  // namespace

// The handle is the MmioFile pointer itself, which mmioClose deletes. On failure the result is
// null and the reason goes to wErrorRet when info is given.
HMMIO WINAPI mmioOpenA(LPSTR fileName, LPMMIOINFO info, DWORD flags) {
    auto* f = new MmioFile;
    f->flags = flags;
    if (info && info->fccIOProc == FOURCC_MEM) {
        if (!info->pchBuffer || info->cchBuffer < 0) {
            info->wErrorRet = MMIOERR_OUTOFMEMORY;
            delete f;
            return nullptr;
        }
        f->buf = info->pchBuffer;
        // The whole block is valid from the start, so reads never need a refill.
        f->bufSize = f->endRead = info->cchBuffer;
        return reinterpret_cast<HMMIO>(f);
    }
    // MMIO_CREATE wins over the write flags and empties an existing file; "r+b" needs the file to
    // exist already.
    const char* mode = (flags & MMIO_CREATE) ? "w+b" : (flags & (MMIO_WRITE | MMIO_READWRITE)) ? "r+b" : "rb";
    f->file = fileName ? pelagor_fopen(fileName, mode) : nullptr;
    if (!f->file) {
        if (info) info->wErrorRet = MMIOERR_CANNOTOPEN;
        delete f;
        return nullptr;
    }
    f->own.resize(MMIO_DEFAULTBUFFER);
    f->buf = f->own.data();
    f->bufSize = MMIO_DEFAULTBUFFER;
    return reinterpret_cast<HMMIO>(f);
}

MMRESULT WINAPI mmioClose(HMMIO mmio, UINT) {
    MmioFile* f = FromHandle(mmio);
    if (!f) return MMIOERR_CANNOTCLOSE;
    // The record is deleted even when fclose fails, so the handle must not be used again after an
    // error.
    const bool failed = f->file && fclose(f->file) != 0;
    delete f;
    return failed ? MMIOERR_CANNOTCLOSE : MMSYSERR_NOERROR;
}

// Copies from the window and refills it as often as needed: with 100 bytes left and a count of
// 150, it copies 100, refills and copies 50. Fewer bytes than asked for means the end of the data;
// a read error gives -1 even if some bytes were already copied.
LONG WINAPI mmioRead(HMMIO mmio, HPSTR buffer, LONG count) {
    MmioFile* f = FromHandle(mmio);
    if (!f || count < 0 || (count > 0 && !buffer)) return -1;
    LONG done = 0;
    while (done < count) {
        if (f->next >= f->endRead) {
            if (!f->file) break;
            // The window is used up here, so Position() is the offset just after it.
            if (!f->Fill(f->Position())) return -1;
            if (f->endRead == 0) break;
        }
        const LONG n = std::min(count - done, f->endRead - f->next);
        std::memcpy(buffer + done, f->buf + f->next, size_t(n));
        f->next += n;
        done += n;
    }
    return done;
}

LONG WINAPI mmioSeek(HMMIO mmio, LONG offset, int origin) {
    MmioFile* f = FromHandle(mmio);
    if (!f) return -1;
    int64_t base = 0;
    if (origin == SEEK_CUR) base = f->Position();
    else if (origin == SEEK_END) base = f->Size();
    else if (origin != SEEK_SET) return -1;
    const int64_t at = base + offset;
    // A negative base means that Size() failed.
    if (base < 0 || at < 0 || at > INT32_MAX) return -1;
    if (!f->file) {
        // Seeking to exactly the end is allowed; the next read then returns 0.
        if (at > f->bufSize) return -1;
        f->next = LONG(at);
    } else if (at >= f->bufOffset && at <= f->bufOffset + f->endRead) {
        // Still inside the window, so no disk access: with bufOffset 1000 and endRead 500, offset
        // 1200 sets next to 200. Offset 1500 is accepted too and makes the next read refill.
        f->next = LONG(at - f->bufOffset);
    } else {
        f->bufOffset = at;  // filled on the next read
        f->next = f->endRead = 0;
    }
    return LONG(at);
}

// Walks sibling chunks from the current position until one matches. On entry chunk holds the id or
// form type wanted; it is overwritten on success and left alone on failure, though the file
// position may have moved.
MMRESULT WINAPI mmioDescend(HMMIO mmio, LPMMCKINFO chunk, const MMCKINFO* parent, UINT flags) {
    MmioFile* f = FromHandle(mmio);
    if (!f || !chunk) return MMIOERR_CHUNKNOTFOUND;
    const MMCKINFO wanted = *chunk;
    // A RIFF parent with data offset 8 and size 36 ends at 44. Without a parent the search goes on
    // until a header can't be read.
    const int64_t end = parent ? int64_t(parent->dwDataOffset) + parent->cksize : INT64_MAX;
    for (;;) {
        // A header takes 8 bytes, so with an end of 44 the last one may start at 36.
        if (f->Position() + 8 > end) return MMIOERR_CHUNKNOTFOUND;
        MMCKINFO found{};
        if (!ReadHeader(f, &found)) return MMIOERR_CHUNKNOTFOUND;
        if (Matches(found, wanted, flags)) {
            *chunk = found;
            return MMSYSERR_NOERROR;
        }
        // The target lies at least 8 bytes past the start of this header, even for an empty chunk,
        // so the loop moves forward.
        if (!SeekTo(f, ChunkEnd(found))) return MMIOERR_CHUNKNOTFOUND;
    }
}

MMRESULT WINAPI mmioAscend(HMMIO mmio, LPMMCKINFO chunk, UINT) {
    MmioFile* f = FromHandle(mmio);
    if (!f || !chunk) return MMIOERR_CANNOTSEEK;
    // Needs just the chunk's offset and size, so it works from wherever reading stopped.
    return SeekTo(f, ChunkEnd(*chunk)) ? MMSYSERR_NOERROR : MMIOERR_CANNOTSEEK;
}

MMRESULT WINAPI mmioGetInfo(HMMIO mmio, LPMMIOINFO info, UINT) {
    MmioFile* f = FromHandle(mmio);
    if (!f || !info) return MMIOERR_CANNOTREAD;
    std::memset(info, 0, sizeof *info);
    info->dwFlags = f->flags;
    info->fccIOProc = f->file ? FOURCC_DOS : FOURCC_MEM;
    info->cchBuffer = f->bufSize;
    info->pchBuffer = f->buf;
    // These pointers lead into the live window: the caller may consume bytes by moving pchNext and
    // hand it back through mmioSetInfo or mmioAdvance.
    info->pchNext = f->buf + f->next;
    info->pchEndRead = f->buf + f->endRead;
    info->pchEndWrite = f->buf + f->endRead;
    info->lBufOffset = LONG(f->bufOffset);
    info->lDiskOffset = LONG(f->bufOffset + f->endRead);
    info->hmmio = mmio;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI mmioSetInfo(HMMIO mmio, LPCMMIOINFO info, UINT) {
    MmioFile* f = FromHandle(mmio);
    // pchNext equal to the end of the valid bytes is accepted and means the window is used up.
    if (!f || !info || info->pchNext < f->buf || info->pchNext > f->buf + f->endRead) return MMIOERR_CANNOTREAD;
    f->next = LONG(info->pchNext - f->buf);
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI mmioAdvance(HMMIO mmio, LPMMIOINFO info, UINT flags) {
    MmioFile* f = FromHandle(mmio);
    if (!f || (flags & (MMIO_WRITE | MMIO_READWRITE))) return MMIOERR_CANNOTWRITE;
    // The caller's pchNext must be taken over first, because the refill starts at Position().
    // Bytes not yet consumed are read again to the front of the buffer; at the end of the file
    // pchNext and pchEndRead come back equal.
    if (info && mmioSetInfo(mmio, info, 0) != MMSYSERR_NOERROR) return MMIOERR_CANNOTREAD;
    // A memory file is all in its buffer: there is nothing further to read.
    if (f->file && !f->Fill(f->Position())) return MMIOERR_CANNOTREAD;
    return info ? mmioGetInfo(mmio, info, 0) : MMSYSERR_NOERROR;
}
