/*
 * Supplies Microsoft C runtime functions on top of glibc: text-mode files, the random generator,
 * file status, path calls and bounded formatting. Functions that take a path send it through
 * MapPath before the system call. For a text file, pelagor_fopen wraps the raw stream in a second
 * one made by fopencookie, whose four callbacks share a TextFile and translate line ends on the
 * way. The caller sees just the outer stream, and closing it closes the raw one.
 */
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/CRT.h"
#include "platform/Paths.h"

namespace {

// Text mode: "\n" is written as "\r\n"; "\r\n" reads as "\n".
struct TextFile {
    FILE* raw;
    // Set when a '\r' has been read but not yet delivered, because the byte after it decides what
    // it becomes.
    bool pendingCR;
};

ssize_t TextRead(void* cookie, char* buf, size_t size) {
    auto* t = static_cast<TextFile*>(cookie);
    // With room for one byte and a '\r' held, the loop below would have no space to read ahead.
    // Look at the next byte here and push it back if it isn't '\n'.
    if (size == 1 && t->pendingCR) {
        const int c = fgetc(t->raw);
        if (c != '\n' && c != EOF) ungetc(c, t->raw);
        t->pendingCR = false;
        buf[0] = c == '\n' ? '\n' : '\r';
        return 1;
    }
    std::vector<char> tmp(size);
    for (;;) {
        // Leaves a slot for the held '\r', which may come out besides the bytes read: with size 4,
        // reading "abc" can give "\rabc", exactly 4.
        const size_t want = t->pendingCR ? size - 1 : size;
        const size_t got = want ? fread(tmp.data(), 1, want, t->raw) : 0;
        if (got == 0) {
            if (ferror(t->raw)) return -1;
            // A '\r' at the very end of the file has no successor, so deliver it as it is before
            // reporting the end.
            if (t->pendingCR) {
                t->pendingCR = false;
                buf[0] = '\r';
                return 1;
            }
            return 0;
        }
        // Traced on "\r\r\n": the first '\r' is held, the second releases it and is held in turn,
        // and '\n' replaces that one, giving "\r\n".
        size_t out = 0;
        for (size_t i = 0; i < got; ++i) {
            const char c = tmp[i];
            if (t->pendingCR) {
                t->pendingCR = false;
                if (c == '\n') {
                    buf[out++] = '\n';
                    continue;
                }
                buf[out++] = '\r';
            }
            if (c == '\r') t->pendingCR = true;
            else buf[out++] = c;
        }
        // Nothing comes out when the sole byte read was a '\r' now held. Returning 0 would signal
        // end of file, so read on.
        if (out > 0) return ssize_t(out);
    }
}

ssize_t TextWrite(void* cookie, const char* buf, size_t size) {
    auto* t = static_cast<TextFile*>(cookie);
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (buf[i] != '\n') continue;
        // A cookie write function reports an error as 0, not as a negative number. For "a\nb" the
        // pieces written are "a", "\r\n" and "b".
        if (fwrite(buf + start, 1, i - start, t->raw) != i - start || fwrite("\r\n", 1, 2, t->raw) != 2) return 0;
        start = i + 1;
    }
    if (fwrite(buf + start, 1, size - start, t->raw) != size - start) return 0;
    // The caller's fflush reaches us here: pass it on, or the bytes wait in the raw buffer.
    if (fflush(t->raw) != 0) return 0;
    return ssize_t(size);
}

int TextSeek(void* cookie, off64_t* pos, int whence) {
    auto* t = static_cast<TextFile*>(cookie);
    t->pendingCR = false;
    // Offsets count bytes of the raw file, where a line end written by TextWrite takes two. The
    // new position goes back through pos.
    if (fseeko(t->raw, *pos, whence) != 0) return -1;
    *pos = ftello(t->raw);
    return 0;
}

int TextClose(void* cookie) {
    auto* t = static_cast<TextFile*>(cookie);
    const int flushed = fflush(t->raw);
    // Runs even if the flush failed, so stream and TextFile are released in either case; a failure
    // of either step is reported.
    const int closed = fclose(t->raw);
    delete t;
    return flushed == 0 && closed == 0 ? 0 : EOF;
}

// One state for the whole process, so threads draw from the same sequence.
std::atomic<uint32_t> g_randState{1};

}  // namespace

