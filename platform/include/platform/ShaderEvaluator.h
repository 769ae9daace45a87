#pragma once
// Runs assembled vertex programs (vs_1_1, vs_2_0, vs_2_x) on the CPU, one vertex at a time, so
// the arithmetic of an authored program can be checked against what it should compute.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/Types.h"

namespace platform {

class VertexShaderEvaluator {
public:
    using Vector = std::array<float, 4>;

    struct Outputs {
        Vector position{};          // oPos
        float fog = 0;              // oFog.x
        float pointSize = 0;        // oPts.x
        Vector diffuse{};           // oD0
        Vector specular{};          // oD1
        std::array<Vector, 8> texcoord{};  // oT0 .. oT7
    };

    VertexShaderEvaluator();
    ~VertexShaderEvaluator();

    // Takes assembled tokens; false with a reason for other versions or malformed code.
    bool Load(const DWORD* function, size_t maxDwords, std::string* error = nullptr);

    // Constants as SetVertexShaderConstantF/I/B set them; def, defi and defb in the program win.
    void SetConstantF(UINT start, const float* values, UINT vector4Count);
    void SetConstantI(UINT start, const int* values, UINT vector4Count);
    void SetConstantB(UINT start, const BOOL* values, UINT count);
    void SetInput(UINT reg, const Vector& value);

    // One run over the current inputs; false when the program does not finish (runaway loops)
    // or meets an instruction it cannot run, with the reason.
    bool Run(Outputs& out, std::string* error = nullptr);

private:
    struct Program;
    std::unique_ptr<Program> m_program;
    std::vector<Vector> m_constants;
    std::vector<std::array<int, 4>> m_integers;
    std::vector<BOOL> m_booleans;
    std::array<Vector, 16> m_inputs{};
};

}  // namespace platform
