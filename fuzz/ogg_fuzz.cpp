// Ogg Vorbis sounds from the program's resources, decoded through the memory callbacks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Sound/SoundRead.h"
#include "platform/Testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::testing::AddResource("#10", "FUZZ.OGG", std::string(reinterpret_cast<const char*>(data), size));
    COggSoundRead reader;
    if (SUCCEEDED(reader.Open(0, "FUZZ.OGG"))) {
        std::vector<BYTE> buffer(16384);
        unsigned read = 0;
        // Bounded: a damaged stream may claim far more than it holds.
        for (int i = 0; i < 64 && SUCCEEDED(reader.Read(unsigned(buffer.size()), buffer.data(), &read)) && read; ++i) {
        }
        reader.GetRemaining();
        reader.GetDuration();
        reader.Reset();
    }
    platform::testing::ClearResources();
    return 0;
}
