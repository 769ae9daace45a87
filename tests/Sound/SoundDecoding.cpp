/*
 * Fetches embedded resources, decodes whole Ogg Vorbis data from memory into 16-bit samples and
 * measures their level, so that tests can compare sounds sample by sample. The decoder reads
 * through small callbacks that stand in for a file.
 */
#include "SoundDecoding.h"

#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>

#include "platform/Win32.h"

namespace pelagor::test {
namespace {

struct MemoryStream {
    const std::string* bytes;
    size_t at = 0;
};

size_t ReadMemory(void* out, size_t size, size_t count, void* source) {
    auto* m = static_cast<MemoryStream*>(source);
    // SeekMemory keeps the position within the data, so this subtraction can't wrap. At the end n
    // is 0, which vorbisfile takes as the end of the file.
    const size_t n = std::min(size * count, m->bytes->size() - m->at);
    std::memcpy(out, m->bytes->data() + m->at, n);
    m->at += n;
    return size ? n / size : 0;
}

int SeekMemory(void* source, ogg_int64_t offset, int whence) {
    auto* m = static_cast<MemoryStream*>(source);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m->at) : int64_t(m->bytes->size());
    if (base + offset < 0 || base + offset > int64_t(m->bytes->size())) return -1;
    m->at = size_t(base + offset);
    return 0;
}

long TellMemory(void* source) { return long(static_cast<MemoryStream*>(source)->at); }

}  // namespace

DecodedSound DecodeOggBytes(const std::string& bytes) {
    DecodedSound out;
    MemoryStream memory{&bytes};
    OggVorbis_File file;
    // No close callback, since the bytes belong to the caller.
    const ov_callbacks callbacks{ReadMemory, SeekMemory, nullptr, TellMemory};
    if (ov_open_callbacks(&memory, &file, nullptr, 0, callbacks) != 0) return out;
    const vorbis_info* info = ov_info(&file, -1);
    out.rate = info->rate;
    out.channels = info->channels;
    out.declaredFrames = ov_pcm_total(&file, -1);
    out.samples.reserve(size_t(std::max<int64_t>(out.declaredFrames, 0)) * size_t(out.channels));
    char buffer[8192];
    int section = 0;
    for (;;) {
        // Asks for little-endian, 16-bit, signed samples and returns bytes. 0 is the end and a
        // negative value an error; either ends the loop with what was decoded so far.
        const long n = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &section);
        if (n <= 0) break;
        const size_t at = out.samples.size();
        out.samples.resize(at + size_t(n) / 2);
        std::memcpy(out.samples.data() + at, buffer, size_t(n));
    }
    ov_clear(&file);
    return out;
}

std::string RcdataResource(const char* name) {
    HRSRC found = FindResourceA(nullptr, name, RT_RCDATA);
    if (!found) return {};
    const void* data = LockResource(LoadResource(nullptr, found));
    return std::string(static_cast<const char*>(data), SizeofResource(nullptr, found));
}

double RmsDb(const std::vector<int16_t>& samples) {
    double sum = 0.0;
    for (int16_t s : samples) sum += double(s) * s;
    // Relative to full scale: a constant 16384 gives about -6 dB. The small term keeps silence at
    // -300 dB instead of minus infinity, and the floor of 1 avoids dividing by zero when there are
    // no samples.
    return 10.0 * std::log10(sum / double(std::max<size_t>(samples.size(), 1)) / (32768.0 * 32768.0) + 1e-30);
}

}  // namespace pelagor::test
