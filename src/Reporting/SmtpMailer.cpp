#include "SmtpMailer.h"

#include <curl/curl.h>

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "Utils/Log.h"
#include "platform/Paths.h"
#include "platform/Win32.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const size_t kEncodedLine = 72;

std::string LastPart(const std::string& path) {
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file's last maxBytes bytes at most, from the start of a line when it is cut; its whole size
// in fileSize.
bool ReadFileEnd(const std::string& path, uint64_t maxBytes, std::string* bytes, uint64_t* fileSize) {
    FILE* file = fopen(platform::MapPath(path).c_str(), "rb");
    if (!file) return false;
    bytes->clear();
    off_t size = 0;
    bool ok = fseeko(file, 0, SEEK_END) == 0 && (size = ftello(file)) >= 0;
    const uint64_t skip = ok && uint64_t(size) > maxBytes ? uint64_t(size) - maxBytes : 0;
    ok = ok && fseeko(file, off_t(skip), SEEK_SET) == 0;
    // Room for all of it at once: growing by doubling would hold up to two copies.
    if (ok) bytes->reserve(size_t(uint64_t(size) - skip));
    char chunk[65536];
    for (size_t n; ok && (n = fread(chunk, 1, sizeof chunk, file)) > 0;) bytes->append(chunk, n);
    ok = ok && !ferror(file);
    fclose(file);
    if (skip) {
        const size_t lineEnd = bytes->find('\n');
        if (lineEnd != std::string::npos && lineEnd + 1 < bytes->size()) bytes->erase(0, lineEnd + 1);
    }
    *fileSize = uint64_t(size);
    return ok;
}

// RFC 5322's date, in UTC and with English names whatever the locale.
std::string MailDateNow() {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t now = time(nullptr);
    struct tm utc {};
    gmtime_r(&now, &utc);
    char text[64];
    snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[utc.tm_wday], utc.tm_mday,
             kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

// Unique per mail: the time, the process and a count within it, at the recipient's domain.
std::string MailMessageId(const std::string& recipient) {
    static std::atomic<unsigned> count{0};
    const size_t at = recipient.rfind('@');
    const std::string domain = at == std::string::npos ? "localhost" : recipient.substr(at + 1);
    char text[96];
    snprintf(text, sizeof text, "<%llx.%x.%u@", static_cast<unsigned long long>(time(nullptr)), unsigned(getpid()),
             ++count);
    return text + domain + ">";
}

}  // namespace

std::string Base64Encode(const unsigned char* data, size_t length) {
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    for (size_t i = 0; i < length; i += 3) {
        const unsigned a = data[i], b = i + 1 < length ? data[i + 1] : 0, c = i + 2 < length ? data[i + 2] : 0;
        const unsigned triple = (a << 16) | (b << 8) | c;
        out += kAlphabet[(triple >> 18) & 63];
        out += kAlphabet[(triple >> 12) & 63];
        out += i + 1 < length ? kAlphabet[(triple >> 6) & 63] : '=';
        out += i + 2 < length ? kAlphabet[triple & 63] : '=';
    }
    return out;
}

void CSmtpMailer::AddRecipient(const std::string& address) {
    m_Pieces.push_back(Piece{"To: <" + address + ">\r\n"});
    m_strRecipient = address;
}

void CSmtpMailer::SetFrom(const std::string& address, const std::string& displayName) {
    m_Pieces.push_back(Piece{"From: " + displayName + " <" + address + ">\r\n"});
}

void CSmtpMailer::SetSubject(const std::string& text) { m_Pieces.push_back(Piece{"Subject: " + text + "\r\n"}); }

void CSmtpMailer::AttachFile(const std::string& path, const std::string& name, uint64_t maxBytes) {
    Attachment attachment;
    if (!ReadFileEnd(path, maxBytes, &attachment.bytes, &attachment.fileSize)) return;
    attachment.name = name.empty() ? LastPart(path) : name;
    m_Attachments.push_back(std::move(attachment));
}

void CSmtpMailer::AddNote(const std::string& text) { m_Notes.push_back(text); }

void CSmtpMailer::BuildBody() {
    m_bBuilt = true;
    // Servers may refuse a mail without a date; the parts need the MIME version to be read as such.
    m_Pieces.push_back(Piece{"Date: " + MailDateNow() + "\r\n"});
    m_Pieces.push_back(Piece{"Message-ID: " + MailMessageId(m_strRecipient) + "\r\n"});
    m_Pieces.push_back(Piece{"MIME-Version: 1.0\r\n"});
    const bool multipart = m_Notes.size() + m_Attachments.size() >= 2;
    const std::string boundary = kBoundary;
    if (multipart) {
        m_Pieces.push_back(Piece{"Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n"});
        m_Pieces.push_back(Piece{"\r\n"});
    }
    for (const std::string& note : m_Notes) {
        if (multipart) m_Pieces.push_back(Piece{"--" + boundary + "\r\n"});
        m_Pieces.push_back(Piece{"Content-Type: text/plain; charset=us-ascii\r\n"});
        m_Pieces.push_back(Piece{"\r\n"});
        m_Pieces.push_back(Piece{note + "\r\n"});
        m_Pieces.push_back(Piece{"\r\n"});
    }
    for (const Attachment& a : m_Attachments) {
        if (multipart) m_Pieces.push_back(Piece{"--" + boundary + "\r\n"});
        m_Pieces.push_back(Piece{"Content-Type: application/x-msdownload; name=\"" + a.name + "\"\r\n"});
        m_Pieces.push_back(Piece{"Content-Transfer-Encoding: base64\r\n"});
        m_Pieces.push_back(Piece{"Content-Disposition: attachment; filename=\"" + a.name + "\"\r\n"});
        m_Pieces.push_back(Piece{"\r\n"});
        m_Pieces.push_back(Piece{std::string(), &a});
        m_Pieces.push_back(Piece{"\r\n"});
        m_Pieces.push_back(Piece{"\r\n"});
    }
    if (multipart) m_Pieces.push_back(Piece{"--" + boundary + "--\r\n"});
}

bool CSmtpMailer::NextLine() {
    m_line.clear();
    m_uLineOffset = 0;
    while (m_uNextPiece < m_Pieces.size()) {
        const Piece& piece = m_Pieces[m_uNextPiece];
        if (!piece.data) {
            m_line = piece.text;
            ++m_uNextPiece;
            return true;
        }
        const std::string& bytes = piece.data->bytes;
        if (m_uDataOffset < bytes.size()) {
            // Whole groups of three bytes per line, so the lines join into the file's base64.
            const size_t n = std::min(kEncodedLine / 4 * 3, bytes.size() - m_uDataOffset);
            m_line = Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()) + m_uDataOffset, n);
            m_line += "\r\n";
            m_uDataOffset += n;
            return true;
        }
        m_uDataOffset = 0;
        ++m_uNextPiece;
    }
    return false;
}

