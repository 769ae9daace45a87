/*
 * Splits a mail into its parts and decodes their base64 bodies. MailParts cuts the message at the
 * boundary lines and gives each piece to ReadPart, which separates headers from body at the first
 * empty line.
 */
#include "MailDecoding.h"

namespace pelagor::test {

std::string Base64Decode(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        const size_t value = alphabet.find(c);
        if (value == std::string::npos) continue;  // line breaks and padding
        // For "TWFu", T (19) and W (22) make 12 bits: the top 8 give 'M' and 4 wait for the next
        // letter. Bits already used stay above count and are masked off.
        bits = (bits << 6) | unsigned(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += char((bits >> count) & 0xFF);
        }
    }
    return out;
}

namespace {

MailPart ReadPart(const std::string& text) {
    MailPart part;
    const size_t blank = text.find("\r\n\r\n");
    if (blank == std::string::npos) return part;
    // The + 2 keeps the CR LF of the last header line.
    part.headers = text.substr(0, blank + 2);
    part.body = Base64Decode(text.substr(blank + 4));
    return part;
}

}  // namespace

std::vector<MailPart> MailParts(const std::string& message, const std::string& boundary) {
    std::vector<MailPart> parts;
    const std::string marker = "--" + boundary + "\r\n";
    size_t at = message.find(marker);
    if (at == std::string::npos) {
        // One attachment: its headers continue the message's.
        const size_t start = message.find("Content-Type: application/x-msdownload");
        if (start != std::string::npos) parts.push_back(ReadPart(message.substr(start)));
        return parts;
    }
    while (at != std::string::npos) {
        const size_t start = at + marker.size();
        // Searched without the CR LF, so the closing "--boundary--" also ends a part.
        size_t next = message.find("--" + boundary, start);
        if (next == std::string::npos) next = message.size();
        parts.push_back(ReadPart(message.substr(start, next - start)));
        at = message.find(marker, start);
    }
    return parts;
}

}  // namespace pelagor::test
