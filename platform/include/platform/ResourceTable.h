#pragma once
// The layout of one embedded resource, shared by the generated tables and the resource functions.
// Entries live in the "pelagor_res" section; the linker brackets it with __start_/__stop_ symbols.

struct PelagorResourceEntry {
    const char* type;  // "CONTROLFILE" or "#10"
    const char* name;  // "DIFFUSE.XML" or "#108"
    const unsigned char* begin;
    const unsigned char* end;
};
