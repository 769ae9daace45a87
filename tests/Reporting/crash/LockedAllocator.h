#pragma once
// For the crash tests' programs: every allocation goes through one lock in front of the real
// allocator, and FaultInsideTheAllocator calls `fault` (which is to crash) with that lock held,
// as a crash inside malloc leaves it.
void FaultInsideTheAllocator(void (*fault)(volatile int*));
