#pragma once
// A float in [lo, hi] from the one process-wide rand() of 15 bits. Everything that draws random
// numbers shares that generator, so the order of the draws is part of the behaviour.

float RandomFloat(float lo, float hi);