#undef fopen
FILE* pelagor_fopen(const char* path, const char* mode) {
    if (!path || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    const std::string mapped = platform::MapPath(path);
    std::string rawMode;
    bool binary = false;
    // Stops at a comma, which drops suffixes such as ",ccs=UTF-8", and leaves out the Microsoft
    // mode letters. Without a 'b' the file is opened as text.
    for (const char* m = mode; *m && *m != ','; ++m) {
        if (*m == 'b') binary = true;
        if (*m == 't' || *m == 'b' || *m == 'N' || *m == 'D' || *m == 'T' || *m == 'S' || *m == 'R') continue;
        rawMode += *m;
    }
    rawMode += 'e';  // close on exec: child processes must not inherit our files
    FILE* raw = ::fopen(mapped.c_str(), rawMode.c_str());
    if (!raw || binary) return raw;
    auto* t = new TextFile{raw, false};
    cookie_io_functions_t io = {TextRead, TextWrite, TextSeek, TextClose};
    FILE* f = fopencookie(t, rawMode.c_str(), io);
    // No TextClose will run without the outer stream, so both resources are released here.
    if (!f) {
        fclose(raw);
        delete t;
    }
    return f;
}

int pelagor_rand(void) {
    uint32_t s = g_randState.load(std::memory_order_relaxed), n;
    do {
        // A failed exchange reloads s, and the step is computed again from the fresh state, so
        // concurrent calls don't lose a step. From state 1, n is 2745024 and the result is 2745024
        // >> 16 = 41.
        n = s * 214013u + 2531011u;
    } while (!g_randState.compare_exchange_weak(s, n, std::memory_order_relaxed));
    return int((n >> 16) & 0x7fff);
}

void pelagor_srand(unsigned int seed) { g_randState.store(seed, std::memory_order_relaxed); }

int _stat(const char* path, struct _stat* buffer) {
    if (!path || !buffer) {
        errno = EINVAL;
        return -1;
    }
    struct stat st;
    if (::stat(platform::MapPath(path).c_str(), &st) != 0) return -1;
    *buffer = {};
    buffer->st_dev = uint32_t(st.st_dev);
    // Built from the file type and the owner's permission bits alone; something neither directory
    // nor regular file gets no type bit. A directory with mode 0755 becomes _S_IFDIR | _S_IREAD |
    // _S_IWRITE.
    buffer->st_mode = uint16_t((S_ISDIR(st.st_mode) ? _S_IFDIR : S_ISREG(st.st_mode) ? _S_IFREG : 0) |
                               ((st.st_mode & S_IRUSR) ? _S_IREAD : 0) | ((st.st_mode & S_IWUSR) ? _S_IWRITE : 0));
    buffer->st_nlink = int16_t(st.st_nlink);
    // The field has 32 bits, so larger files report 0x7fffffff instead of wrapping to a negative
    // size.
    buffer->st_size = st.st_size > 0x7fffffff ? 0x7fffffff : int32_t(st.st_size);
    buffer->st_atim = {st.st_atim.tv_sec, st.st_atim.tv_nsec};
    buffer->st_mtim = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    buffer->st_ctim = {st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
    return 0;
}

int _mkdir(const char* path) {
    if (!path) return -1;
    // Trailing slashes are removed below, but a lone "/" is kept so that the root doesn't become
    // an empty path.
    std::string p = platform::MapPath(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return mkdir(p.c_str(), 0755);
}

int _rmdir(const char* path) { return path ? rmdir(platform::MapPath(path).c_str()) : -1; }
int _unlink(const char* path) { return path ? unlink(platform::MapPath(path).c_str()) : -1; }
int _access(const char* path, int mode) {
    // The mask keeps the read (4) and write (2) bits and drops the execute bit. Mode 0 remains a
    // test for existence.
    return path ? access(platform::MapPath(path).c_str(), mode & 6) : -1;
}

int _vsnprintf(char* buffer, size_t count, const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    // Measures the full length first. It uses a copy because a va_list can't be walked twice.
    const int len = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (len < 0) return -1;
    // Formatting straight into buffer would spend its last byte on a terminator, which the
    // Microsoft function doesn't do when the text fills the space.
    std::vector<char> tmp(size_t(len) + 1);
    vsnprintf(tmp.data(), tmp.size(), format, args);
    if (size_t(len) < count) {
        memcpy(buffer, tmp.data(), size_t(len) + 1);
        return len;
    }
    if (count) memcpy(buffer, tmp.data(), count);
    // With count 4, "abc" returns 3 and is terminated, "abcd" returns 4 without a terminator, and
    // "abcde" stores "abcd" and returns -1. Callers must add the zero themselves in the last two
    // cases.
    return size_t(len) == count ? len : -1;
}

int _snprintf(char* buffer, size_t count, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int r = _vsnprintf(buffer, count, format, args);
    va_end(args);
    return r;
}

int _stricmp(const char* a, const char* b) { return strcasecmp(a, b); }
int _strnicmp(const char* a, const char* b, size_t n) { return strncasecmp(a, b, n); }
char* _strlwr(char* s) {
    // tolower is undefined for negative values other than EOF, so bytes from 0x80 up must pass as
    // unsigned. The string is changed in place.
    for (char* p = s; *p; ++p) *p = char(tolower(static_cast<unsigned char>(*p)));
    return s;
}
char* _strupr(char* s) {
    for (char* p = s; *p; ++p) *p = char(toupper(static_cast<unsigned char>(*p)));
    return s;
}
