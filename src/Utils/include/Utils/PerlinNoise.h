#pragma once
// Improved gradient noise in three dimensions, single precision: 0 at every integer lattice
// point, roughly within [-1, 1], period 256 along each axis.
float PerlinNoise3(float x, float y, float z);