size_t CSmtpMailer::ReadCallback(char* buffer, size_t size, size_t count, void* mailer) {
    auto* self = static_cast<CSmtpMailer*>(mailer);
    if (!self || size == 0 || count == 0) return 0;
    if (!self->m_bBuilt) self->BuildBody();
    const size_t room = count > SIZE_MAX / size ? SIZE_MAX : size * count;
    // As many lines as the buffer holds: a line per call would send a large report in pieces of
    // 74 bytes, each its own packet.
    size_t filled = 0;
    while (filled < room) {
        if (self->m_uLineOffset == self->m_line.size() && !self->NextLine()) break;
        const size_t n = std::min(room - filled, self->m_line.size() - self->m_uLineOffset);
        memcpy(buffer + filled, self->m_line.data() + self->m_uLineOffset, n);
        self->m_uLineOffset += n;
        filled += n;
    }
    return filled;
}

namespace {

// "VERB; the server answered ..." for the outcome's line: only the command's verb, so that a
// login's words stay out.
std::string StepAndAnswer(const std::string& command, const std::string& answer) {
    const std::string step =
        command.empty() ? (answer.empty() ? "connection" : "greeting") : command.substr(0, command.find(' '));
    return step + "; the server answered " + (answer.empty() ? "nothing" : "\"" + answer + "\"");
}

int DebugToLog(CURL* curl, curl_infotype type, char* data, size_t size, void* mailer) {
    return CSmtpMailer::DebugCallback(curl, int(type), data, size, mailer);
}

}  // namespace

