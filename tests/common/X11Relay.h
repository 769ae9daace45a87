#pragma once
// An X display of its own in front of a test's X server: it passes every byte of every client
// both ways until told to hang up at a request, then hangs up all its clients at once, as a server
// that ends does, at the moment a client waits for that request's answer (the request never
// reaches the server). Pointed at by $DISPLAY while it lives; it takes a display number no X
// server takes meanwhile (it holds the number's lock file, as servers do).
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelagor::test {

class X11Relay {
public:
    // `server`: the display (":N") the relay passes on to.
    explicit X11Relay(const std::string& server) : m_server("/tmp/.X11-unix/X" + server.substr(1)) {
        mkdir("/tmp/.X11-unix", 01777);
        for (int n = 400; n < 500 && m_name.empty(); ++n) {
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
            if (fd < 0) continue;
            const std::string pid = std::to_string(getpid()) + "\n";
            const std::string padded = std::string(11 - std::min<size_t>(11, pid.size()), ' ') + pid;
            [[maybe_unused]] const ssize_t written = write(fd, padded.data(), padded.size());
            close(fd);
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
            unlink(path.c_str());  // a socket left by a server that ended without its lock
            m_listen = Listen(path);
            if (m_listen < 0) {
                unlink(lock.c_str());
                continue;
            }
            m_lock = lock;
            m_path = path;
            m_name = ":" + std::to_string(n);
        }
        if (m_name.empty()) {
            m_why = "no free display number for the X relay";
            return;
        }
        if (const char* v = std::getenv("DISPLAY")) m_saved = v;
        setenv("DISPLAY", m_name.c_str(), 1);
        m_acceptor = std::thread([this] { Accept(); });
    }
    ~X11Relay() {
        if (m_name.empty()) return;
        if (m_saved) setenv("DISPLAY", m_saved->c_str(), 1);
        else unsetenv("DISPLAY");
        m_ending = true;
        m_acceptor.join();
        HangUpAll();
        for (auto& link : m_links) {
            link->toServer.join();
            link->toClient.join();
            close(link->client);
            close(link->server);
        }
        close(m_listen);
        unlink(m_path.c_str());
        unlink(m_lock.c_str());
    }
    X11Relay(const X11Relay&) = delete;
    X11Relay& operator=(const X11Relay&) = delete;

    bool Running() const { return !m_name.empty(); }
    const std::string& Why() const { return m_why; }
    // From now on the first request with this major opcode hangs every client up.
    void HangUpAt(uint8_t opcode) {
        m_opcode = opcode;
        m_armed = true;
    }
    bool HungUp() const { return m_hungUp; }

private:
    struct Link {
        int client = -1, server = -1;
        std::thread toServer, toClient;
    };

    static int Listen(const std::string& path) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
            if (fd >= 0) close(fd);
            return -1;
        }
        chmod(path.c_str(), 0777);
        return fd;
    }

    static bool ReadFull(int fd, uint8_t* to, size_t n) {
        while (n > 0) {
            const ssize_t got = read(fd, to, n);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            to += got;
            n -= size_t(got);
        }
        return true;
    }
    static bool WriteFull(int fd, const uint8_t* from, size_t n) {
        while (n > 0) {
            const ssize_t put = send(fd, from, n, MSG_NOSIGNAL);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            from += put;
            n -= size_t(put);
        }
        return true;
    }
    // Passes `n` bytes on, a piece at a time.
    static bool Pass(int from, int to, size_t n) {
        uint8_t piece[65536];
        while (n > 0) {
            const size_t now = std::min(n, sizeof piece);
            if (!ReadFull(from, piece, now) || !WriteFull(to, piece, now)) return false;
            n -= now;
        }
        return true;
    }

    void Accept() {
        while (!m_ending) {
            pollfd waiting = {m_listen, POLLIN, 0};
            if (poll(&waiting, 1, 100) != 1) continue;
            const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, m_server.c_str(), sizeof address.sun_path - 1);
            std::lock_guard<std::mutex> lock(m_linksLock);
            if (server < 0 || m_hungUp ||
                connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                close(client);
                if (server >= 0) close(server);
                continue;
            }
            auto link = std::make_unique<Link>();
            link->client = client;
            link->server = server;
            link->toServer = std::thread([this, client, server] { Requests(client, server); });
            link->toClient = std::thread([client, server] {
                uint8_t piece[65536];
                for (;;) {
                    const ssize_t got = read(server, piece, sizeof piece);
                    if (got < 0 && errno == EINTR) continue;
                    if (got <= 0 || !WriteFull(client, piece, size_t(got))) break;
                }
                shutdown(client, SHUT_RDWR);
            });
            m_links.push_back(std::move(link));
        }
    }

    // The client's connection set-up, then its requests one by one (with their length in the
    // client's byte order; 0 there for a big request, whose length follows).
    void Requests(int client, int server) {
        uint8_t setup[12];
        if (!ReadFull(client, setup, sizeof setup)) return Close(client, server);
        const bool msb = setup[0] == 'B';
        auto word16 = [msb](const uint8_t* p) { return msb ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8); };
        const size_t names = size_t((word16(setup + 6) + 3) & ~3) + size_t((word16(setup + 8) + 3) & ~3);
        if (!WriteFull(server, setup, sizeof setup) || !Pass(client, server, names)) return Close(client, server);
        for (;;) {
            uint8_t header[8];
            if (!ReadFull(client, header, 4)) break;
            size_t bytes = size_t(word16(header + 2)) * 4, have = 4;
            if (bytes == 0) {
                if (!ReadFull(client, header + 4, 4)) break;
                const uint8_t* p = header + 4;
                bytes = size_t(msb ? (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]
                                   : p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24)) * 4;
                have = 8;
            }
            if (m_armed && header[0] == m_opcode) {
                HangUpAll();
                return;
            }
            if (bytes < have || !WriteFull(server, header, have) || !Pass(client, server, bytes - have)) break;
        }
        Close(client, server);
    }

    static void Close(int client, int server) {
        shutdown(client, SHUT_RDWR);
        shutdown(server, SHUT_RDWR);
    }

    // Every client sees its connection end (the peer's end gone), as when the server ends.
    void HangUpAll() {
        std::lock_guard<std::mutex> lock(m_linksLock);
        m_hungUp = true;
        for (auto& link : m_links) Close(link->client, link->server);
    }

    std::string m_server, m_name, m_path, m_lock, m_why;
    std::optional<std::string> m_saved;
    int m_listen = -1;
    std::atomic<bool> m_ending{false}, m_armed{false}, m_hungUp{false};
    std::atomic<uint8_t> m_opcode{0};
    std::mutex m_linksLock;
    std::vector<std::unique_ptr<Link>> m_links;
    std::thread m_acceptor;
};

}  // namespace pelagor::test
