#pragma once
// A loopback SMTP server for the report tests: takes every mail it is given and keeps the
// envelope and the message. Optionally offers STARTTLS, then drops the connection once the
// client starts a handshake (it speaks no TLS); or refuses one step of the dialogue with the
// answer given: "GREETING", a command ("MAIL", "RCPT", "DATA") or "." (the message's end).
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelagor::test {

class SmtpSink {
public:
    struct Mail {
        std::string from, to, data;  // data without the final "." line
    };

    explicit SmtpSink(bool offerStartTls = false, std::string refusedStep = "", std::string refusal = "");
    ~SmtpSink();
    unsigned Port() const { return m_port; }
    // "127.0.0.1:<port>", for $PELAGOR_MAIL_SERVER.
    std::string Address() const;
    // Waits up to the given time for at least `count` mails; returns what came.
    std::vector<Mail> WaitForMails(size_t count, int milliseconds);
    // Every command the clients sent (first word, upper case).
    std::vector<std::string> Commands();
    int Connections();
    // Waits up to the given time until `count` connections have ended; whether they have.
    bool WaitForEndedConnections(int count, int milliseconds);

private:
    void Serve();
    void Talk(int fd);

    bool m_bStartTls;
    std::string m_refusedStep, m_refusal;
    int m_listener = -1;
    unsigned m_port = 0;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Mail> m_mails;
    std::vector<std::string> m_commands;
    int m_connections = 0, m_endedConnections = 0;
    bool m_stop = false;
};

}  // namespace pelagor::test
