/*
 * Constructing the recorder installs it as the debug draw sink and destroying it sets the sink to
 * null, so it must be alive while drawing happens and two should not overlap. Each callback
 * appends to a list in call order.
 */
#pragma once
// Collects what the animation library draws into the debug overlay.
#include <string>
#include <vector>

#include "Animation/DebugDrawTesting.h"

struct RecordingDebugSink : CDebugDrawSink {
    struct Line {
        D3DXVECTOR3 from, to;
        D3DXCOLOR colour;
    };
    RecordingDebugSink() { SetDebugDrawSink(this); }
    ~RecordingDebugSink() override { SetDebugDrawSink(nullptr); }
    void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour) override {
        lines.push_back({from, to, colour});
    }
    // Only the centre is kept; size and colour are dropped.
    void AddCube(float, const D3DXVECTOR3& centre, const D3DXCOLOR&) override { cubes.push_back(centre); }
    // Position and text are joined into one string, such as "3,4:abc".
    void AddText(int x, int y, const std::string& text, const D3DXCOLOR&) override {
        texts.push_back(std::to_string(x) + "," + std::to_string(y) + ":" + text);
    }
    void Printf(const std::string& line) override { printed.push_back(line); }

    std::vector<Line> lines;
    std::vector<D3DXVECTOR3> cubes;
    std::vector<std::string> texts;
    std::vector<std::string> printed;
};
