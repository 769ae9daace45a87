#pragma once
// A Wayland socket of the test's own that relays each client's connection to the compositor
// $WAYLAND_DISPLAY names (bytes and passed file descriptors alike), and reads the clients'
// requests as they go: at a client's first request for an activation token (what GDK waits for
// as it presents a window) it closes every connection, as the compositor closes them when it
// ends, before that request reaches it. The client is then waiting for the answer: the moment a
// compositor may end at is met every time.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "WaylandWire.h"

namespace pelagor::test {

class WaylandRelay {
public:
    // Listens as `name` beside the compositor's socket (in $XDG_RUNTIME_DIR): the clients' $WAYLAND_DISPLAY.
    explicit WaylandRelay(const std::string& name) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const char* display = std::getenv("WAYLAND_DISPLAY");
        if (!runtime || !display) return;
        m_path = std::string(runtime) + "/" + name;
        m_compositor = display[0] == '/' ? display : std::string(runtime) + "/" + display;
        m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = Address(m_path);
        unlink(m_path.c_str());
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_listener, 16) != 0) {
            Close(m_listener);
            return;
        }
        m_stop = eventfd(0, EFD_CLOEXEC);
        if (m_stop < 0) {
            Close(m_listener);
            return;
        }
        m_thread = std::thread([this] { Run(); });
    }
    ~WaylandRelay() {
        if (m_thread.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = write(m_stop, &one, sizeof one);
            m_thread.join();
        }
        CutAll();
        Close(m_listener);
        Close(m_stop);
        unlink(m_path.c_str());
    }
    WaylandRelay(const WaylandRelay&) = delete;
    WaylandRelay& operator=(const WaylandRelay&) = delete;

    bool Listening() const { return m_thread.joinable(); }
    // A client asked for an activation token, and every connection was closed.
    bool Cut() const { return m_cut; }

private:
    struct Pair {
        int client = -1, compositor = -1;
        std::string requests;            // the client's bytes not yet read as whole requests
        uint32_t registry = 0;           // its wl_registry
        std::set<uint32_t> activations;  // its xdg_activation_v1 objects
    };

    static sockaddr_un Address(const std::string& path) {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        return address;
    }
    static void Close(int& fd) {
        if (fd >= 0) close(fd);
        fd = -1;
    }

    void CutAll() {
        for (Pair& p : m_pairs) {
            Close(p.client);
            Close(p.compositor);
        }
        m_pairs.clear();
    }

    void Run() {
        while (!m_cut) {
            std::vector<pollfd> fds = {{m_stop, POLLIN, 0}, {m_listener, POLLIN, 0}};
            for (const Pair& p : m_pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.compositor, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents) return;
            if (fds[1].revents & POLLIN) Accept();
            for (size_t i = 0; i < fds.size() - 2 && !m_cut; ++i) {
                if (!fds[i + 2].revents) continue;
                Pair& p = m_pairs[i / 2];
                if (p.client < 0) continue;
                if (!Relay(p, i % 2 == 0)) {
                    Close(p.client);
                    Close(p.compositor);
                }
            }
            if (m_cut) {
                CutAll();
                Close(m_listener);
            }
            std::erase_if(m_pairs, [](const Pair& p) { return p.client < 0; });
        }
    }

    void Accept() {
        Pair p;
        p.client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        p.compositor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = Address(m_compositor);
        if (p.client >= 0 && p.compositor >= 0 &&
            connect(p.compositor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            m_pairs.push_back(std::move(p));
            return;
        }
        Close(p.client);
        Close(p.compositor);
    }

    // Moves what one side sent (with its file descriptors) to the other; false once a side closed.
    bool Relay(Pair& p, bool fromClient) {
        std::string bytes;
        std::vector<int> fds;
        if (!wayland_wire::Receive(fromClient ? p.client : p.compositor, bytes, fds)) return false;
        if (fromClient && AsksForActivation(p, bytes)) {
            m_cut = true;
            for (int fd : fds) close(fd);
            return true;
        }
        return wayland_wire::Send(fromClient ? p.compositor : p.client, bytes, fds);
    }

    // Reads the client's whole requests: wl_display.get_registry (object 1, request 1) names its
    // registry, wl_registry.bind (request 0: name, interface, version, new id) its activation
    // object, whose request 1 is get_activation_token.
    bool AsksForActivation(Pair& p, const std::string& bytes) {
        p.requests += bytes;
        bool asks = false;
        wayland_wire::TakeMessages(p.requests, [&](uint32_t object, uint32_t opcode, const char* message,
                                                   size_t length) {
            const char* args = message + 8;
            auto word = [&](size_t i) {
                uint32_t w = 0;
                if (8 + 4 * (i + 1) <= length) std::memcpy(&w, args + 4 * i, 4);
                return w;
            };
            if (object == 1 && opcode == 1) {
                p.registry = word(0);
            } else if (object == p.registry && opcode == 0) {
                const uint32_t nameLength = word(1);
                const size_t padded = (size_t(nameLength) + 3) / 4;
                if (8 + 4 * (2 + padded + 2) <= length && nameLength > 0 &&
                    std::string(args + 8, nameLength - 1) == "xdg_activation_v1")
                    p.activations.insert(word(2 + padded + 1));
            } else if (p.activations.count(object) && opcode == 1) {
                asks = true;
            }
        });
        return asks;
    }

    std::string m_path, m_compositor;
    int m_listener = -1, m_stop = -1;
    std::vector<Pair> m_pairs;
    std::atomic<bool> m_cut{false};
    std::thread m_thread;
};

}  // namespace pelagor::test
