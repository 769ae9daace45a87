#pragma once
// The one log of the program. Interface only so far; the full log (budget, held-back
// messages, time prefixes) lands with the engine foundation.
#include <string>

class CLog {
public:
    virtual ~CLog() = default;
    virtual bool Write(const char* text) = 0;
    virtual bool Close() { return true; }
    virtual std::string GetText() { return std::string(); }
    virtual std::string GetFileName() { return m_fileName; }

    bool m_atLineStart = true;
    std::string m_fileName;
};

class CLogFile : public CLog {
public:
    bool Write(const char* text) override;
    std::string GetText() override;

private:
    std::string m_text;
};

// The main log, which every message of the program receives.
CLogFile* GetMainLog();

void LogMessage(CLog* log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// printf-style formatting into a string; empty when the result would exceed 4090 characters.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
