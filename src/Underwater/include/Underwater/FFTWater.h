#pragma once
// The animated ocean surface: a wave spectrum on an N x N lattice advanced in time and turned by
// inverse FFTs into a periodic tile of heights and sideways ("chopping") displacements; crest
// maps derived from the heights; and the water mesh laid over the tile, drawn from one shared
// dynamic vertex buffer. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Utils/Timer.h"
#include "platform/D3DX9.h"

class CManagedBuffer;
class CStateManager;
class GeomObject;
class Object;
class CWaterTransform;
class Mesh;
struct FFTWaterTesting;

class CFFTWater {
public:
    // One point of the wave tile: the displacement along both lattice axes and the height.
    struct GridPoint {
        float dx, dy, h;
    };
    // A spectrum value; the layout of the spectrum file's records.
    struct Complex {
        double re, im;
    };
    // The 64-byte record of the vertex buffer.
    struct Vertex {
        float position[3];
        float normal[3];
        float u, v, crest, depth;  // texture set 0
        float tangent[3];          // texture set 1
        float binormal[3];         // texture set 2
    };
    static constexpr DWORD kMeshFVF = 0x160312;  // position, normal, texture sets of 4, 3 and 3 floats
    static constexpr DWORD kGridFVF = 0x112;     // the ring grid names only the first 32 bytes
    static constexpr UINT kVertexSize = 64;
    // The largest lattice side whose N * N still fits 32 bits.
    static constexpr int32_t kMaxLattice = 46340;

    class CSpectrum {
    public:
        // Builds the lattice and the initial amplitudes: read from the named file of the main
        // storage, else generated. Throws CRandomOrderGenerator::ErrorIntolerableSize for N outside
        // 1..kMaxLattice.
        CSpectrum(int32_t N, const float wind[2], float S, const std::string& fileName, float A);
        ~CSpectrum();
        CSpectrum(const CSpectrum&) = delete;
        CSpectrum& operator=(const CSpectrum&) = delete;

        // N rows of N zero grid points.
        void Resize(int32_t N);
        // One time step: the spectrum at the timer's time, then heights and displacements.
        void Advance();
        void SetChopping(float chopping) { m_chopping = chopping; }
        // Speeds nearer zero than FLT_EPSILON become FLT_EPSILON, so the clock never stops.
        void SetSpeed(float speed);
        // Writes h0 as the spectrum file; false (and a log line) unless every byte was written.
        bool Save(const char* fileName) const;

        // (a/N + fade*dx, b/N + fade*dy, fade*h) of the wrapped grid point.
        D3DXVECTOR3 GetPoint(int32_t a, int32_t b, float fade) const;
        float GetHeight(int32_t a, int32_t b) const;
        void GetTriangle(int32_t a, int32_t b, D3DXVECTOR3* p0, D3DXVECTOR3* p1, D3DXVECTOR3* p2) const;
        int32_t Wrap(int32_t i) const;
        // No wrapping.
        GridPoint& GetGridPoint(int32_t i, int32_t j) { return m_grid[size_t(i)][size_t(j)]; }
        const GridPoint& GetGridPoint(int32_t i, int32_t j) const { return m_grid[size_t(i)][size_t(j)]; }
        D3DXVECTOR2 WaveVector(int32_t u, int32_t v) const;

        int32_t GetSize() const { return m_N; }
        float GetChopping() const { return m_chopping; }
        CLocalTimer& GetTimer() { return m_timer; }
        // Initial amplitudes and the spectrum at the last advance, value of (u, v) at u*N + v.
        const std::vector<Complex>& GetInitial() const { return m_h0; }
        const std::vector<Complex>& GetCurrent() const { return m_h; }

        static double PhillipsSpectrum(const D3DXVECTOR2& k, const float wind[2], float A);
        // Two normal deviates by the polar method.
        static std::pair<float, float> GaussianPair();

    private:
        void GenerateSpectrum(float A, const float wind[2], const std::string& fileName);
        void PrepareWaveTables();

        int32_t m_N;
        std::vector<std::vector<GridPoint>> m_grid;  // row = first lattice index
        float m_S;
        CLocalTimer m_timer;
        float m_chopping = 0;
        std::vector<Complex> m_h, m_h0, m_work;
        // Fixed by N and S: the angular frequency and the unit wave vector of every point.
        std::vector<float> m_omega;
        std::vector<D3DXVECTOR2> m_unit;
        std::unique_ptr<CWaterTransform> m_pTransform;
    };

