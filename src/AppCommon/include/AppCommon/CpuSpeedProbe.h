#pragma once
// Measures the processor clock: time-stamp counts over a 50 ms busy wait on the performance
// counter, less those of a run that stops at once.
class CpuSpeedProbe {
public:
    void Run();

    int m_iMHz = -1;  // -1 until measured
};
