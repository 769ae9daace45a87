/*
 * Keeps a queue of timed texts: Add stamps each with a start time, and Draw drops the expired ones
 * and hands the visible ones to a text batch with their fades applied.
 */
#include "Screensaver/OnScreenMessages.h"

#include <algorithm>

#include "Engine/TextBatch.h"
#include "Utils/ProcessWide.h"

OnScreenMessages& OnScreenMessages::Get() { return ProcessWide<OnScreenMessages>::Get(); }

OnScreenMessages::OnScreenMessages() : m_timer(1.0f, 0.0, GetGlobalTimer()) {}

void OnScreenMessages::Add(const std::string& text, float x, float y, const D3DXCOLOR& colour, float scale,
                           float delay, float duration) {
    Message message;
    message.text = text;
    message.startTime = GetTime() + delay;
    message.duration = duration;
    message.x = x;
    message.y = y;
    message.colour = colour;
    message.scale = scale;
    m_messages.push_back(std::move(message));
}

void OnScreenMessages::Draw(TextBatch& batch) {
    const float t = GetTime();
    // A message still waiting for its delay has a negative age, so it stays.
    std::erase_if(m_messages, [t](const Message& m) { return t - m.startTime > m.duration; });
    for (Message& m : m_messages) {
        const float d = t - m.startTime;
        if (!(d > 0 && d < m.duration)) continue;
        float alpha = m.colour.a;
        // With a fade of 0.5 s, an age of 0.1 gives a fifth of the alpha. A zero fade never
        // divides, since the age lies strictly between 0 and the duration.
        if (d < m_fadeIn) alpha = alpha * d / m_fadeIn;
        // A message shorter than both fades is faded from both sides at once.
        if (d > m.duration - m_fadeOut) alpha = alpha * (m.duration - d) / m_fadeOut;
        m.alpha = int(alpha * 255.0f);
        // The black shadow goes in first, at the message's own position; the coloured text is the
        // copy that is shifted.
        batch.AddText(m.text, D3DXVECTOR2(m.x, m.y), D3DXCOLOR(0, 0, 0, alpha), m.scale);
        batch.AddText(m.text, D3DXVECTOR2(m.x - m_shadowX, m.y - m_shadowY),
                      D3DXCOLOR(m.colour.r, m.colour.g, m.colour.b, alpha), m.scale);
    }
}
