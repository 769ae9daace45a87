#include "Utils/RandomFloat.h"

// rand() is the platform's Windows generator (0..32767); the arithmetic stays in single precision.
float RandomFloat(float lo, float hi) { return lo + (hi - lo) * (float(rand()) / 32767.0f); }
