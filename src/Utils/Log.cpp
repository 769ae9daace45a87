#include "Utils/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "Utils/LogWrites.h"
#include "Utils/ProcessWide.h"
#include "platform/CRT.h"
#include "platform/Win32.h"

namespace {

constexpr size_t kMessageBufferSize = 15000;
constexpr size_t kMessageMaxChars = kLogMessageMaxChars;
constexpr size_t kFormatBufferSize = 4096;
constexpr size_t kFormatMaxChars = 4090;
constexpr int kRotatingBuffers = 10;
const char kSuspendedWarning[] = "WARNING! Maximum lines count was reached. Logging was suspended.\n";
const char kFileFullWarning[] = "WARNING! Maximum log file size was reached. Further lines are left out of the file.\n";

// One lock for every log: LogMessage holds it from formatting until Write returns, and the
// log's own operations take it too (hence recursive). Never destroyed, so exit-time
// destructors can still log.
std::recursive_mutex& LogLock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

std::atomic<uint64_t> g_logWrites{0};
thread_local uint64_t t_loggedBytes = 0;
thread_local uint64_t t_loggedTexts = 0;

void AppendPrefix(std::string& out, const SYSTEMTIME& t) {
    char prefix[64];
    snprintf(prefix, sizeof prefix, "%02u:%02u:%02u:%04u - ", unsigned(t.wHour), unsigned(t.wMinute),
             unsigned(t.wSecond), unsigned(t.wMilliseconds));
    out += prefix;
}

// Builds the prefixed text in a growing string: a message of many short lines grows by 16
// characters per line and would not fit back into the formatting buffer.
bool AddTimePrefixes(const char* text, bool atLineStart, std::string& out) {
    SYSTEMTIME now;
    GetLocalTime(&now);  // once per message: all its lines carry the same time
    out.clear();
    if (atLineStart) AppendPrefix(out, now);
    const char* rest = text;
    while (const char* newline = strchr(rest, '\n')) {
        if (newline[1] == 0) break;
        out.append(rest, size_t(newline - rest) + 1);
        AppendPrefix(out, now);
        rest = newline + 1;
    }
    out += rest;
    const size_t length = strlen(text);
    return length > 0 && text[length - 1] == '\n';
}

}  // namespace

CLogFile::~CLogFile() {
    if (m_pFile) fclose(m_pFile);
}

bool CLogFile::Open(const char* path) {
    std::lock_guard<std::recursive_mutex> g(LogLock());
    if (!path) return false;
    // Emptied, then written in append mode: a line another process adds (a refused second
    // start) stays, and ours go after it rather than over it.
    FILE* emptied = fopen(path, "w");
    if (!emptied) return false;
    fclose(emptied);
    FILE* file = fopen(path, "a");
    if (!file) return false;
    if (m_pFile) fclose(m_pFile);  // reopening must not leak the old handle
    m_pFile = file;
    m_open = true;
    m_fileBytes = 0;
    m_fileFull = false;
    m_fileAtLineStart = true;
    static char full[65535];
    const DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
    m_fileName = n > 0 && n < sizeof full ? full : path;
    return true;
}

void CLogFile::Append(const std::string& text) {
    m_text += text;
    if (m_text.size() > kKeptTextLimit) DropOldestText();
    if (!m_open || !m_pFile || m_fileFull || text.empty()) return;
    if (m_fileBytes + text.size() > kFileLimit) {
        // Said once, on a line of its own; nothing more goes to the file.
        const std::string notice = std::string(m_fileAtLineStart ? "" : "\n") + kFileFullWarning;
        fwrite(notice.data(), 1, notice.size(), m_pFile);
        fflush(m_pFile);
        m_fileFull = true;
        return;
    }
    fwrite(text.data(), 1, text.size(), m_pFile);
    fflush(m_pFile);
    m_fileBytes += text.size();
    m_fileAtLineStart = text.back() == '\n';
}

