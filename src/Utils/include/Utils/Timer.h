#pragma once
// Timers: the process-wide global timer that the frame advances once per frame, source timers
// over the performance counter and the multimedia clock, a deterministic fixed-step timer for
// testing runs, and local timers that run at their own speed on a parent. Times are seconds.
#include <cstdint>

#include "platform/win32/Types.h"

class CTimer {
public:
    virtual void SetSpeed(float) {}
    virtual double GetSpeed() { return 0; }
    virtual void Update() {}
    virtual double GetTime() = 0;
    virtual void SetTime(float) {}
    virtual double GetDelta() { return 0; }
    // Mean frame step since the last SetTime.
    virtual double GetAverageFrameTime() { return 0; }
    virtual void SetDelta(float) {}
    virtual void Pause() {}
    virtual void Resume() {}
    virtual ~CTimer() = default;
};

// Source timer over the high-resolution counter.
class CQueryPerformanceTimer : public CTimer {
public:
    CQueryPerformanceTimer();
    double GetTime() override;
    void SetTime(float t) override;

private:
    int64_t m_start;
    int64_t m_frequency;
    double m_secondsPerCount;
    double m_offset = 0;
};

// Source timer over the millisecond multimedia clock; valid for runs under about 24.8 days.
class CMultimediaTimer : public CTimer {
public:
    CMultimediaTimer();
    // The new factor applies from this moment on.
    void SetSpeed(float factor) override;
    double GetTime() override;
    void SetTime(float t) override;

private:
    DWORD Now() const;

    DWORD m_start;
    UINT m_period;
    float m_offset = 0;
    float m_factor = 1;
};

// The real-time global timer over one embedded source timer.
template <class Source>
class CGlobalRealTimer : public CTimer {
public:
    CGlobalRealTimer() : m_lastSourceTime(m_source.GetTime()) {}

    void SetSpeed(float s) override { m_speed = s; }
    double GetSpeed() override { return m_speed; }
    void Update() override {
        if (m_paused) return;
        const double now = m_source.GetTime();
        ++m_frameCount;
        m_delta = (now - m_lastSourceTime) * m_speed;
        m_lastSourceTime = now;
        m_time += m_delta;
    }
    double GetTime() override { return m_time; }
    void SetTime(float t) override {
        m_time = t;
        m_startTime = t;
        m_delta = 0;
        m_lastSourceTime = m_source.GetTime();
        m_frameCount = 0;
        m_pauseSourceTime = 0;
    }
    double GetDelta() override { return m_delta; }
    double GetAverageFrameTime() override { return m_frameCount ? (m_time - m_startTime) / m_frameCount : 0; }
    void SetDelta(float d) override { m_delta = d; }
    void Pause() override {
        m_paused = true;
        m_delta = 0;
        m_pauseSourceTime = m_source.GetTime();
    }
    // The time does not advance over the pause.
    void Resume() override {
        m_paused = false;
        m_lastSourceTime = m_source.GetTime();
        m_startTime += m_source.GetTime() - m_pauseSourceTime;
    }

private:
    double m_speed = 1;
    double m_time = 0;
    Source m_source;  // before m_lastSourceTime: the constructor reads it
    double m_lastSourceTime;
    double m_delta = 0;
    double m_pauseSourceTime = 0;
    bool m_paused = false;
    uint32_t m_frameCount = 0;
    double m_startTime = 0;
};

// The deterministic global timer: exactly one step per Update, whatever the real time.
class CGlobalDebugTimer : public CTimer {
public:
    void SetSpeed(float step) override { m_step = step; }
    void Update() override { m_time += m_step; }
    double GetTime() override { return m_time; }
    void SetTime(float t) override { m_time = t; }
    double GetDelta() override { return m_step; }

private:
    double m_step = double(0.01f);
    double m_time = 0;
};

// A timer at its own speed on a parent (not owned); it advances only when read.
class CLocalTimer : public CTimer {
public:
    CLocalTimer(float speed, double startTime, CTimer* parent);

    // The interval since the last reading is counted at the old speed.
    void SetSpeed(float speed) override;
    double GetSpeed() override { return m_speed; }
    double GetTime() override;
    void SetTime(float t) override;
    double GetDelta() override { return m_pParent->GetDelta() * m_speed; }
    double GetAverageFrameTime() override { return m_pParent->GetAverageFrameTime() * m_speed; }

private:
    float m_speed;
    double m_time;
    double m_lastParentTime;
    CTimer* m_pParent;
};

// Like CLocalTimer, but a new speed also applies to the interval since the last reading.
class CAdjustableLocalTimer : public CTimer {
public:
    explicit CAdjustableLocalTimer(CTimer* parent);

    void SetSpeed(float speed) override { m_speed = speed; }
    double GetSpeed() override { return m_speed; }
    double GetTime() override;
    void SetTime(float t) override;
    double GetDelta() override { return m_pParent->GetDelta() * m_speed; }

private:
    float m_speed = 1;
    double m_time = 0;
    double m_lastParentTime;
    CTimer* m_pParent;
};

// The process-wide global timer, created on first use: the deterministic one while the
// debug-timer flag is set, else the real one (performance counter, or the multimedia clock
// when there is none). Both live until the process ends.
CTimer* GetGlobalTimer();
// Set before the first GetGlobalTimer of a testing run; the program never clears it.
void SetDebugTimerMode(int mode);
int IsDebugTimerMode();

// Time sources of the engine. With the debug-timer flag set they all derive from the global
// timer's time t: counter t x 1000 at frequency 1000, milliseconds t x 1000, and the wall
// clock 2022-08-01 01:35:25 plus t.
BOOL GetClockPerformanceCounter(LARGE_INTEGER* count);
BOOL GetClockPerformanceFrequency(LARGE_INTEGER* frequency);
DWORD GetClockMilliseconds();
void GetClockLocalTime(SYSTEMTIME* time);
void GetClockSystemTime(SYSTEMTIME* time);
void GetClockFileTime(FILETIME* time);
// Seconds since 1970-01-01 UTC.
int64_t GetClockSeconds();
