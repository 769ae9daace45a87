// WAVE sounds from the program's resources: the RIFF walk, the format and the sample reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Sound/SoundRead.h"
#include "platform/Testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::testing::AddResource("#10", "FUZZ.WAV", std::string(reinterpret_cast<const char*>(data), size));
    CWaveSoundRead reader;
    if (SUCCEEDED(reader.Open(0, "FUZZ.WAV"))) {
        // What a sound object would allocate for it: never more than the input holds.
        if (reader.GetSize() > size) __builtin_trap();
        std::vector<BYTE> buffer(4096);
        unsigned read = 0;
        for (int i = 0; i < 1000 && SUCCEEDED(reader.Read(unsigned(buffer.size()), buffer.data(), &read)) && read; ++i) {
        }
        reader.Reset();
        reader.GetFormat();
    }
    platform::testing::ClearResources();
    return 0;
}
