#pragma once
// The classic shuffle on the one process-wide rand(): for i = 1 .. n - 1, element i swaps with
// element rand() % (i + 1). The draws, one per element after the first, are part of the
// behaviour, so everything that deals at random in a repeatable order shuffles with this.
#include <algorithm>
#include <iterator>

// rand() % bound, for bound > 0. Out of line so that every caller draws from the platform's
// generator, whatever its own translation unit maps rand() to.
int RandomIndexBelow(int bound);

template <class RandomIt>
void RandomShuffle(RandomIt first, RandomIt last) {
    using Difference = typename std::iterator_traits<RandomIt>::difference_type;
    const Difference n = last - first;
    for (Difference i = 1; i < n; ++i) std::iter_swap(first + i, first + RandomIndexBelow(int(i + 1)));
}
