// HLSL compiles in a short-lived helper process, with a cache of results in the data folder.
#include "d3dx/shader/HlslIsolation.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/Paths.h"
#include "platform/ShaderIsolation.h"
#include "platform/Testing.h"

// Compiles HLSL in a separate helper process, so that a crash or hang of the compiler becomes an
// error message and does not take the program down. CompileHlslIsolated packs its inputs into one
// request, looks that up in a cache on disk and otherwise has RunHelper pass it to the helper and
// collect the answer. RunHlslRequest is the other end: it unpacks, compiles and packs the answer
// that DecodeHlslAnswer reads back. Both strings consist mainly of length-prefixed fields, so
// writer and reader must agree on their order.
extern char** environ;

namespace platform::shader {

namespace {

// Bump when the answer for a text may change (compiler or blob layout): old entries then miss.
const char kRequestMagic[] = "pelagor-hlsl-3";
const char kHelperName[] = "pelagor-hlslc";
constexpr int kHelperTimeoutMs = 60000;
constexpr int kCompileError = 3000;

// Counts the live OwnShaderText objects of this thread. With a plain flag, leaving an inner scope
// would end the outer one too.
thread_local int t_ownText = 0;
std::atomic<bool> g_useCache{true};

void PutField(std::string& out, std::string_view field) {
    // The length takes four bytes in the machine's own byte order, so "ab" becomes 6 bytes. An
    // empty field still writes its length and so keeps its place.
    const uint32_t size = static_cast<uint32_t>(field.size());
    out.append(reinterpret_cast<const char*>(&size), sizeof size);
    out.append(field);
}

bool TakeField(std::string_view& in, std::string& field) {
    uint32_t size = 0;
    // On false the length may already have been taken off, so the caller gives up on the view and
    // does not try again.
    if (in.size() < sizeof size) return false;
    std::memcpy(&size, in.data(), sizeof size);
    in.remove_prefix(sizeof size);
    if (in.size() < size) return false;
    field.assign(in.substr(0, size));
    in.remove_prefix(size);
    return true;
}

std::string Failure(const std::string& name, const std::string& why) {
    char code[16];
    std::snprintf(code, sizeof code, "X%04d", kCompileError);
    return name + "(1,1): error " + code + ": " + why + "\n";
}

bool IsExecutable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

// Beside the program; in the build tree, where the build put it.
std::string HelperPath() {
    char self[PATH_MAX];
    // readlink adds no terminating zero, so the path is built from the count. From /opt/app/game
    // it leads to /opt/app/pelagor-hlslc.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string path(self, size_t(n));
        path = path.substr(0, path.rfind('/') + 1) + kHelperName;
        if (IsExecutable(path)) return path;
    }
    if (IsExecutable(BuiltHlslHelperPath())) return BuiltHlslHelperPath();
    return std::string();
}

// Owns one descriptor, so the early returns in RunHelper leak nothing. It cannot be copied, as two
// owners would close the same number twice; -1 means empty.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    void Close() {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        // A write may take only part of the bytes, or be interrupted before it takes any; the loop
        // goes on with what is left.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

// Reads the helper's answer until it closes its output or the time is up.
bool ReadAnswer(int fd, std::string& answer) {
    // Fixed once for the whole answer, so a helper that trickles out bytes does not gain time with
    // each read.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHelperTimeoutMs);
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p = {fd, POLLIN, 0};
        const int ready = poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        answer.append(buffer, size_t(n));
    }
}

