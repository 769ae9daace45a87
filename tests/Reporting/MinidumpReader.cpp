/*
 * Parses a minidump held in a string into a Minidump, and finds the GNU build id in an ELF image.
 * Both read through Bytes, which throws when a read runs past the end; ReadMinidump returns the
 * exception's text, while ElfBuildId returns an empty string. ReadMinidump first fills the stream
 * table from the directory and then looks up there each stream it decodes, so their order in the
 * file does not matter. An absent stream leaves its fields at their defaults, and an error leaves
 * in the dump what was read before it.
 */
#include "MinidumpReader.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/Win32.h"

namespace pelagor::test {
namespace {

class Bytes {
public:
    explicit Bytes(const std::string& b) : m_b(b) {}
    template <class T>
    T Get(uint64_t at) const {
        if (at + sizeof(T) > m_b.size()) throw std::out_of_range("read past the end at " + std::to_string(at));
        T v;
        // Copied rather than cast, because a field at an arbitrary offset may not be aligned for
        // T.
        memcpy(&v, m_b.data() + at, sizeof v);
        return v;
    }
    std::string Slice(uint64_t at, uint64_t size) const {
        if (at + size > m_b.size()) throw std::out_of_range("range past the end at " + std::to_string(at));
        return m_b.substr(at, size);
    }
    // A length-prefixed UTF-16 string, as UTF-8 (module names are paths, which may hold any
    // letter).
    std::string String(uint32_t rva) const {
        // The prefix counts bytes without the terminator: for "ab" it is 4, the letters are at rva
        // + 4 and rva + 6, and the zero is at rva + 8.
        const auto bytes = Get<uint32_t>(rva);
        std::u16string units(bytes / 2, u'\0');
        for (uint32_t i = 0; i < bytes / 2; ++i) units[i] = Get<uint16_t>(rva + 4 + 2 * i);
        if (Get<uint16_t>(rva + 4 + bytes) != 0) throw std::runtime_error("string without its terminator");
        // WideCharToMultiByte fails on a count of 0, so an empty string never reaches it.
        if (units.empty()) return {};
        const int count = int(units.size());
        // The first call only measures. With an explicit count no terminator is written, so the
        // result needs no trimming.
        std::string out(WideCharToMultiByte(CP_UTF8, 0, units.data(), count, nullptr, 0, nullptr, nullptr), '\0');
        WideCharToMultiByte(CP_UTF8, 0, units.data(), count, out.data(), int(out.size()), nullptr, nullptr);
        return out;
    }

private:
    // Only a reference, so the string must outlive this object.
    const std::string& m_b;
};

// Offsets in the x86-64 CONTEXT record.
constexpr uint32_t kContextSize = 1232, kContextFlags = 48, kRsp = 152, kRip = 248;

void ReadContext(const Bytes& b, uint32_t size, uint32_t rva, uint64_t& rip, uint64_t& rsp, uint32_t& flags) {
    // The registers are read at fixed offsets, which hold for a record of exactly this size.
    if (size != kContextSize) throw std::runtime_error("context of " + std::to_string(size) + " bytes");
    flags = b.Get<uint32_t>(rva + kContextFlags);
    rip = b.Get<uint64_t>(rva + kRip);
    rsp = b.Get<uint64_t>(rva + kRsp);
}

}  // namespace

const MinidumpModule* Minidump::ModuleAt(uint64_t address) const {
    for (const MinidumpModule& m : modules)
        if (address >= m.base && address < m.base + m.size) return &m;
    return nullptr;
}

std::string ReadMinidump(const std::string& bytes, Minidump& dump) {
    try {
        const Bytes b(bytes);
        if (b.Get<uint32_t>(0) != 0x504D444D) return "no MDMP signature";
        // Only the low half identifies the format; the high half may differ between writers.
        if ((b.Get<uint32_t>(4) & 0xFFFF) != 0xA793) return "unknown version";
        const auto count = b.Get<uint32_t>(8);
        const auto directory = b.Get<uint32_t>(12);
        dump.timeStamp = b.Get<uint32_t>(20);
        for (uint32_t i = 0; i < count; ++i) {
            // A directory entry is 12 bytes: type, size and rva.
            const uint32_t at = directory + i * 12;
            const auto type = b.Get<uint32_t>(at);
            // Type 0 marks an unused entry. There may be several, which the duplicate check below
            // would reject.
            if (type == 0) continue;
            const auto size = b.Get<uint32_t>(at + 4), rva = b.Get<uint32_t>(at + 8);
            // Called for its range check alone; the copy is dropped.
            b.Slice(rva, size);
            if (!dump.streams.emplace(type, std::make_pair(size, rva)).second) return "stream twice";
        }
        // 0 can mean "absent" because the file header is at offset 0. Asking count first keeps the
        // lookup from adding an empty entry to the map.
        auto stream = [&](uint32_t type) { return dump.streams.count(type) ? dump.streams[type].second : 0u; };
        if (uint32_t rva = stream(7)) {
            dump.architecture = b.Get<uint16_t>(rva);
            dump.platformId = b.Get<uint32_t>(rva + 20);
            if (uint32_t csd = b.Get<uint32_t>(rva + 24)) dump.osText = b.String(csd);
        }
        if (uint32_t rva = stream(15)) {
            // Bit 0 of the flags says that the process id field is valid.
            if (b.Get<uint32_t>(rva + 4) & 1) dump.processId = b.Get<uint32_t>(rva + 8);
        }
        if (uint32_t rva = stream(5)) {
            const auto n = b.Get<uint32_t>(rva);
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t at = rva + 4 + i * 16;
                const auto start = b.Get<uint64_t>(at);
                const auto size = b.Get<uint32_t>(at + 8);
                // Checks that the bytes are in the file; only the address range is kept.
                b.Slice(b.Get<uint32_t>(at + 12), size);
                dump.memory.emplace_back(start, size);
            }
        }
        if (uint32_t rva = stream(3)) {
            const auto n = b.Get<uint32_t>(rva);
            // A count and then 48 bytes a thread: 3 threads need exactly 148 bytes.
            if (dump.streams[3].first != 4 + n * 48) return "thread list of the wrong size";
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t at = rva + 4 + i * 48;
                MinidumpThread t;
                t.id = b.Get<uint32_t>(at);
                t.stackStart = b.Get<uint64_t>(at + 24);
                t.stack = b.Slice(b.Get<uint32_t>(at + 36), b.Get<uint32_t>(at + 32));
                ReadContext(b, b.Get<uint32_t>(at + 40), b.Get<uint32_t>(at + 44), t.rip, t.rsp, t.contextFlags);
                dump.threads.push_back(t);
            }
        }
        if (uint32_t rva = stream(4)) {
            const auto n = b.Get<uint32_t>(rva);
            if (dump.streams[4].first != 4 + n * 108) return "module list of the wrong size";
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t at = rva + 4 + i * 108;
                MinidumpModule m;
                m.base = b.Get<uint64_t>(at);
                m.size = b.Get<uint32_t>(at + 8);
                m.name = b.String(b.Get<uint32_t>(at + 20));
                const auto cvSize = b.Get<uint32_t>(at + 76), cvRva = b.Get<uint32_t>(at + 80);
                // The 4 signature bytes are left out, so a 24-byte record gives a 20-byte id. A
                // record with another signature leaves buildId empty.
                if (cvSize >= 4 && b.Get<uint32_t>(cvRva) == 0x4270454C) m.buildId = b.Slice(cvRva + 4, cvSize - 4);
                dump.modules.push_back(m);
            }
        }
        if (uint32_t rva = stream(6)) {
            dump.hasException = true;
            MinidumpException& e = dump.exception;
            e.threadId = b.Get<uint32_t>(rva);
            e.code = b.Get<uint32_t>(rva + 8);
            e.address = b.Get<uint64_t>(rva + 24);
            const auto n = b.Get<uint32_t>(rva + 32);
            // Fifteen parameters of 8 bytes from offset 40 end at 160, where the context's size
            // and rva begin; a larger count would read those as parameters.
            if (n > 15) return "too many exception parameters";
            for (uint32_t i = 0; i < n; ++i) e.parameters.push_back(b.Get<uint64_t>(rva + 40 + i * 8));
            // Needed only to call ReadContext; of the exception's context just rip is kept.
            uint64_t rsp = 0;
            uint32_t flags = 0;
            ReadContext(b, b.Get<uint32_t>(rva + 160), b.Get<uint32_t>(rva + 164), e.rip, rsp, flags);
        }
        if (dump.streams.count(0x47670009))
            dump.maps = b.Slice(dump.streams[0x47670009].second, dump.streams[0x47670009].first);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

