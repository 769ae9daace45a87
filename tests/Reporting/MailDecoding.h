#pragma once
// Reading back the report mails the tests receive: base64 and the parts of a message.
#include <string>
#include <vector>

namespace pelagor::test {

std::string Base64Decode(const std::string& text);

struct MailPart {
    std::string headers;  // the part's header lines, CR LF after each
    std::string body;     // decoded
};
// The attachments of a report mail: one part when it is not multipart.
std::vector<MailPart> MailParts(const std::string& message, const std::string& boundary);

}  // namespace pelagor::test
