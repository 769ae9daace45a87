// One minidump of this program (maps, modules with build ids, the thread's stack, system info)
// against writing the same number of bytes from memory to a file: the ratio is what gathering
// the process's state adds to the file write.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "platform/DbgHelp.h"

namespace {

bool WriteDump(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const BOOL ok = MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, nullptr,
                                      nullptr, nullptr);
    CloseHandle(file);
    return ok;
}

void CopyToFile(const std::string& path, const std::vector<char>& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    close(fd);
}

void BM_MinidumpWrite(benchmark::State& state) {
    char folder[] = "/tmp/pelagor-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no folder");
        return;
    }
    const std::string dump = std::string(folder) + "/minidump.dmp", copy = std::string(folder) + "/copy.bin";
    if (!WriteDump(dump)) {
        state.SkipWithError("no dump");
        return;
    }
    const std::vector<char> bytes(std::filesystem::file_size(dump), 'x');
    ReportRatio(state, "dump/copy", 4, [&] { WriteDump(dump); }, [&] { CopyToFile(copy, bytes); });
    state.counters["dump bytes"] = double(bytes.size());
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_MinidumpWrite)->Unit(benchmark::kMillisecond);

}  // namespace