int CSmtpMailer::DebugCallback(void*, int type, char* data, size_t size, void* mailer) {
    auto* self = static_cast<CSmtpMailer*>(mailer);
    if (!self || !data) return 0;
    // The mail itself and the encrypted bytes are not the dialogue.
    const char* mark = type == CURLINFO_TEXT ? "*" : type == CURLINFO_HEADER_IN ? "<" : type == CURLINFO_HEADER_OUT ? ">"
                                                                                                                : nullptr;
    if (!mark) return 0;
    const std::string text(data, size);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (type == CURLINFO_HEADER_OUT) {
            // A login's mechanism may show; what follows it, and every answer to its
            // challenges, are secrets.
            if (strncasecmp(line.c_str(), "AUTH ", 5) == 0) {
                const size_t mechanismEnd = line.find(' ', 5);
                if (mechanismEnd != std::string::npos) line = line.substr(0, mechanismEnd) + " (hidden)";
                self->m_bInLogin = true;
            } else if (self->m_bInLogin) {
                line = "(hidden)";
            }
        } else if (type == CURLINFO_HEADER_IN && self->m_bInLogin && line.compare(0, 3, "334") != 0) {
            self->m_bInLogin = false;
        }
        LogMessage(GetMainLog(), "Crash report mail %s %s\n", mark, line.c_str());
        if (type == CURLINFO_HEADER_OUT) self->m_strLastCommand = line;
        if (type == CURLINFO_HEADER_IN) {
            self->m_strLastAnswer = line;
            // The first refusal (4xx or 5xx) names the step that failed: libcurl still says QUIT after it.
            if (self->m_strRefusal.empty() && (line[0] == '4' || line[0] == '5'))
                self->m_strRefusal = StepAndAnswer(self->m_strLastCommand, line);
        }
    }
    return 0;
}

void CSmtpMailer::LogOutcome(int result, const std::string& server) const {
    if (result == CURLE_OK) {
        LogMessage(GetMainLog(), "Crash report mail sent to %s\n", server.c_str());
        return;
    }
    // The command the server refused, else the last one.
    const std::string step = m_strRefusal.empty() ? StepAndAnswer(m_strLastCommand, m_strLastAnswer) : m_strRefusal;
    LogMessage(GetMainLog(), "Crash report mail not sent to %s: %s at %s\n", server.c_str(),
               curl_easy_strerror(CURLcode(result)), step.c_str());
}

void CSmtpMailer::Send(const std::string& host, unsigned port) {
    CURL* curl = curl_easy_init();
    if (!curl) return;
    m_pCurl = curl;
    const std::string url = "smtp://" + host + ":" + std::to_string(port);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The report carries the user's log and memory: encrypted when the server can, with its
    // certificate checked; a server without STARTTLS still gets it.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, m_strRecipient.c_str());
    curl_slist* recipients = curl_slist_append(nullptr, m_strRecipient.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &CSmtpMailer::ReadCallback);
    curl_easy_setopt(curl, CURLOPT_READDATA, this);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &DebugToLog);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);
    // The ending renderer waits for this: an unreachable or silent server may not hold it long.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(kConnectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(kStallTimeoutMs / 1000));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(kSendTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    m_strLastCommand.clear();
    m_strLastAnswer.clear();
    m_strRefusal.clear();
    LogOutcome(curl_easy_perform(curl), host + ":" + std::to_string(port));
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    m_pCurl = nullptr;
}
