#pragma once
// The Wayland wire as the tests' relays between clients and a compositor read it: what a socket
// holds with its passed file descriptors, and the whole messages at the front of what was read.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pelagor::test::wayland_wire {

// The whole messages at the front of `bytes` (a header: object, size << 16 | opcode), each given
// as (object, opcode, message, size) and taken off.
template <class Each>
void TakeMessages(std::string& bytes, Each each) {
    size_t at = 0;
    while (bytes.size() - at >= 8) {
        uint32_t header[2];
        std::memcpy(header, bytes.data() + at, 8);
        const size_t size = header[1] >> 16;
        if (size < 8 || bytes.size() - at < size) break;
        each(header[0], header[1] & 0xffff, bytes.data() + at, size);
        at += size;
    }
    bytes.erase(0, at);
}

// Reads what is there with its descriptors; false at the end.
inline bool Receive(int fd, std::string& bytes, std::vector<int>& fds) {
    char buffer[65536];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 28)];
    iovec io = {buffer, sizeof buffer};
    msghdr m = {};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd, &m, MSG_CMSG_CLOEXEC);
    if (n <= 0) return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
            for (size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i)
                fds.push_back(reinterpret_cast<int*>(CMSG_DATA(c))[i]);
    bytes.append(buffer, size_t(n));
    return true;
}

// Sends the bytes with the descriptors, which are closed here whether or not it went.
inline bool Send(int fd, const std::string& bytes, std::vector<int>& fds) {
    if (bytes.empty() && fds.empty()) return true;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 28)] = {};
    iovec io = {const_cast<char*>(bytes.data()), bytes.size()};
    msghdr m = {};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    if (!fds.empty()) {
        m.msg_control = control;
        m.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    }
    const bool sent = sendmsg(fd, &m, MSG_NOSIGNAL) == ssize_t(bytes.size());
    for (int f : fds) close(f);
    fds.clear();
    return sent;
}

}  // namespace pelagor::test::wayland_wire
