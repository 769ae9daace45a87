// Only system calls here: this runs in the crash handler.
#include "dbghelp/ProcessImage.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>

namespace platform::dbghelp {
namespace {

// Takes a snapshot of the running process from the text of /proc/self/maps. Load reads the text
// into one buffer and copies it to a second, which Parse cuts into zero-terminated lines and
// mappings; FindModules then walks those mappings and keeps the ones that begin with an ELF
// header. Mapping and module paths point into the second buffer, so they hold only until the next
// Load. Memory of possible modules is read through ReadOwnMemory, which returns a short count
// instead of faulting.
uint64_t Hex(const char*& p) {
    uint64_t v = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') v = v * 16 + uint64_t(c - '0');
        else if (c >= 'a' && c <= 'f') v = v * 16 + uint64_t(c - 'a' + 10);
        else return v;
    }
}

// Stops at the terminating zero as well, so skipping past the last field of an anonymous mapping
// leaves an empty string, which becomes its path.
void SkipField(char*& p) {
    while (*p && *p != ' ') ++p;
    while (*p == ' ') ++p;
}

// The build id note among the notes of one PT_NOTE segment.
uint32_t FindBuildId(const uint8_t* notes, size_t size, uint8_t* out, size_t capacity) {
    size_t at = 0;
    while (at + sizeof(Elf64_Nhdr) <= size) {
        Elf64_Nhdr note;
        memcpy(&note, notes + at, sizeof note);
        const size_t name = at + sizeof note;
        // Name and descriptor are each padded to 4 bytes. With a 12-byte header, a 4-byte name and
        // a 20-byte id, a note at 0 has its name at 12, its descriptor at 16 and its successor at
        // 36.
        const size_t desc = name + ((note.n_namesz + 3) & ~3u);
        const size_t next = desc + ((note.n_descsz + 3) & ~3u);
        // A note cut off by the end of the buffer ends the search, so the copy below stays within
        // the bytes that were read.
        if (next > size || next <= at) return 0;
        if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && memcmp(notes + name, "GNU", 4) == 0) {
            const uint32_t n = note.n_descsz < capacity ? note.n_descsz : uint32_t(capacity);
            memcpy(out, notes + desc, n);
            return n;
        }
        at = next;
    }
    return 0;
}

// True for an ELF image mapped at base; fills the build id when it has one.
bool ReadElf(ElfModule& module) {
    Elf64_Ehdr header;
    if (ReadOwnMemory(module.base, &header, sizeof header) != sizeof header) return false;
    if (memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return false;
    Elf64_Phdr phdrs[64];
    const size_t count = header.e_phnum < 64 ? header.e_phnum : 64;
    // The header alone makes it a module; unreadable program headers only cost it the build id.
    if (header.e_phentsize != sizeof(Elf64_Phdr) ||
        ReadOwnMemory(module.base + header.e_phoff, phdrs, count * sizeof(Elf64_Phdr)) != count * sizeof(Elf64_Phdr))
        return true;
    // The first loaded segment sits at the base: that fixes where the others are.
    uintptr_t bias = module.base;
    for (size_t i = 0; i < count; ++i)
        if (phdrs[i].p_type == PT_LOAD) {
            // The bias is what turns a p_vaddr into an address. A first segment with p_vaddr 0
            // gives the base itself; one linked at 0x400000 and mapped there gives 0.
            bias = module.base - ((phdrs[i].p_vaddr & ~uint64_t(0xFFF)) - (phdrs[i].p_offset & ~uint64_t(0xFFF)));
            break;
        }
    for (size_t i = 0; i < count && !module.buildIdSize; ++i) {
        if (phdrs[i].p_type != PT_NOTE) continue;
        uint8_t notes[4096];
        const size_t want = phdrs[i].p_filesz < sizeof notes ? phdrs[i].p_filesz : sizeof notes;
        const size_t got = ReadOwnMemory(bias + phdrs[i].p_vaddr, notes, want);
        // The size passed is what was really read, so a partly readable segment is searched only
        // that far.
        module.buildIdSize = FindBuildId(notes, got, module.buildId, sizeof module.buildId);
    }
    return true;
}

}  // namespace

size_t ReadOwnMemory(uintptr_t address, void* out, size_t size) {
    if (!size) return 0;
    iovec local = {out, size};
    iovec remote = {reinterpret_cast<void*>(address), size};
    // Stops at the first page that cannot be read.
    const ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    return n > 0 ? size_t(n) : 0;
}

bool ProcessImage::Load() {
    m_size = 0;
    m_mappingCount = m_moduleCount = 0;
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    for (;;) {
        // The kernel hands out the maps in pieces, hence the loop. One byte stays free for the
        // terminator; once the buffer is full the requested length is 0, read returns 0 and the
        // loop ends.
        const ssize_t n = read(fd, m_raw + m_size, kMapsBytes - 1 - m_size);
        if (n <= 0) break;
        m_size += size_t(n);
    }
    close(fd);
    m_raw[m_size] = 0;
    // Parse writes zeros over line ends, so it works on this copy and MapsText keeps the text
    // intact.
    memcpy(m_text, m_raw, m_size + 1);
    Parse();
    FindModules();
    return m_size > 0;
}

void ProcessImage::Parse() {
    char* p = m_text;
    while (*p && m_mappingCount < kMaxMappings) {
        char* line = p;
        while (*p && *p != '\n') ++p;
        if (*p) *p++ = 0;
        // start-end perms offset dev inode [path]
        Mapping m;
        const char* q = line;
        m.start = Hex(q);
        // p already stands on the next line, so a malformed line is dropped without stopping the
        // parse.
        if (*q++ != '-') continue;
        m.end = Hex(q);
        char* field = const_cast<char*>(q);
        while (*field == ' ') ++field;
        SkipField(field);  // perms
        const char* offset = field;
        m.offset = Hex(offset);
        SkipField(field);  // offset
        SkipField(field);  // dev
        SkipField(field);  // inode
        m.path = field;
        m_mappings[m_mappingCount++] = m;
    }
}

void ProcessImage::FindModules() {
    ElfModule* open = nullptr;
    for (size_t i = 0; i < m_mappingCount; ++i) {
        const Mapping& m = m_mappings[i];
        if (!*m.path) continue;  // anonymous: a module's zeroed data stays with it
        // Segments of one file follow each other in the maps; each further one only moves the end
        // of the open module.
        if (open && strcmp(open->path, m.path) == 0) {
            open->end = m.end;
            continue;
        }
        open = nullptr;
        if (m.path[0] != '/' || m.offset != 0 || m_moduleCount == kMaxModules) continue;
        // The slot is counted only after ReadElf succeeds, so a file that is not ELF leaves it to
        // be reused by the next candidate.
        ElfModule& module = m_modules[m_moduleCount];
        module = ElfModule();
        module.base = m.start;
        module.end = m.end;
        module.path = m.path;
        if (!ReadElf(module)) continue;
        open = &module;
        ++m_moduleCount;
    }
}

const Mapping* ProcessImage::Near(uintptr_t address, uintptr_t reach) const {
    const Mapping* above = nullptr;
    for (size_t i = 0; i < m_mappingCount; ++i) {
        const Mapping& m = m_mappings[i];
        if (address >= m.start && address < m.end) return &m;
        if (m.start > address && m.start - address <= reach && (!above || m.start < above->start)) above = &m;
    }
    return above;
}

}  // namespace platform::dbghelp
