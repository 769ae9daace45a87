#pragma once
// Test hooks of the geometry objects; production code never includes this.
class IMeshDrawing;

// Replaces the mesh operations of every geometry object; null puts the built-in ones back.
void SetMeshDrawingForTesting(IMeshDrawing* drawing);
