#pragma once
// How many texts the program's logs were given so far (held back ones too): whether anything was
// logged between two points, without copying a log's kept text.
#include <cstdint>

uint64_t LogWriteCount();
// How many texts, and how many bytes of text, this thread gave the program's logs so far (held
// back ones too): what a caller's logging cost, between two points.
uint64_t ThreadLoggedTexts();
uint64_t ThreadLoggedBytes();
