#include "Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::mutex g_logLock;
}

bool CLogFile::Write(const char* text) {
    m_text += text;
    return true;
}

std::string CLogFile::GetText() {
    std::lock_guard<std::mutex> g(g_logLock);
    return m_text;
}

CLogFile* GetMainLog() {
    static CLogFile* log = new CLogFile;
    return log;
}

void LogMessage(CLog* log, const char* format, ...) {
    char buffer[15000];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::lock_guard<std::mutex> g(g_logLock);
    log->Write(buffer);
}

std::string FormatString(const char* format, ...) {
    char buffer[4096] = {};
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(buffer, 4091, format, args);
    va_end(args);
    return n < 0 || n > 4090 ? std::string() : std::string(buffer, size_t(n));
}
