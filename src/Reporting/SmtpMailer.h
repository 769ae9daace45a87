#pragma once
// One mail with attachments, sent over SMTP through libcurl. The message text is kept as lines
// (each ending in CR LF) and handed to libcurl line by line by the read callback; an attachment
// is kept once, as the file's bytes, and its base64 lines are made one at a time as they go.
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

// Standard base64 (RFC 4648 alphabet, "=" padding), without line breaks.
std::string Base64Encode(const unsigned char* data, size_t length);

class CSmtpMailer {
public:
    struct Attachment {
        std::string name;
        std::string bytes;      // the file as read, or its end when it was too large
        uint64_t fileSize = 0;  // the whole file's size
    };

    // Every report has the same MIME boundary.
    static constexpr const char* kBoundary = "==cd42448edf10bca4640bc7d6365e1961==";
    // The longest a report may wait for the server's connection and greeting, for a server that
    // stops taking or answering, and for the whole mail (a large dump to a slow server still goes).
    static constexpr unsigned kConnectTimeoutMs = 3000, kStallTimeoutMs = 8000, kSendTimeoutMs = 120000;
    // The file bytes a slow uplink (1 Mbit/s) carries within kSendTimeoutMs, less a tenth for the
    // exchange around them; base64 with its line ends sends 74 bytes for every 54.
    static constexpr uint64_t kSendableBytes = uint64_t(kSendTimeoutMs) / 1000 * 125000 * 9 / 10 * 54 / 74;

    void AddRecipient(const std::string& address);
    void SetFrom(const std::string& address, const std::string& displayName);
    void SetSubject(const std::string& text);
    // Leaves the file out when it cannot be read. An empty name means the path's last part. A file
    // larger than maxBytes is attached from the first line start within its last maxBytes.
    void AttachFile(const std::string& path, const std::string& name, uint64_t maxBytes = UINT64_MAX);
    // A line of text for the reader, in a part of its own before the attachments.
    void AddNote(const std::string& text);
    // Sends to host:port; STARTTLS with the certificate checked when the server offers it.
    // The outcome goes to the log: sent, or the error, the step it failed at and the server's
    // last answer. It gives up after a stall of kStallTimeoutMs or after kSendTimeoutMs in all.
    void Send(const std::string& host, unsigned port);

    // libcurl's read callback: the next lines of the message, never more than the buffer holds.
    static size_t ReadCallback(char* buffer, size_t size, size_t count, void* mailer);
    // libcurl's debug callback (type is a curl_infotype): the dialogue with the server goes into
    // the log instead of onto the terminal, with a login's secrets masked.
    static int DebugCallback(void* curl, int type, char* data, size_t size, void* mailer);

    const std::list<Attachment>& Attachments() const { return m_Attachments; }

private:
    // A line of text, or (with data) every base64 line of an attachment's bytes.
    struct Piece {
        std::string text;
        const Attachment* data = nullptr;
    };

    void BuildBody();
    // result is libcurl's CURLcode; server is "host:port".
    void LogOutcome(int result, const std::string& server) const;
    // Makes the next line to deliver; false at the end of the message.
    bool NextLine();

    void* m_pCurl = nullptr;
    std::string m_strRecipient;
    std::vector<Piece> m_Pieces;
    std::vector<std::string> m_Notes;
    std::list<Attachment> m_Attachments;  // a list: pieces point at its entries
    size_t m_uNextPiece = 0;
    size_t m_uDataOffset = 0;  // the bytes of the current attachment already encoded
    bool m_bBuilt = false;
    bool m_bInLogin = false;   // an AUTH command was sent and its challenges are not over
    std::string m_strLastCommand, m_strLastAnswer;  // of the dialogue, as logged
    std::string m_strRefusal;  // the first refused step and the server's answer
    std::string m_line;        // the line being delivered
    size_t m_uLineOffset = 0;  // how much of it earlier calls already delivered
};
