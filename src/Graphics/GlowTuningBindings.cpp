/*
 * Connects a glow's settings to tuning keys under a common root. Defaults are declared first, then
 * each key or group of keys is bound to a callback that calls the matching setter, and the binding
 * ids go back to the caller.
 */
#include "Engine/Glow.h"

#include "Utils/TuningControl.h"

// The callbacks capture the plain glow pointer, so none of them may run after the glow is
// destroyed.
std::vector<uint64_t> GlowTuningBindings(Glow* glow, TuningControl* tuning, const std::string& root) {
    struct Declared {
        const char* suffix;
        float value;
    };
    // Keys without a default here are made by their binding when the tuning file lacks them.
    static const Declared kDefaults[] = {
        {".TotalBlur", 10.f},
        {".NumAdds", 3.f},
        {".ViewportExtents.Left", 0.1f},
        {".ViewportExtents.Top", 0.1f},
        {".ViewportExtents.Right", 0.1f},
        {".ViewportExtents.Bottom", 0.1f},
        {".UseTextureSpaceOptimization", 1.f},
        {".DrawSource", 0.f},
        {".ModulateFactor", 1.f},
    };
    // The returned value is dropped: the call serves to declare the default, and so comes before
    // the bindings.
    for (const Declared& d : kDefaults) tuning->GetValue(d.value, root + d.suffix);

    std::vector<uint64_t> ids;
    ids.push_back(tuning->BindChange(root + ".TotalBlur", [glow](float v) { glow->SetTotalBlur(v); }));
    ids.push_back(tuning->BindChange(root + ".NumAdds", [glow](float v) { glow->SetNumAdds(v); }));
    ids.push_back(tuning->BindChange(root + ".UseAdvancedSettings",
                                     [glow](float v) { glow->SetUseAdvancedSettings(v != 0.f); }));
    // The setter takes all three values together, so they share one binding. Counts are truncated:
    // 2.9 iterations become 2.
    ids.push_back(tuning->BindChange3(root + ".Disp", root + ".IterNum", root + ".StepNum",
                                      [glow](float disp, float iterations, float steps) {
                                          glow->SetAdvancedBlur(disp, int(iterations), int(steps));
                                      }));
    ids.push_back(tuning->BindChange4(
        root + ".ViewportExtents.Left", root + ".ViewportExtents.Top", root + ".ViewportExtents.Right",
        root + ".ViewportExtents.Bottom",
        [glow](float left, float top, float right, float bottom) { glow->SetViewportExtents(left, top, right, bottom); }));
    ids.push_back(tuning->BindChange(root + ".UseTextureSpaceOptimization",
                                     [glow](float v) { glow->SetUseTextureSpaceOptimization(v != 0.f); }));
    // This switch needs more than 0.5, whereas the other two turn on at any non-zero value: 0.3
    // leaves it off but would enable them.
    ids.push_back(tuning->BindChange(root + ".DrawSource", [glow](float v) { glow->SetDrawSource(v > 0.5f); }));
    // Through the glow, so a later Init never leaves this pointing at a destroyed blur target.
    ids.push_back(tuning->BindChange(root + ".ModulateFactor", [glow](float v) { glow->SetModulateFactor(v); }));
    return ids;
}
