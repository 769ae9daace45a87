/*
 * Keeps the table of painters by output name and turns a texture into file bytes plus a preview.
 * PainterRegistration constructors fill the table through Painters(), whose function-local static
 * exists from first use, so registrations can run in any order during static initialisation.
 */
#include "Painter.h"

namespace textures {

PainterTable& Painters() {
    static PainterTable table;
    return table;
}

PainterRegistration::PainterRegistration(const char* fileName, PaintFunction paint) {
    // emplace leaves the first painter in place and the later name goes to duplicates.
    if (!Painters().painters.emplace(fileName, paint).second) Painters().duplicates.emplace_back(fileName);
}

namespace {

void Blit(Picture& to, const Picture& from, int x0, int y0) {
    for (int y = 0; y < from.height; ++y)
        for (int x = 0; x < from.width; ++x) to.at(x0 + x, y0 + y) = from.at(x, y);
}

}  // namespace

Painting DdsPainting(const DdsTexture& texture) {
    Painting p;
    // Encoding first also validates the faces, so the indexing below is in range.
    p.bytes = EncodeDds(texture);
    const Picture& top = texture.faces.front().front();
    if (texture.cube) {
        // The cross: +Y above, -X +Z +X -Z across the middle, -Y below.
        const int s = top.width;
        p.preview = Picture(4 * s, 3 * s);
        for (Rgba& c : p.preview.pixels) c = {0.1f, 0.1f, 0.1f, 1};
        // Column and row of each face, in face order: +X sits at column 2, row 1.
        const int places[6][2] = {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {3, 1}};
        for (int f = 0; f < 6; ++f) Blit(p.preview, texture.faces[size_t(f)].front(), places[f][0] * s, places[f][1] * s);
    } else {
        p.preview = Picture(2 * top.width, 2 * top.height);
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) Blit(p.preview, top, i * top.width, j * top.height);
    }
    return p;
}

}  // namespace textures
