#pragma once
// The system's ANSI code page and conversion of UTF-16 text into it. The code page follows the
// process locale's language (1251 for Cyrillic languages, 1252 otherwise); there is no best-fit
// mapping: a character the code page lacks becomes its default character.
#include "platform/win32/Types.h"

#define CP_ACP 0

UINT WINAPI GetACP();
// Code pages: CP_ACP and 1250 to 1258. Flags are ignored. wideCount -1: up to and with the
// terminating zero. multiByteSize 0: returns the bytes needed. defaultChar null: "?".
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR multiByte,
                               int multiByteSize, LPCSTR defaultChar, BOOL* usedDefaultChar);
// The reverse: one UTF-16 unit per byte. multiByteCount -1: up to and with the terminating zero;
// wideSize 0: returns the units needed.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount, LPWSTR wide,
                               int wideSize);
