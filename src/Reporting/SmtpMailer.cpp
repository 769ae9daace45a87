#include "SmtpMailer.h"

#include <curl/curl.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/Paths.h"
#include "platform/Win32.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const size_t kEncodedLine = 72;

std::string LastPart(const std::string& path) {
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bytes->clear();
    // Room for the whole file at once: growing by doubling would hold up to two copies.
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(platform::MapPath(path), error);
    if (!error) bytes->reserve(size_t(size));
    char chunk[65536];
    DWORD read = 0;
    bool ok = true;
    while ((ok = ReadFile(file, chunk, sizeof chunk, &read, nullptr) != FALSE) && read > 0) bytes->append(chunk, read);
    CloseHandle(file);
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

void CSmtpMailer::AttachFile(const std::string& path, const std::string& name) {
    std::string bytes;
    if (!ReadWholeFile(path, &bytes)) return;
    Attachment attachment;
    attachment.name = name.empty() ? LastPart(path) : name;
    attachment.bytes = std::move(bytes);
    m_Attachments.push_back(std::move(attachment));
}

void CSmtpMailer::BuildBody() {
    m_bBuilt = true;
    // Servers may refuse a mail without a date; the parts need the MIME version to be read as such.
    m_Pieces.push_back(Piece{"Date: " + MailDateNow() + "\r\n"});
    m_Pieces.push_back(Piece{"Message-ID: " + MailMessageId(m_strRecipient) + "\r\n"});
    m_Pieces.push_back(Piece{"MIME-Version: 1.0\r\n"});
    const bool multipart = m_Attachments.size() >= 2;
    const std::string boundary = kBoundary;
    if (multipart) {
        m_Pieces.push_back(Piece{"Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n"});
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
    while (self->m_uLineOffset == self->m_line.size())
        if (!self->NextLine()) return 0;
    const size_t room = count > SIZE_MAX / size ? SIZE_MAX : size * count;
    const size_t n = std::min(room, self->m_line.size() - self->m_uLineOffset);
    memcpy(buffer, self->m_line.data() + self->m_uLineOffset, n);
    self->m_uLineOffset += n;
    return n;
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
    // The ending renderer waits for this: an unreachable or silent server may not hold it long.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(kConnectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(kStallTimeoutMs / 1000));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(kSendTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    m_pCurl = nullptr;
}
