#include <cstdio>

#include "platform/Paths.h"

// The renderer's entry point; the application frame takes over from here as it is built.
int main(int, char**) {
    const std::string data = platform::DataFolder();
    if (data.empty()) {
        fprintf(stderr, "pelagor: no usable data folder\n");
        return 1;
    }
    printf("Pelagor renderer: data folder %s\n", data.c_str());
    return 0;
}
