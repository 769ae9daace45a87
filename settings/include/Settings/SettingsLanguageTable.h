#pragma once
#include "Utils/LanguageTable.h"

// The settings program's language table: its RCDATA 11 with English current and no text block
// selected (so texts read as written until the settings dialog selects one). Made before WinMain.
CLanguageTable& GetSettingsLanguageTable();
