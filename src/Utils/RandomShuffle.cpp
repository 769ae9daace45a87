/*
 * Picks a rand() index from 0 to bound - 1, or 0 when bound is not positive.
 */
#include "Utils/RandomShuffle.h"

#include <cstdlib>

int RandomIndexBelow(int bound) { return bound > 0 ? rand() % bound : 0; }
