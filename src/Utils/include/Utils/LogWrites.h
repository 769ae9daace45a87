#pragma once
// How many texts the program's logs were given so far (held back ones too): whether anything was
// logged between two points, without copying a log's kept text.
#include <cstdint>

uint64_t LogWriteCount();
