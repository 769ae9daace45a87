#pragma once
// The decoder's callbacks over a sound held in memory (a resource of the program).
#include <vorbis/vorbisfile.h>

#include "Sound/SoundRead.h"

size_t OggMemoryRead(void* destination, size_t size, size_t count, void* source);
// SEEK_SET, SEEK_CUR and SEEK_END as for files, clamped to the data; the new position.
int OggMemorySeek(void* source, ogg_int64_t offset, int whence);
int OggMemoryClose(void* source);
long OggMemoryTell(void* source);
