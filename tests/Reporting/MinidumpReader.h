#pragma once
// Reads a minidump the way a debugger does, by the documented offsets alone (not the writer's
// structures), and checks every reference stays inside the file.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pelagor::test {

struct MinidumpThread {
    uint32_t id = 0;
    uint64_t stackStart = 0;
    std::string stack;
    uint64_t rip = 0, rsp = 0;
    uint32_t contextFlags = 0;
};

struct MinidumpModule {
    uint64_t base = 0;
    uint32_t size = 0;
    std::string name;
    std::string buildId;  // raw bytes of an ELF build-id code-view record
};

struct MinidumpException {
    uint32_t threadId = 0, code = 0;
    uint64_t address = 0;
    std::vector<uint64_t> parameters;
    uint64_t rip = 0;
};

struct Minidump {
    uint32_t timeStamp = 0;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> streams;  // type -> size, rva
    uint16_t architecture = 0;
    uint32_t platformId = 0;
    std::string osText;
    uint32_t processId = 0;
    bool hasException = false;
    MinidumpException exception;
    std::vector<MinidumpThread> threads;
    std::vector<MinidumpModule> modules;
    std::vector<std::pair<uint64_t, uint64_t>> memory;  // start, size
    std::string maps;

    // The module holding the address, or null.
    const MinidumpModule* ModuleAt(uint64_t address) const;
};

// Empty error on success.
std::string ReadMinidump(const std::string& bytes, Minidump& dump);

// The GNU build id of an ELF file's notes, raw bytes; empty when it has none.
std::string ElfBuildId(const std::string& elfBytes);

}  // namespace pelagor::test
