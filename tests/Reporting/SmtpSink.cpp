/*
 * Plays the server side of an SMTP dialogue on a thread of its own and records what clients send.
 * Serve accepts one connection at a time and gives it to Talk, which answers line by line and
 * stores each finished mail. The test's thread reads the records through the waiting and copying
 * methods; m_lock guards the records, the connection counts and the stop flag, and m_changed wakes
 * waiters when a mail is stored or a connection has ended. The destructor sets the flag and joins
 * the thread before it closes the listener.
 */
#include "SmtpSink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace pelagor::test {

namespace {

bool SendText(int fd, const std::string& text) {
    // MSG_NOSIGNAL makes a write to a closed connection return an error; SIGPIPE would end the
    // whole test program.
    return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
}

// One line (without CR LF), or false when the peer went away.
bool ReadLine(int fd, std::string& buffer, std::string* line) {
    // The buffer belongs to the caller and outlives the call, since one recv may bring several
    // lines or part of one: "DATA\r\nab" returns "DATA" and leaves "ab" for the next call.
    for (;;) {
        const size_t end = buffer.find("\r\n");
        if (end != std::string::npos) {
            *line = buffer.substr(0, end);
            buffer.erase(0, end + 2);
            return true;
        }
        pollfd p = {fd, POLLIN, 0};
        // Thirty seconds of silence count as a lost peer.
        if (poll(&p, 1, 30000) <= 0) return false;
        char chunk[4096];
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, size_t(n));
    }
}

std::string EnvelopeAddress(const std::string& argument) {
    const size_t open = argument.find('<'), close = argument.find('>');
    // "FROM:<a@b>" gives "a@b"; an argument without a bracket pair in order comes back whole.
    if (open == std::string::npos || close == std::string::npos || close < open) return argument;
    return argument.substr(open + 1, close - open - 1);
}

}  // namespace

SmtpSink::SmtpSink(bool offerStartTls, std::string refusedStep, std::string refusal)
    : m_bStartTls(offerStartTls), m_refusedStep(std::move(refusedStep)), m_refusal(std::move(refusal) + "\r\n") {
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    // The port stays zero, so the system picks a free one, which getsockname reads back below.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(m_listener, 8);
    socklen_t length = sizeof address;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last, because Serve uses the listener at once.
    m_thread = std::thread([this] { Serve(); });
}

SmtpSink::~SmtpSink() {
    {
        // The lock is released before the join: Serve needs it to see the flag.
        std::lock_guard<std::mutex> g(m_lock);
        m_stop = true;
    }
    shutdown(m_listener, SHUT_RDWR);
    m_thread.join();
    close(m_listener);
}

std::string SmtpSink::Address() const { return "127.0.0.1:" + std::to_string(m_port); }

std::vector<SmtpSink::Mail> SmtpSink::WaitForMails(size_t count, int milliseconds) {
    std::unique_lock<std::mutex> g(m_lock);
    // The predicate also counts mails that came before the call.
    m_changed.wait_for(g, std::chrono::milliseconds(milliseconds), [&] { return m_mails.size() >= count; });
    return m_mails;
}

std::vector<std::string> SmtpSink::Commands() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_commands;
}

int SmtpSink::Connections() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_connections;
}

bool SmtpSink::WaitForEndedConnections(int count, int milliseconds) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_changed.wait_for(g, std::chrono::milliseconds(milliseconds), [&] { return m_endedConnections >= count; });
}

void SmtpSink::Serve() {
    for (;;) {
        pollfd p = {m_listener, POLLIN, 0};
        // The timeout makes Serve look at m_stop at least every 100 ms while no client comes.
        const int ready = poll(&p, 1, 100);
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_stop) return;
        }
        if (ready <= 0) continue;
        const int fd = accept(m_listener, nullptr, nullptr);
        if (fd < 0) continue;
        {
            std::lock_guard<std::mutex> g(m_lock);
            ++m_connections;
        }
        Talk(fd);
        // Closed before it is counted, so whoever sees the new count knows the socket is gone.
        close(fd);
        {
            std::lock_guard<std::mutex> g(m_lock);
            ++m_endedConnections;
        }
        m_changed.notify_all();
    }
}

void SmtpSink::Talk(int fd) {
    std::string buffer, line;
    Mail mail;
    if (!SendText(fd, m_refusedStep == "GREETING" ? m_refusal : "220 sink ESMTP\r\n")) return;
    while (ReadLine(fd, buffer, &line)) {
        std::string verb = line.substr(0, line.find(' '));
        std::transform(verb.begin(), verb.end(), verb.begin(), [](unsigned char c) { return char(toupper(c)); });
        {
            // Recorded before the refusal check, so refused commands are listed too.
            std::lock_guard<std::mutex> g(m_lock);
            m_commands.push_back(verb);
        }
        const std::string argument = line.size() > verb.size() ? line.substr(verb.size() + 1) : "";
        if (!m_refusedStep.empty() && verb == m_refusedStep) {
            SendText(fd, m_refusal);
        } else if (verb == "QUIT") {
            SendText(fd, "221 bye\r\n");
            return;
        } else if (m_refusedStep == "GREETING") {
            SendText(fd, "503 not now\r\n");
        } else if (verb == "EHLO") {
            SendText(fd, m_bStartTls ? "250-sink\r\n250-STARTTLS\r\n250 8BITMIME\r\n" : "250-sink\r\n250 8BITMIME\r\n");
        } else if (verb == "HELO") {
            SendText(fd, "250 sink\r\n");
        } else if (verb == "STARTTLS") {
            SendText(fd, "220 go ahead\r\n");
            return;  // no TLS here: the handshake fails
        } else if (verb == "MAIL") {
            // A second mail on the same connection starts with an empty envelope.
            mail = Mail{};
            mail.from = EnvelopeAddress(argument);
            SendText(fd, "250 OK\r\n");
        } else if (verb == "RCPT") {
            mail.to = EnvelopeAddress(argument);
            SendText(fd, "250 OK\r\n");
        } else if (verb == "DATA") {
            SendText(fd, "354 end with .\r\n");
            // A leading ".." loses one dot, which undoes the client's dot-stuffing; a lone "."
            // ends the message.
            std::string data;
            while (ReadLine(fd, buffer, &line) && line != ".") data += (line.rfind("..", 0) == 0 ? line.substr(1) : line) + "\r\n";
            // This refusal comes after the whole message was read, and the mail is not kept.
            if (m_refusedStep == ".") {
                SendText(fd, m_refusal);
                continue;
            }
            {
                std::lock_guard<std::mutex> g(m_lock);
                // Stored before the 250 reply, so a client that has its answer finds the mail
                // already recorded.
                m_mails.push_back(mail);
                m_mails.back().data = data;
            }
            m_changed.notify_all();
            SendText(fd, "250 queued\r\n");
        } else {
            SendText(fd, "250 OK\r\n");
        }
    }
}

}  // namespace pelagor::test
