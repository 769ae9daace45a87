#pragma once
// What a minidump needs to know of this process, gathered without allocating: its memory map
// (the text of /proc/self/maps, parsed in place), the loaded ELF modules with their build ids,
// and reads of its own memory that fail instead of faulting.
#include <cstddef>
#include <cstdint>

namespace platform::dbghelp {

struct Mapping {
    uintptr_t start = 0, end = 0;
    uint64_t offset = 0;
    const char* path = nullptr;  // inside the maps text, zero-terminated; "" when anonymous
};

struct ElfModule {
    uintptr_t base = 0, end = 0;
    const char* path = nullptr;
    uint8_t buildId[64] = {};
    uint32_t buildIdSize = 0;
};

class ProcessImage {
public:
    static constexpr size_t kMapsBytes = 1 << 20;
    static constexpr size_t kMaxMappings = 8192;
    static constexpr size_t kMaxModules = 512;

    // Reads and parses the maps; false when they cannot be read at all.
    bool Load();

    // The raw text as read (before parsing cut it into lines), for the maps stream.
    const char* MapsText() const { return m_raw; }
    size_t MapsSize() const { return m_size; }
    size_t MappingCount() const { return m_mappingCount; }
    const Mapping& MappingAt(size_t i) const { return m_mappings[i]; }
    // The mapping holding the address, else the lowest one above it within reach (a stack that
    // ran out); null when there is none.
    const Mapping* Near(uintptr_t address, uintptr_t reach) const;
    size_t ModuleCount() const { return m_moduleCount; }
    const ElfModule& ModuleAt(size_t i) const { return m_modules[i]; }

private:
    void Parse();
    void FindModules();

    char m_raw[kMapsBytes];
    char m_text[kMapsBytes];
    size_t m_size = 0;
    Mapping m_mappings[kMaxMappings];
    size_t m_mappingCount = 0;
    ElfModule m_modules[kMaxModules];
    size_t m_moduleCount = 0;
};

// Copies memory of this process; the bytes copied (fewer where a page cannot be read).
size_t ReadOwnMemory(uintptr_t address, void* out, size_t size);

}  // namespace platform::dbghelp
