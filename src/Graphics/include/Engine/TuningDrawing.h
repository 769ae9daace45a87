#pragma once
// The on-screen tuning panel's drawing: the tree as indented lines around the cursor line and
// the path line above them, queued into a text batch; boxes behind the lines via Font::DrawRect.
#include <string>

#include "Utils/TuningControl.h"
#include "platform/D3DX9.h"

class TextBatch;

namespace Tuning {

// The panel parameters, read from the keys under "Tuning" once per frame.
struct CPanelParameters {
    D3DXCOLOR activeAdd, branches, leaves, values, details, background, path, filter;
    bool enableBackground = false;
    float backgroundDisplX = 0.f, backgroundDisplY = 0.f;
    int tabShift = 0;
    float fontScale = 1.f;
    float posX = 0.f, posY = 0.f;
    int showedParametersDispl = 0;
};

CPanelParameters ReadPanelParameters(TuningControl& control);

// Draws the node's lines (and those below it) that fall within the window around the cursor.
void DrawLine(CNode& node, TextBatch& batch, const CPanelParameters& parameters, int line, int depth,
              const std::string& name, int cursorLine, bool showDetails);
// The cursor path and, when set, the filter text, above the tree.
void DrawFilterLine(const TuningControl& control, TextBatch& batch, const CPanelParameters& parameters);
void DrawPanel(TuningControl& control, TextBatch& batch, const CPanelParameters& parameters);

}  // namespace Tuning
