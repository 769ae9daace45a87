#pragma once
// A dialog template read from the DLGTEMPLATEEX layout (the older DLGTEMPLATE layout too).
#include <cstddef>
#include <string>
#include <vector>

#include "platform/win32/Types.h"

namespace platform::dialogs {

struct DialogItem {
    DWORD helpId = 0, exStyle = 0, style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;
    std::string className;  // a predefined class's name when the template gives its ordinal
    std::string text;       // UTF-8; an ordinal text (an icon's id) reads "#<n>"
};

struct DialogTemplate {
    DWORD helpId = 0, exStyle = 0, style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::string menu, className, title;
    WORD pointSize = 0, weight = 0;
    BYTE italic = 0, charset = 0;
    std::string typeface;
    std::vector<DialogItem> items;
};

// False (and the template untouched) when the bytes are cut short or malformed.
bool ParseDialogTemplate(const void* data, size_t size, DialogTemplate* out);

// The predefined class of a control ordinal (0x80 "Button" ... 0x85 "ComboBox"), else "".
const char* PredefinedClassName(WORD ordinal);

}  // namespace platform::dialogs
