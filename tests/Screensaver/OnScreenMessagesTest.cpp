// Timed on-screen messages: fades, expiry, delays and the shadow under each text.
#include <gtest/gtest.h>

#include "Engine/TextBatch.h"
#include "OverlayTestSupport.h"

namespace pelagor::test {
namespace {

// Checks the timed message list by adding messages, advancing the test clock and drawing into a
// fresh batch. Drawing is what brings each message's opacity up to date and removes expired ones,
// so the helper draws before it reads the list. Times passed to the helper add up, since the clock
// keeps running between calls.
class MessagesTest : public OverlayTest {
protected:
    // The opacity the list draws each message with after `seconds` more, -1 once it is gone.
    std::vector<int> AlphasAfter(float seconds) {
        Advance(seconds);
        TextBatch batch;
        OnScreenMessages& list = OnScreenMessages::Get();
        list.Draw(batch);
        std::vector<int> alphas;
        for (const auto& m : list.GetMessages()) alphas.push_back(m.alpha);
        return alphas;
    }
};

TEST_F(MessagesTest, FadesInHoldsFadesOutAndExpires) {
    // Both fades last a quarter second: 0.125 s gives half of 255, cut to 127. At 1.975 s, 0.025 s
    // remain, a tenth of the fade, hence 25.
    OnScreenMessages::Get().Add("Hello", 10, 20, D3DXCOLOR(1, 1, 1, 1), 1, 0, 2.0f);
    struct Step {
        float advance;
        int alpha;  // -1: removed
    } steps[] = {
        {0.125f, 127}, {0.125f, 255}, {1.0f, 255}, {0.5f, 255}, {0.125f, 127}, {0.1f, 25}, {0.2f, -1},
    };
    float t = 0;
    for (const Step& s : steps) {
        t += s.advance;
        const std::vector<int> alphas = AlphasAfter(s.advance);
        if (s.alpha < 0)
            EXPECT_TRUE(alphas.empty()) << t;
        else
            ASSERT_EQ(alphas, std::vector<int>{s.alpha}) << t;
    }
}

TEST_F(MessagesTest, ShortMessageFadesFromBothSidesAndADelayedOneWaits) {
    OnScreenMessages& list = OnScreenMessages::Get();
    // 0.3 s: at 0.15 s both fades weigh 0.6, so half a peak of 0.5 gives 0.5 * 0.6 * 0.6.
    list.Add("Short", 0, 0, D3DXCOLOR(1, 1, 1, 0.5f), 1, 0, 0.3f);
    list.Add("Later", 0, 0, D3DXCOLOR(1, 1, 1, 1), 1, 5.0f, 2.0f);
    EXPECT_EQ(AlphasAfter(0.15f), (std::vector<int>{int(0.5f * 0.6f * 0.6f * 255.0f), 0}));
    EXPECT_EQ(AlphasAfter(4.0f), std::vector<int>{0}) << "kept while its start lies ahead";
    // The clock now stands at 5.125 s, 0.125 s past the delayed start, so the fade-in is half
    // done.
    EXPECT_EQ(AlphasAfter(0.85f + 0.125f), std::vector<int>{127});
    EXPECT_EQ(AlphasAfter(1.0f), std::vector<int>{255});
}

TEST_F(MessagesTest, ShadowBelowRightOfTheTextInBlack) {
    OnScreenMessages& list = OnScreenMessages::Get();
    list.SetShadowOffset(2, 3);
    list.Add("Key", 100, 50, D3DXCOLOR(0.2f, 0.4f, 0.6f, 1), 1.5f, 0, 2.0f);
    // One second into two lies between the fades, so both colours keep full alpha and compare
    // exactly.
    Advance(1.0f);
    TextBatch batch;
    list.Draw(batch);
    ASSERT_EQ(batch.GetQueue().size(), 2u);
    const TextBatch::Entry& shadow = batch.GetQueue()[0];
    const TextBatch::Entry& text = batch.GetQueue()[1];
    EXPECT_EQ(shadow.colour, D3DXCOLOR(0, 0, 0, 1));
    EXPECT_EQ(text.colour, D3DXCOLOR(0.2f, 0.4f, 0.6f, 1));
    EXPECT_FLOAT_EQ(shadow.x - text.x, 2);
    EXPECT_FLOAT_EQ(shadow.y - text.y, 3);
    EXPECT_FLOAT_EQ(text.scale, 1.5f);
}

}  // namespace
}  // namespace pelagor::test