// The request goes in through a memory file, so a helper that dies early cannot stall or
// signal the writer; the answer comes back through a pipe.
bool RunHelper(const std::string& helper, const std::string& request, std::string& answer, std::string& why) {
    Fd input(memfd_create("hlsl-request", MFD_CLOEXEC));
    // The helper shares the file offset along with the descriptor; without the rewind it would
    // start at the end and read nothing.
    if (input.Get() < 0 || !WriteAll(input.Get(), request) || lseek(input.Get(), 0, SEEK_SET) != 0) {
        why = "cannot pass the text to the compiler helper";
        return false;
    }
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        why = "cannot start the compiler helper";
        return false;
    }
    Fd output(pipeFds[0]), outputEnd(pipeFds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The originals are close-on-exec, but the copies on 0 and 1 are not, so the helper is left
    // with the request as input and the pipe as output.
    posix_spawn_file_actions_adddup2(&actions, input.Get(), 0);
    posix_spawn_file_actions_adddup2(&actions, outputEnd.Get(), 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* const argv[] = {const_cast<char*>(helper.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go before reading: while it is open the pipe reports no end of
    // file, and ReadAnswer would wait out its full time.
    outputEnd.Close();
    if (spawned != 0) {
        why = "cannot start the compiler helper";
        return false;
    }
    const bool answered = ReadAnswer(output.Get(), answer);
    // The killed helper is still collected by waitpid below, so no zombie stays behind.
    if (!answered) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!answered) {
        why = "internal compiler error: the compiler took too long";
        return false;
    }
    // Even a complete answer counts only if the helper exited with 0.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = WIFSIGNALED(status) ? "internal compiler error: the compiler ended with signal " +
                                        std::to_string(WTERMSIG(status))
                                  : "internal compiler error: the compiler failed on this text";
        return false;
    }
    return true;
}

uint64_t Fnv1a(std::string_view bytes) {
    uint64_t h = 1469598103934665603ull;
    // The cast keeps bytes from 0x80 up from being sign-extended into the high bits of the hash.
    for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return h;
}

std::string CachePath(const std::string& request) {
    const std::string folder = DataFolder();
    // Without a data folder the path is empty, which turns the cache off for this compile.
    if (folder.empty()) return std::string();
    char name[32];
    std::snprintf(name, sizeof name, "/%016llx.bin", static_cast<unsigned long long>(Fnv1a(request)));
    return folder + "/ShaderCache" + name;
}

// An entry holds its whole request, so a hash collision is a miss, never a wrong answer.
bool ReadCache(const std::string& path, const std::string& request, std::string& answer) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // A view into the stream's buffer, so bytes must outlive it. After TakeField it holds just the
    // answer, which DecodeHlslAnswer has yet to check.
    std::string_view entry = bytes.view();
    std::string stored;
    if (!TakeField(entry, stored) || stored != request) return false;
    answer.assign(entry);
    return true;
}

void WriteCache(const std::string& path, const std::string& request, const std::string& answer) {
    // Failures stay silent here and below: the cache only saves time, and the caller already has
    // its answer.
    if (!MakeFolders(path.substr(0, path.rfind('/')), 0700)) return;
    static std::atomic<unsigned> serial{0};
    // Process id and serial number keep concurrent writers apart. The file lies in the final
    // folder so that rename can swap it in at one stroke, and a reader sees no half-written entry.
    const std::string temporary = path + "." + std::to_string(getpid()) + "." + std::to_string(serial++) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        std::string entry;
        PutField(entry, request);
        out << entry << answer;
        // Flushing brings a full disk to light before the rename.
        if (!out.flush()) {
            out.close();
            std::remove(temporary.c_str());
            return;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) std::remove(temporary.c_str());
}

}  // namespace

std::string EncodeHlslRequest(std::string_view text, const std::string& name, const D3DXMACRO* defines,
                              const std::string& entry, const std::string& profile, DWORD flags) {
    // The request is also the cache key, so whatever can change the outcome has to be in it.
    // RunHlslRequest takes the fields in this same order.
    std::string out;
    PutField(out, kRequestMagic);
    PutField(out, name);
    PutField(out, text);
    PutField(out, entry);
    PutField(out, profile);
    PutField(out, std::to_string(flags));
    for (const D3DXMACRO* d = defines; d && d->Name; ++d) {
        PutField(out, d->Name);
        PutField(out, d->Definition ? d->Definition : "");
    }
    return out;
}

