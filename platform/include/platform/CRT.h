#pragma once
// The Windows C run-time behaviour the engine relies on: path-mapped fopen with text mode
// (CR LF written, CR dropped on read), _stat, _mkdir, _vsnprintf truncation, and the
// process-wide rand()/srand() with RAND_MAX 32767 and the classic sequence.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <sys/stat.h>

#include "platform/win32/Types.h"

FILE* pelagor_fopen(const char* path, const char* mode);
int pelagor_rand(void);
void pelagor_srand(unsigned int seed);

// Engine code writes fopen(...), rand() and srand(...) as on Windows; these route them here.
#define fopen(path, mode) pelagor_fopen(path, mode)
#define rand() pelagor_rand()
#define srand(seed) pelagor_srand(seed)
namespace std {
using ::pelagor_fopen;
using ::pelagor_rand;
using ::pelagor_srand;
}  // namespace std

#undef RAND_MAX
#define RAND_MAX 0x7fff

struct _stat {
    uint32_t st_dev;
    uint16_t st_ino;
    uint16_t st_mode;
    int16_t st_nlink;
    int16_t st_uid;
    int16_t st_gid;
    uint32_t st_rdev;
    int32_t st_size;
    // glibc spells st_mtime as a macro for st_mtim.tv_sec, so the times are stored that way.
    struct { int64_t tv_sec; int64_t tv_nsec; } st_atim, st_mtim, st_ctim;
};
#define _S_IFMT 0xF000
#define _S_IFDIR 0x4000
#define _S_IFREG 0x8000
#define _S_IREAD 0x0100
#define _S_IWRITE 0x0080

int _stat(const char* path, struct _stat* buffer);
int _mkdir(const char* path);
int _rmdir(const char* path);
int _unlink(const char* path);
int _access(const char* path, int mode);
// Windows semantics: -1 (and no terminator) when the text does not fit.
int _vsnprintf(char* buffer, size_t count, const char* format, va_list args);
int _snprintf(char* buffer, size_t count, const char* format, ...) __attribute__((format(printf, 3, 4)));
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t n);
char* _strlwr(char* s);
char* _strupr(char* s);
