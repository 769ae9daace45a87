// "pelagor-hlslc": compiles one HLSL request read from standard input and writes the answer to
// standard output. It runs as its own short-lived process, so a fault inside the compiler ends
// only this process and the program reports a compile error.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "d3dx/shader/HlslIsolation.h"

int main() {
    std::string request;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 2;
        if (n == 0) break;
        request.append(buffer, size_t(n));
    }
    std::string answer;
    if (!platform::shader::RunHlslRequest(request, answer)) return 3;
    for (std::string_view rest = answer; !rest.empty();) {
        const ssize_t n = write(1, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 4;
        rest.remove_prefix(size_t(n));
    }
    return 0;
}
