/*
 * Makes the kit's basic meshes and the noise used to roughen them. Spheres and cylinders are
 * surface functions handed to Tube, which samples them ring by ring; Tube and Grid share one
 * lattice of triangles. Tube averages normals from its faces and then mends the seam and the
 * poles, while Grid takes its normals from the height function. Counts of cells, rings and
 * segments must be at least 1, since they are divided by.
 */
#include "Shapes.h"

#include "Noise.h"

namespace pelagor::packs {

namespace {

constexpr float kTwoPi = 6.2831853f;

// Two triangles for each cell of a lattice of (columns + 1) x (rows + 1) vertices, row by row.
// Seen from the front, the row above (c) and then the next column (d) turn clockwise.
void LatticeTriangles(MeshData& mesh, int columns, int rows) {
    const uint32_t stride = uint32_t(columns + 1);
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            // With 2 columns the stride is 3, so the first cell of row 1 has a = 3, b = 4, c = 6
            // and d = 7.
            const uint32_t a = uint32_t(j) * stride + uint32_t(i), b = a + 1, c = a + stride, d = c + 1;
            mesh.Triangle(a, c, d);
            mesh.Triangle(a, d, b);
        }
}

}  // namespace

MeshData Grid(const GridShape& shape) {
    MeshData mesh;
    for (int j = 0; j <= shape.cellsY; ++j)
        for (int i = 0; i <= shape.cellsX; ++i) {
            const float fx = float(i) / float(shape.cellsX), fy = float(j) / float(shape.cellsY);
            Vertex v;
            v.position = {shape.x0 + fx * shape.sizeX, shape.y0 + fy * shape.sizeY, 0};
            if (shape.height) v.position.z = shape.height(v.position.x, v.position.y);
            // Measured in the position's own units rather than per grid, so the texture runs on
            // across grids that meet and use the same tile.
            v.u0 = v.position.x / shape.tile, v.v0 = -v.position.y / shape.tile;
            v.u1 = fx, v.v1 = 1 - fy;
            mesh.vertices.push_back(v);
        }
    LatticeTriangles(mesh, shape.cellsX, shape.cellsY);
    // Normals from the height field itself, so grids that meet share their edge's normals.
    const float step = shape.sizeX / float(shape.cellsX);
    for (Vertex& v : mesh.vertices) {
        if (!shape.height) {
            v.normal = {0, 0, 1};
            continue;
        }
        const float x = v.position.x, y = v.position.y;
        const float dx = (shape.height(x + step, y) - shape.height(x - step, y)) / (2 * step);
        const float dy = (shape.height(x, y + step) - shape.height(x, y - step)) / (2 * step);
        v.normal = Normalized({-dx, -dy, 1});
    }
    return mesh;
}

MeshData Tube(const TubeShape& shape) {
    MeshData mesh;
    const int columns = shape.segments + 1;
    for (int r = 0; r <= shape.rings; ++r)
        for (int s = 0; s <= shape.segments; ++s) {
            // The last column wraps to angle 0 instead of a rounded full turn, so it lies exactly
            // on the first. Its u below still reaches the full value.
            const float t = float(r) / float(shape.rings), turn = float(s % shape.segments) / float(shape.segments);
            Vertex v;
            // The surface must advance along its axis as t grows and turn counter-clockwise seen
            // from the far end; otherwise the faces point inwards.
            v.position = shape.surface(t, turn * kTwoPi);
            v.u0 = float(s) / float(shape.segments) * shape.uRepeat, v.v0 = (1 - t) * shape.vRepeat;
            v.u1 = float(s) / float(shape.segments), v.v1 = 1 - t;
            mesh.vertices.push_back(v);
        }
    LatticeTriangles(mesh, shape.segments, shape.rings);
    mesh.SmoothNormals();
    // The seam's two columns are one surface: give them one normal.
    for (int r = 0; r <= shape.rings; ++r) {
        Vertex& first = mesh.vertices[size_t(r * columns)];
        Vertex& last = mesh.vertices[size_t(r * columns + shape.segments)];
        // Each of the two has gathered only the faces on its own side of the seam, so without this
        // a shading line would show.
        first.normal = last.normal = Normalized(first.normal + last.normal);
    }
    // A ring shrunk to a point (a pole) shares one normal too.
    for (int r : {0, shape.rings}) {
        const Vec3 p0 = mesh.vertices[size_t(r * columns)].position;
        Vec3 sum{};
        bool pole = true;
        for (int s = 0; s <= shape.segments; ++s) {
            const Vertex& v = mesh.vertices[size_t(r * columns + s)];
            // Compared with the ring's first vertex, so one point farther off than the tolerance
            // makes it an ordinary ring.
            if (Length(v.position - p0) > 1e-4f) pole = false;
            sum = sum + v.normal;
        }
        if (!pole) continue;
        // If the normals cancel out, the first ring points down and the last one up, as on a
        // sphere, whose rings run from the bottom to the top.
        const Vec3 normal = Length(sum) > 1e-6f ? Normalized(sum) : Vec3{0, 0, r == 0 ? -1.0f : 1.0f};
        for (int s = 0; s <= shape.segments; ++s) mesh.vertices[size_t(r * columns + s)].normal = normal;
    }
    return mesh;
}

