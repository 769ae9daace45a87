#pragma once
// Keyboard state and the virtual-key codes the engine uses (documented values).
#include "platform/win32/Types.h"

#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_ADD 0x6B
#define VK_SUBTRACT 0x6D
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F9 0x78
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE

// Negative (bit 15 set) while the key is held; bit 0 toggles with every press. VK_SHIFT and
// VK_CONTROL are held while either of their left or right keys is; VK_LBUTTON, VK_RBUTTON and
// VK_MBUTTON while the mouse button is.
SHORT WINAPI GetKeyState(int virtualKey);
