#pragma once
// The Windows platform, as far as the engine uses it. One sub-header per area.
#include "platform/win32/Types.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Time.h"
#include "platform/win32/Resources.h"
#include "platform/win32/Files.h"
#include "platform/win32/Com.h"
#include "platform/win32/Kernel.h"
#include "platform/win32/Windows.h"
#include "platform/win32/Registry.h"