    // The lattice coordinate of every vertex, and the vertex of every coordinate (the latest one
    // when a coordinate was added more than once).
    class CGridCorrespond {
    public:
        struct Error {};
        struct ErrorNoNumByCoord : Error {};
        using Coord = std::pair<int32_t, int32_t>;

        void Clear();
        int32_t Add(int32_t x, int32_t y);
        // Throws ErrorNoNumByCoord for a coordinate without a vertex.
        int32_t GetNum(int32_t x, int32_t y) const;
        const Coord& GetCoord(int32_t number) const { return m_coords[size_t(number)]; }
        int32_t GetSize() const { return int32_t(m_coords.size()); }

    private:
        std::map<Coord, int32_t> m_numbers;
        std::vector<Coord> m_coords;
    };

    // A random permutation of 0..n-1, drawn from rand().
    class CRandomOrderGenerator {
    public:
        struct Error {};
        struct ErrorIntolerableSize : Error {};
        struct ErrorIntolerablePos : Error {};

        // Logs and throws ErrorIntolerableSize for n < 1.
        explicit CRandomOrderGenerator(int32_t n);
        // Logs and throws ErrorIntolerablePos outside 0..n-1.
        int32_t Get(int32_t position) const;
        int32_t GetSize() const { return int32_t(m_order.size()); }

    private:
        std::vector<int32_t> m_order;
    };

    CFFTWater(CStateManager* stateManager, int32_t N);
    ~CFFTWater();
    CFFTWater(const CFFTWater&) = delete;
    CFFTWater& operator=(const CFFTWater&) = delete;

    // Simulation.
    void CreateSpectrum(float A, float S, const float wind[2], const std::string& fileName);
    void SetChopping(float chopping);
    void SetSpeed(float speed);
    void SetLocation(const float origin[2]);
    // Completes a water that was not given a mesh, a spectrum or a location.
    void EnsureInit();
    void Update();
    CSpectrum* GetSpectrum() const { return m_pSpectrum; }
    // Adopts a spectrum made elsewhere; it is never advanced or deleted by this water.
    void SetSpectrum(CSpectrum* spectrum);
    // False (and a log line) unless the whole spectrum was written.
    bool SaveSpectrum(const char* fileName) const;
    float GetHeightScale() const { return m_H; }
    void SetHeightScale(float H) { m_H = H; }
    float GetCellLength() const { return m_cellLength; }
    void GetOrigin(float out[2]) const;
    void SetMinStabRadius(float r) { m_MinStabRadius = r; }
    void SetMaxStabRadius(float r) { m_MaxStabRadius = r; }
    DWORD GetFVF() const { return m_FVF; }
    void SetWorldMatrix(const D3DXMATRIX& world) { m_world = world; }
    const D3DXMATRIX& GetWorldMatrix() const { return m_world; }

    // Surface queries. The height of wave grid point (a mod N, b mod N), faded when asked.
    float GetHeight(int32_t a, int32_t b, bool withFade) const;
    // The height under a point of the water's plane.
    float GetHeightAt(const float point[2]) const;

    // Regions: numbered groups of scene objects with the water triangles near their centre.
    struct Region {
        std::vector<Object*> objects;
        std::vector<uint16_t> triangleIndices;
        bool valid = false;
    };
    // A negative region number is refused (false).
    bool AddRegionObject(int32_t region, Object* object);
    // False for a region number outside the regions, without index data or without a triangle
    // within radius of the region's centre.
    bool FindRegionTriangles(float radius, int32_t region);
    // Where the polyline through the region's objects crosses the water; (0, 0, 0) when it does not.
    D3DXVECTOR3 FindRegionCrossing(int32_t region, float radius, float reach);
    const std::vector<Region>& GetRegions() const { return m_regions; }
    float GetRegionRadius() const { return m_regionRadius; }
    // Debug cylinders round the regions, on the debug overlay.
    void DrawRegions(bool enabled);
    // The triangles inside the object's box, in the "FFTWater_custom" index buffer; nothing is drawn from it.
    void BuildCustomIndexBuffer(GeomObject* object);
    int32_t GetCustomIndexCount() const { return m_customIndexCount; }
    const std::shared_ptr<CManagedBuffer>& GetCustomIndexBuffer() const { return m_pCustomIndexBuffer; }
    // True when the plane list is empty or the point is on the positive side of every plane.
    bool IsInsidePlanes(const float point[3]) const;
    const std::vector<D3DXPLANE>& GetPlanes() const { return m_planes; }
    // Debug arrow at the screen border pointing at the water while it is off screen.
    void DrawOffscreenMarker();

