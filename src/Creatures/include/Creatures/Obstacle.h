#pragma once
// Simple shapes bound to scene objects that flocking creatures steer around: a vertical cylinder
// (rocks, the camera) or a sphere (the sharks, as the fish see them). Each follows its object's
// world position, answers distance and avoidance queries and takes a weight from the tuning tree
// under "Boids.Obstacles." + its name. Created with new and never deleted by their users.
#include <string>

#include "platform/D3DX9.h"

class GeomObject;
class Scene;
class TuningControl;

class IObstacle {
public:
    enum Kind { KindCylinder = 1, KindSphere = 2 };

    virtual void UpdateFromObject() {}
    virtual ~IObstacle() = default;
    // Whether a mover at the point heading along the direction would hit the obstacle.
    virtual bool IsInCone(const D3DXVECTOR3& point, const D3DXVECTOR3& direction) = 0;
    virtual bool IsInside(const D3DXVECTOR3& point) = 0;
    // The way out of the obstacle's path, not normalised by every shape (0 on a sphere's centre).
    virtual D3DXVECTOR3 AvoidDirection(const D3DXVECTOR3& point, const D3DXVECTOR3& heading) = 0;
    // From the surface: negative inside.
    virtual float Distance(const D3DXVECTOR3& point) = 0;
    virtual void DebugDraw() {}
    virtual D3DXVECTOR3 GetPosition() { return m_position; }
    virtual void SetPosition(const D3DXVECTOR3& position) { m_position = position; }
    virtual float GetFactor() { return m_factor; }
    virtual void SetFactor(float factor) { m_factor = factor; }
    virtual std::string GetName() = 0;
    virtual void Update() { UpdateFromObject(); }
    // factor := "Boids.Obstacles." + name, created as 1 when missing.
    virtual void BindTuning(TuningControl* tuning);

    int GetKind() const { return m_kind; }

protected:
    explicit IObstacle(int kind) : m_kind(kind) {}

    int m_kind;
    D3DXVECTOR3 m_position{0, 0, 0};
    float m_factor = 1.0f;
};

// Upright along z; only x and y enter the queries, the height only the debug drawing.
class CylinderObstacle : public IObstacle {
public:
    // Height and radius come from the object's world box (radius: half its y extent).
    explicit CylinderObstacle(GeomObject* object);

    void UpdateFromObject() override;
    bool IsInCone(const D3DXVECTOR3& point, const D3DXVECTOR3& direction) override;
    bool IsInside(const D3DXVECTOR3& point) override;
    D3DXVECTOR3 AvoidDirection(const D3DXVECTOR3& point, const D3DXVECTOR3& heading) override;
    float Distance(const D3DXVECTOR3& point) override;
    void DebugDraw() override;
    std::string GetName() override;

    float GetHeight() const { return m_height; }
    float GetRadius() const { return m_radius; }

private:
    GeomObject* m_pObject;  // not owned
    float m_height;
    float m_radius;
};

// Follows its object only through Update: the owners call it every step.
class SphereObstacle : public IObstacle {
public:
    // Radius: half the largest extent of the object's local box.
    explicit SphereObstacle(GeomObject* object);

    void UpdateFromObject() override;
    bool IsInCone(const D3DXVECTOR3& point, const D3DXVECTOR3& direction) override;
    bool IsInside(const D3DXVECTOR3& point) override;
    D3DXVECTOR3 AvoidDirection(const D3DXVECTOR3& point, const D3DXVECTOR3& heading) override;
    float Distance(const D3DXVECTOR3& point) override;
    void DebugDraw() override;
    std::string GetName() override;

    float GetRadius() const { return m_radius; }
    void SetRadius(float radius) { m_radius = radius; }

private:
    GeomObject* m_pObject;  // not owned
    float m_radius;
};

// A cylinder on the scene's geometry object of that name; null (and a log line) when none.
CylinderObstacle* CreateCylinderObstacle(Scene* scene, const std::string& name);
// The same with the scene taken from the caller's holder cell.
CylinderObstacle* CreateCylinderObstacle(Scene* const* sceneHolder, const std::string& name);
