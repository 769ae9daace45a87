#pragma once
// Test hook: routes this library's debug drawing to a sink (null: nothing is drawn).
#include "DebugDraw.h"

void SetDebugDrawSink(CDebugDrawSink* sink);