    // Crest maps; dt in crest time steps.
    void UpdateCrestMaps(float dt);

    // Geometry and drawing.
    int SetMesh(const Mesh& mesh);
    int SetGridHoops(const std::vector<int32_t>& thicknesses, bool half);
    void UpdateVertices();
    void Render();
    // Only triangles [first, first + count) of what Render draws, clamped to them.
    void RenderTriangles(size_t first, size_t count);
    float GetFade(int32_t a, int32_t b) const;
    D3DXVECTOR3 GetVertexPosition(int32_t a, int32_t b) const;
    void ComputeNormals();
    void ComputeTexCoords();
    void ComputeTangent(int32_t a, int32_t b, D3DXVECTOR3* tangent, D3DXVECTOR3* binormal) const;
    void ComputeTangents();
    // Positions of the vertices that stood above 1.0 in the scene mesh.
    const std::vector<float*>& GetHighVertices() const { return m_highVertices; }
    // What Render draws: the vertices and their triangles (vertex numbers, three a triangle).
    const std::vector<Vertex>& GetVertices() const { return m_vertices; }
    const std::vector<int32_t>& GetTriangles() const { return m_triangles; }
    // Writes "FFTWater.txt".
    void SaveInfo() const;
    static void WriteVector3(std::ostream& stream, const float v[3]);

private:
    friend struct FFTWaterTesting;
    struct CrestParameters {
        float decay, nearCoefficient, farCoefficient, instantNear, instantFar, k;
        int32_t nearOffset, farOffset;
    };

    // The border point and side of the arrow; false while the water is on screen.
    bool FindOffscreenMarker(int32_t* side, float* x, float* y) const;
    void ResizeCrestMaps();
    float InstantCrest(int32_t r, int32_t c, const CrestParameters& p, float* d1, float* d10) const;
    void RefuseMesh();
    void NormaliseGridHoopThicks();
    void BuildRingVertices();
    void AddRingVertices(int32_t t, int32_t w, int32_t s);
    void BuildRingTriangles();
    void AddRingCells(int32_t t, int32_t w, int32_t s);
    void AddCellTriangles(int32_t s, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    void AddSeamTriangles(int32_t q, int32_t s);
    void AddHalfSeamTriangles(int32_t q, int32_t s);
    void AddSeam(int32_t q, int32_t s, bool half);
    void AddTriangle(const CGridCorrespond::Coord& a, const CGridCorrespond::Coord& b, const CGridCorrespond::Coord& c);
    int BuildIndexBuffer();
    void CreateVertexBuffer(DWORD fvf);
    void CreateIndexBuffer();

    CLocalTimer m_timer;
    bool m_half = true;
    std::vector<int32_t> m_GridHoopThicks;
    CGridCorrespond m_correspond;
    CStateManager* m_pStateManager;
    int32_t m_NumVertices = 0;
    int32_t m_indexCount = 0;
    IDirect3DDevice9* m_pDevice;
    std::vector<Vertex> m_vertices;
    std::vector<float*> m_highVertices;
    DWORD m_FVF = 0;
    std::shared_ptr<CManagedBuffer> m_pVertexBuffer, m_pIndexBuffer;
    CSpectrum* m_pSpectrum = nullptr;
    int32_t m_N;
    float m_H = 1.0f;
    float m_cellLength = 1.0f;
    float m_origin[2] = {0, 0};
    float m_MinStabRadius = 3.40282347e+38f;
    float m_MaxStabRadius = 3.40282347e+38f;
    bool m_spectrumMade = false, m_meshMade = false, m_locationSet = false, m_spectrumBorrowed = false;
    std::vector<int32_t> m_triangles;
    float m_crestTimeStep = 0.1f;
    int32_t m_cursor = 0;
    std::unique_ptr<CRandomOrderGenerator> m_pRandomOrder;
    std::vector<std::vector<float>> m_instantCrests;
    std::vector<std::vector<std::pair<float, float>>> m_decayingCrests;  // (previous, current)
    std::vector<std::vector<float>> m_crestStamps;
    D3DXMATRIX m_world;
    std::vector<Region> m_regions;
    float m_regionRadius = -1.0f;
    std::shared_ptr<CManagedBuffer> m_pCustomIndexBuffer;
    int32_t m_customIndexCount = 0;
    std::vector<D3DXPLANE> m_planes;
};

// One screen-space triangle pointing at (x, y) from inside the border of the side (0 left,
// 1 top, 2 right, 3 bottom).
void DrawEdgeArrow(IDirect3DDevice9* device, int32_t side, float x, float y, const float colour[4]);