bool RunHlslRequest(const std::string& request, std::string& answer) {
    std::string_view in = request;
    std::string magic, name, text, entry, profile, flags;
    if (!TakeField(in, magic) || magic != kRequestMagic || !TakeField(in, name) || !TakeField(in, text) ||
        !TakeField(in, entry) || !TakeField(in, profile) || !TakeField(in, flags))
        return false;
    std::vector<std::string> texts;
    for (std::string field; TakeField(in, field);) texts.push_back(field);
    if (!in.empty() || texts.size() % 2 != 0) return false;
    std::vector<D3DXMACRO> defines;
    // The macros point into texts, which must not change from here on.
    for (size_t i = 0; i < texts.size(); i += 2) defines.push_back({texts[i].c_str(), texts[i + 1].c_str()});
    defines.push_back({nullptr, nullptr});
    CompileResult result;
    // No include handler reaches the helper: only texts without one are sent here.
    const bool ok = CompileHlsl(text, name, defines.data(), IncludeReader(nullptr, ""), entry, profile,
                                static_cast<DWORD>(std::stoul(flags)), result);
    // A failed compile is still a full answer: '0' and the errors, without a blob. False is
    // returned only for a request that cannot be read.
    answer.assign(1, ok ? '1' : '0');
    PutField(answer, result.errors);
    if (!ok) return true;
    const std::vector<DWORD> code = WriteHlslBlob(result.blob);
    PutField(answer, std::string_view(reinterpret_cast<const char*>(code.data()), code.size() * sizeof(DWORD)));
    return true;
}

bool DecodeHlslAnswer(const std::string& answer, CompileResult& result, bool& compiled) {
    result = CompileResult();
    if (answer.empty() || (answer[0] != '0' && answer[0] != '1')) return false;
    compiled = answer[0] == '1';
    std::string_view in = std::string_view(answer).substr(1);
    if (!TakeField(in, result.errors)) return false;
    // Bytes left over after the last field make the answer invalid, on failure and success alike.
    if (!compiled) return in.empty();
    std::string code;
    return TakeField(in, code) && in.empty() && ReadHlslBlob(code.data(), code.size(), result.blob);
}

bool CompileHlslIsolated(std::string_view text, const std::string& name, const D3DXMACRO* defines,
                         const std::string& entry, const std::string& profile, DWORD flags, CompileResult& result) {
    const std::string helper = HelperPath();
    // Without the helper installed, the old way is better than no shaders at all.
    if (helper.empty()) return CompileHlsl(text, name, defines, IncludeReader(nullptr, ""), entry, profile, flags, result);
    const std::string request = EncodeHlslRequest(text, name, defines, entry, profile, flags);
    const std::string cache = g_useCache ? CachePath(request) : std::string();
    std::string answer, why;
    bool compiled = false;
    if (!cache.empty() && ReadCache(cache, request, answer) && DecodeHlslAnswer(answer, result, compiled))
        return compiled;
    // A cached entry that did not decode has left its bytes here, and ReadAnswer appends.
    answer.clear();
    if (!RunHelper(helper, request, answer, why) || !DecodeHlslAnswer(answer, result, compiled)) {
        result = CompileResult();
        // why stays empty when the helper ended well but its answer did not decode.
        result.errors = Failure(name, why.empty() ? "internal compiler error: no answer from the compiler" : why);
        return false;
    }
    // Answers with compile errors are stored too, so the same faulty text is not compiled again.
    // Crashes and timeouts have returned above and are tried afresh next time.
    if (!cache.empty()) WriteCache(cache, request, answer);
    return compiled;
}

bool IsOwnShaderText() { return t_ownText > 0; }

}  // namespace platform::shader

namespace platform {

// The count belongs to the thread, so the object must be destroyed on the thread that made it.
OwnShaderText::OwnShaderText() { ++shader::t_ownText; }
OwnShaderText::~OwnShaderText() { --shader::t_ownText; }

// Holds for the whole process and for reading and writing alike; a compile looks at the switch
// once, before its cache lookup.
void testing::UseShaderCache(bool on) { shader::g_useCache = on; }

}  // namespace platform
