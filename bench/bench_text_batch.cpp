// Building a text batch of 10,000 characters (queue, measure with kerning, write the quads)
// against a plain loop that writes the same number of quads from a flat metrics table.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchRatio.h"
#include "Engine/BufferManager.h"
#include "Engine/PackedFont.h"
#include "Engine/TextBatch.h"
#include "Utils/ProcessWideTesting.h"

namespace {

constexpr int kLines = 100, kLineLength = 100;
constexpr int kCharacters = kLines * kLineLength;

// Appends the lowest byte first whatever the host's byte order: 43 becomes 2B 00 00 00. Negative
// numbers arrive as their two's complement.
void Put32(std::string& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(char(v >> (8 * i)));
}

// A font of the printable ASCII codes with a kerning pair for every upper-case pair of letters.
// No device is needed: the glyph table fills before the texture fails.
std::string MakeFontFile() {
    std::string b = "fnt00\xCC\xCC\xCC";
    // These counts go into the header and must match the records appended below: codes 32 to 126
    // make 95 glyphs, and 26 * 26 makes 676 pairs.
    const int glyphs = 95, kerning = 26 * 26;
    for (uint32_t v : {43u, 512u, 512u, 0u, uint32_t(glyphs), uint32_t(kerning)}) Put32(b, v);
    for (int c = 32; c < 127; ++c) {
        b.push_back(char(c));
        b.append(3, '\xCC');
        // Seven numbers follow the padded code, 32 bytes a glyph. The third and fourth place the
        // glyph in a grid of 30 by 45 cells: 'A' is 65, so column 1 and row 4 give 30 and 180.
        for (int v : {0, 0, (c % 16) * 30, (c / 16) * 45, 20, 43, 22}) Put32(b, uint32_t(v));
    }
    for (int a = 'A'; a <= 'Z'; ++a)
        for (int c = 'A'; c <= 'Z'; ++c) {
            // Each code takes two bytes, low byte first, so a pair record has eight bytes with its
            // amount. The amounts run from -1 to -3: for 'A', 'A' it is -1 - 130 % 3 = -2.
            b.push_back(char(a)), b.push_back(0), b.push_back(char(c)), b.push_back(0);
            Put32(b, uint32_t(-1 - (a + c) % 3));
        }
    return b;
}

// As 13 and 95 share no factor, any 95 characters in a row use every printable code once; the last
// five of a line repeat its first five.
std::vector<std::string> MakeLines() {
    std::vector<std::string> lines;
    for (int i = 0; i < kLines; ++i) {
        std::string line;
        for (int j = 0; j < kLineLength; ++j) line.push_back(char(32 + (i * 7 + j * 13) % 95));
        lines.push_back(line);
    }
    return lines;
}

// The batch is given the address of font, so font is declared before batch and is destroyed after
// it. The file bytes are a member too and outlive both.
struct Fixture {
    Fixture() : file(MakeFontFile()), lines(MakeLines()) {
        font.LoadFromMemory(file.data(), file.size());
        batch.SetFont(&font);
        for (unsigned c = 0; c < 256; ++c) {
            const PackedGlyph& g = font.GetGlyph(c);
            // Codes without a valid glyph or texture coordinates get 0 for u and v, which also
            // avoids reading the first element of an empty list.
            flat[c] = {float(g.width), float(g.height), float(g.xadvance), g.valid && !g.uv.empty() ? g.uv[0].u : 0.f,
                       g.valid && !g.uv.empty() ? g.uv[0].v : 0.f};
        }
        // Sized once here, so BuildPlain never allocates while it is timed.
        plain.resize(size_t(kCharacters) * 4);
    }
    ~Fixture() {
        // Member destructors run only after this body, so the batch is emptied by hand while the
        // process-wide buffer managers still have their state.
        batch.Clear();
        ResetProcessWide<CVertexBufferManager>();
        ResetProcessWide<CIndexBufferManager>();
    }
    void BuildBatch() {
        // Without this, each run would add another 100 lines to those already queued.
        batch.Clear();
        for (int i = 0; i < kLines; ++i)
            batch.AddText(lines[i], D3DXVECTOR2(10.f, 20.f * float(i)), D3DXCOLOR(1.f, 1.f, 1.f, 1.f), 1.f);
        batch.Build();
        benchmark::DoNotOptimize(batch.GetVisibleCharacters());
    }
    // The least a batch must do: four vertices per character from a flat table.
    void BuildPlain() {
        size_t k = 0;
        for (int i = 0; i < kLines; ++i) {
            float pen = 10.f;
            const float y = 20.f * float(i);
            // The cast to unsigned char keeps the table index from going negative where char is
            // signed. Every character, spaces included, writes a quad, so k ends at 40,000, the
            // size of plain.
            for (const char ch : lines[i]) {
                const Metrics& m = flat[static_cast<unsigned char>(ch)];
                const float x1 = pen + m.width, y1 = y + m.height;
                // All four corners take the same u and v: the loop matches the number of vertices
                // written, not a drawable glyph.
                plain[k++] = {pen, y, 0.f, 1.f, 0xFFFFFFFFu, m.u, m.v};
                plain[k++] = {x1, y, 0.f, 1.f, 0xFFFFFFFFu, m.u, m.v};
                plain[k++] = {x1, y1, 0.f, 1.f, 0xFFFFFFFFu, m.u, m.v};
                plain[k++] = {pen, y1, 0.f, 1.f, 0xFFFFFFFFu, m.u, m.v};
                pen += m.advance;
            }
        }
        benchmark::DoNotOptimize(plain.data());
    }

    struct Metrics {
        float width, height, advance, u, v;
    };
    struct Vertex {
        float x, y, z, rhw;
        DWORD colour;
        float u, v;
    };
    std::string file;
    std::vector<std::string> lines;
    PackedFont font;
    TextBatch batch;
    Metrics flat[256];
    std::vector<Vertex> plain;
};

void BM_TextBatchBuild(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) f.BuildBatch();
    state.SetItemsProcessed(int64_t(state.iterations()) * kCharacters);
    // A rate would be characters per second; inverting it gives seconds per character, printed
    // with a prefix such as n. The count covers all iterations because a plain rate divides by the
    // time of the whole run.
    state.counters["ns_per_char"] = benchmark::Counter(double(kCharacters) * double(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                       benchmark::Counter::kIs1000);
}
BENCHMARK(BM_TextBatchBuild);

void BM_TextBatchBuildRatio(benchmark::State& state) {
    Fixture f;
    ReportRatio(state, "batch/plain", 5, [&] { f.BuildBatch(); }, [&] { f.BuildPlain(); });
}
BENCHMARK(BM_TextBatchBuildRatio);

}  // namespace