std::string ElfBuildId(const std::string& elf) {
    const Bytes b(elf);
    try {
        const auto phoff = b.Get<uint64_t>(32);
        const auto phnum = b.Get<uint16_t>(56);
        for (uint16_t i = 0; i < phnum; ++i) {
            // A program header of a 64-bit ELF file is 56 bytes.
            const uint64_t at = phoff + i * 56u;
            if (b.Get<uint32_t>(at) != 4) continue;  // PT_NOTE
            uint64_t note = b.Get<uint64_t>(at + 8);
            const uint64_t end = note + b.Get<uint64_t>(at + 32);
            while (note + 12 <= end) {
                const auto nameSize = b.Get<uint32_t>(note), descSize = b.Get<uint32_t>(note + 4);
                const auto type = b.Get<uint32_t>(note + 8);
                // Name and descriptor are each padded to 4 bytes: with a name of 4 and a
                // descriptor of 20, the descriptor is at note + 16 and the next note at note + 36.
                const uint64_t desc = note + 12 + ((nameSize + 3) & ~3u);
                // The length of 4 takes in the zero after "GNU", which the note's name size counts
                // too.
                if (type == 3 && b.Slice(note + 12, nameSize) == std::string("GNU", 4)) return b.Slice(desc, descSize);
                note = desc + ((descSize + 3) & ~3u);
            }
        }
    } catch (const std::exception&) {
    }
    // Reached when no note matches and also when a read ran past the end.
    return "";
}

}  // namespace pelagor::test