// Cuts to three quarters of the limit at a line start, so the cost is paid once per quarter.
void CLogFile::DropOldestText() {
    const size_t excess = m_text.size() - kKeptTextLimit / 4 * 3;
    const size_t lineStart = m_text.find('\n', excess - 1);
    m_text.erase(0, lineStart == std::string::npos ? excess : lineStart + 1);
}

bool CLogFile::Write(const char* text) {
    std::lock_guard<std::recursive_mutex> g(LogLock());
    const std::string s = text ? text : "";
    g_logWrites.fetch_add(1, std::memory_order_relaxed);
    t_loggedBytes += s.size();
    ++t_loggedTexts;
    if (m_linesLeft == 0) {
        if (m_heldBack.size() >= kHeldBackCapacity) m_heldBack.pop_front();
        m_heldBack.push_back(s);
        return true;
    }
    Append(s);
    if (m_linesLeft > 0 && --m_linesLeft == 0) Append(kSuspendedWarning);
    return true;
}

void CLogFile::SetLinesLimit(int32_t n) {
    std::lock_guard<std::recursive_mutex> g(LogLock());
    m_linesLeft = n;
    if (n != -1) return;
    while (!m_heldBack.empty()) {
        Append(m_heldBack.front());
        m_heldBack.pop_front();
    }
}

bool CLogFile::Close() {
    std::lock_guard<std::recursive_mutex> g(LogLock());
    if (m_pFile) fclose(m_pFile);
    m_pFile = nullptr;
    m_open = false;
    return true;
}

std::string CLogFile::GetText() {
    std::lock_guard<std::recursive_mutex> g(LogLock());
    return m_text;
}

uint64_t LogWriteCount() { return g_logWrites.load(std::memory_order_relaxed); }

uint64_t ThreadLoggedBytes() { return t_loggedBytes; }

uint64_t ThreadLoggedTexts() { return t_loggedTexts; }

std::string CLogFile::GetFileName() {
    std::lock_guard<std::recursive_mutex> g(LogLock());
    return m_fileName;
}

namespace {

struct MainLogs {
    CLogFile mainLog;
    CExternLog externLog{&mainLog};
};

// Usually the first process-wide object and so the last to go. Every write is flushed, so a
// destructor that logs after it went only starts a fresh log and loses nothing written.
MainLogs& Logs() { return ProcessWide<MainLogs>::Get(); }

}  // namespace

CLogFile* GetMainLog() { return &Logs().mainLog; }
CExternLog* GetExternLog() { return &Logs().externLog; }

void LogMessage(CLog* log, const char* format, ...) {
    if (!log || !format) return;
    static char buffer[kMessageBufferSize];
    std::lock_guard<std::recursive_mutex> g(LogLock());
    buffer[0] = 0;
    va_list args;
    va_start(args, format);
    _vsnprintf(buffer, kMessageMaxChars, format, args);  // a longer text is cut here
    va_end(args);
    buffer[kMessageMaxChars] = 0;
    std::string text;
    log->m_atLineStart = AddTimePrefixes(buffer, log->m_atLineStart, text);
    log->Write(text.c_str());
}

std::string FormatString(const char* format, ...) {
    if (!format) return std::string();
    char buffer[kFormatBufferSize] = {};
    va_list args;
    va_start(args, format);
    const int n = _vsnprintf(buffer, kFormatMaxChars, format, args);
    va_end(args);
    return n < 0 ? std::string() : std::string(buffer, size_t(n));
}

const char* FormatStringBuffer(const char* format, ...) {
    static char buffers[kRotatingBuffers][kMessageBufferSize];
    static std::atomic<unsigned> next{0};
    char* buffer = buffers[next.fetch_add(1) % kRotatingBuffers];
    buffer[0] = 0;
    if (!format) return buffer;
    va_list args;
    va_start(args, format);
    _vsnprintf(buffer, kMessageBufferSize - 1, format, args);
    va_end(args);
    buffer[kMessageBufferSize - 1] = 0;
    return buffer;
}
