#pragma once
// Short texts shown over the frame for a while (the F1 help lines): each fades in, stays, fades
// out and is dropped. One list per process, drawn once a frame by the application's Render.
#include <string>
#include <vector>

#include "Utils/Timer.h"
#include "platform/D3DX9.h"

class TextBatch;

class OnScreenMessages {
public:
    struct Message {
        std::string text;
        float startTime = 0;  // on the list's clock
        float duration = 0;
        float x = 0, y = 0;
        D3DXCOLOR colour;  // its alpha is the peak opacity
        float scale = 1;
        int alpha = 0;     // 0..255 as last drawn
    };

    // The process-wide list, made on first use.
    static OnScreenMessages& Get();

    // Starts `delay` seconds from now and lasts `duration` seconds from its start.
    void Add(const std::string& text, float x, float y, const D3DXCOLOR& colour, float scale, float delay,
             float duration);
    // Drops expired messages, then queues a black shadow and the text above-left of it for each
    // message that has begun.
    void Draw(TextBatch& batch);
    void SetFadeTimes(float fadeIn, float fadeOut) {
        m_fadeIn = fadeIn;
        m_fadeOut = fadeOut;
    }
    void SetShadowOffset(float x, float y) {
        m_shadowX = x;
        m_shadowY = y;
    }

    float GetFadeIn() const { return m_fadeIn; }
    float GetFadeOut() const { return m_fadeOut; }
    float GetShadowOffsetX() const { return m_shadowX; }
    float GetShadowOffsetY() const { return m_shadowY; }
    float GetTime() { return float(m_timer.GetTime()); }
    // Open to the help display, which moves start times to end a shown list early.
    std::vector<Message>& GetMessages() { return m_messages; }

    OnScreenMessages();

private:
    float m_fadeIn = 0.25f;
    float m_fadeOut = 0.25f;
    float m_shadowX = 0.8f;
    float m_shadowY = 0.9f;
    CLocalTimer m_timer;
    std::vector<Message> m_messages;
};
