#pragma once
// The one log of the program: every diagnostic goes through LogMessage(GetMainLog(), ...).
// Each line gets a local-time prefix; the log keeps the most recent text in memory (for the crash
// report) and writes it to its file, flushed at once, after Open, up to the file's cap.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

// A message is cut to this many characters, and each of its lines is written after a time prefix
// of this many ("HH:MM:SS:mmmm - ").
constexpr size_t kLogMessageMaxChars = 14997;
constexpr size_t kLogPrefixChars = 16;

class CLog {
public:
    virtual ~CLog() = default;
    // Writes one already formatted and prefixed text.
    virtual bool Write(const char* text) = 0;
    virtual bool Close() { return true; }
    // What was logged so far (for a file log, the most recent part).
    virtual std::string GetText() { return std::string(); }
    virtual std::string GetFileName() { return m_fileName; }

    // Whether the next text begins a new line (and so gets a prefix).
    bool m_atLineStart = true;
    std::string m_fileName;
};

class CLogFile : public CLog {
public:
    static constexpr size_t kHeldBackCapacity = 10;
    // Most text kept in memory; the oldest lines go first.
    static constexpr size_t kKeptTextLimit = size_t(4) << 20;
    // Most text written to the file after Open: past it the file says so once and takes no more
    // (the start, with the start-up facts, stays), so a script logging every frame cannot fill the
    // disk. The text kept in memory goes on.
    static constexpr size_t kFileLimit = size_t(16) << 20;

    CLogFile() = default;
    ~CLogFile() override;
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Creates or empties the file; texts logged before stay in the kept text only. Every write
    // goes to the file's end, so other writers' lines are kept.
    bool Open(const char* path);
    bool Write(const char* text) override;
    bool Close() override;
    std::string GetText() override;
    std::string GetFileName() override;
    // Budget of further messages: -1 unlimited (and releases the held-back ones), 0 holds
    // messages back (the last ten kept), n lets n more through and then warns.
    virtual void SetLinesLimit(int32_t n);

private:
    void Append(const std::string& text);
    void DropOldestText();

    bool m_open = false;
    FILE* m_pFile = nullptr;
    size_t m_fileBytes = 0;  // written to the file since Open
    bool m_fileFull = false;
    bool m_fileAtLineStart = true;
    std::string m_text;
    int32_t m_linesLeft = -1;
    std::deque<std::string> m_heldBack;
};

// A second log that knows the main one; nothing opens it or writes to it.
class CExternLog : public CLogFile {
public:
    explicit CExternLog(CLogFile* mainLog) : m_pMainLog(mainLog) {}
    CLogFile* GetMainLog() const { return m_pMainLog; }

private:
    CLogFile* m_pMainLog;
};

// The main log, which every message of the program receives. Usable from static initialisers
// and from exit-time destructors.
CLogFile* GetMainLog();
CExternLog* GetExternLog();

// printf-style; the text gets the time prefix at every line start. Safe from any thread.
void LogMessage(CLog* log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// printf-style formatting into a string; empty when formatting fails or the result would
// exceed 4090 characters (never a partial text).
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf-style formatting into the next of ten rotating 15000-byte buffers; the result stays
// valid for the next nine calls.
const char* FormatStringBuffer(const char* format, ...) __attribute__((format(printf, 1, 2)));