MeshData DisplacedSphere(float radius, int rings, int segments, const std::function<float(Vec3)>& displace) {
    TubeShape shape;
    shape.rings = rings, shape.segments = segments;
    shape.uRepeat = 2, shape.vRepeat = 1;
    shape.surface = [&](float t, float angle) {
        const float polar = t * 3.14159265f;
        const Vec3 direction{std::sin(polar) * std::cos(angle), std::sin(polar) * std::sin(angle), -std::cos(polar)};
        // The function scales the radius: 1.1 puts the surface a tenth farther out. Without one
        // the sphere is plain.
        return direction * (radius * (displace ? displace(direction) : 1.0f));
    };
    return Tube(shape);
}

MeshData Sphere(float radius, int rings, int segments) { return DisplacedSphere(radius, rings, segments, {}); }

MeshData Cylinder(float radius, float height, int segments) {
    TubeShape shape;
    // Rings 0 and 3 are the cap centres; 1 and 2 the rims.
    shape.rings = 3, shape.segments = segments;
    shape.surface = [&](float t, float angle) {
        // Rounded to the nearest ring, because t * 3 may fall just short of a whole number.
        const int ring = int(t * 3 + 0.5f);
        const float r = (ring == 0 || ring == 3) ? 0 : radius;
        return Vec3{r * std::cos(angle), r * std::sin(angle), ring >= 2 ? height : 0};
    };
    // Each rim is a single row shared by cap and wall, so its normals lie between the two and the
    // edge is shaded soft.
    return Tube(shape);
}

MeshData HangingQuad(float width, float height) {
    MeshData mesh;
    // The quad is centred on x and hangs down from z = 0, so its origin is the middle of the top
    // edge.
    const float w = width / 2;
    const Vec3 corners[4] = {{-w, 0, 0}, {w, 0, 0}, {w, 0, -height}, {-w, 0, -height}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        Vertex v;
        v.position = corners[i];
        v.normal = {0, 1, 0};
        v.u0 = v.u1 = uv[i][0], v.v0 = v.v1 = uv[i][1];
        mesh.vertices.push_back(v);
    }
    // Seen from +y (x to the left): top left, top right, bottom right turn clockwise.
    mesh.Triangle(0, 3, 2);
    mesh.Triangle(0, 2, 1);
    return mesh;
}

float ShapeNoise(Vec3 p, int octaves, uint8_t seed) { return textures::Fbm3(p.x, p.y, p.z, octaves, 0.5f, seed); }

float RidgedNoise(Vec3 p, int octaves, uint8_t seed) {
    float sum = 0, amplitude = 1, total = 0, frequency = 1;
    for (int i = 0; i < octaves; ++i, frequency *= 2, amplitude *= 0.5f) {
        // Highest where the noise crosses zero, which draws the ridges; squaring makes them
        // narrower. The seed is cut to 8 bits, so large ones wrap round.
        const float r = 1 - std::fabs(textures::Fbm3(p.x * frequency, p.y * frequency, p.z * frequency, 1, 0.5f,
                                                     uint8_t(seed + 29 * i)));
        sum += amplitude * r * r;
        total += amplitude;
    }
    // Divides by the amplitudes used, 1 + 0.5 + 0.25 = 1.75 for three octaves, so the range does
    // not grow with their number. At least one octave is needed, or this is 0 / 0.
    return sum / total;
}

// The low 24 bits fit a float exactly, and dividing by the largest of them lets the result reach 1
// itself.
float Random01(uint32_t a, uint32_t b, uint32_t c) { return float(textures::Hash(a, b, c) & 0xFFFFFF) / float(0xFFFFFF); }

}  // namespace pelagor::packs
