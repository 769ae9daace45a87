#pragma once
// Streams over global memory and pictures decoded from them (JPEG, PNG, BMP), drawn into a
// window's paint device context.
#include "platform/win32/Com.h"
#include "platform/win32/Types.h"

#define STREAM_SEEK_SET 0
#define STREAM_SEEK_CUR 1
#define STREAM_SEEK_END 2
#define STG_E_INVALIDFUNCTION ((HRESULT)0x80030001)
#define STG_E_MEDIUMFULL ((HRESULT)0x80030070)

struct ISequentialStream : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG bytes, ULONG* read) = 0;
    virtual HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG bytes, ULONG* written) = 0;
};

// Positions are plain 64-bit values here.
struct IStream : ISequentialStream {
    virtual HRESULT STDMETHODCALLTYPE Seek(LONGLONG move, DWORD origin, ULONGLONG* position) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSize(ULONGLONG size) = 0;
};
typedef IStream* LPSTREAM;

extern const IID IID_IStream;
extern const IID IID_ISequentialStream;

// A stream over the block (a new movable block of its own when null); with deleteOnRelease the
// last Release frees the block.
HRESULT WINAPI CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, LPSTREAM* stream);
HRESULT WINAPI GetHGlobalFromStream(LPSTREAM stream, HGLOBAL* memory);

typedef LONG OLE_XPOS_HIMETRIC;
typedef LONG OLE_YPOS_HIMETRIC;
typedef LONG OLE_XSIZE_HIMETRIC;
typedef LONG OLE_YSIZE_HIMETRIC;

#define CTL_E_INVALIDPICTURE ((HRESULT)0x800A01E1)

// A decoded picture. Its size is in HIMETRIC (0.01 mm; 96 pixels to the inch). Source
// coordinates of Render run upwards from the picture's bottom edge, so a source height of minus
// the picture's height starting at its height draws it upright.
struct IPicture : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Width(OLE_XSIZE_HIMETRIC* width) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Height(OLE_YSIZE_HIMETRIC* height) = 0;
    // Stretches the source rectangle into (x, y, cx, cy) of the device context's surface.
    virtual HRESULT STDMETHODCALLTYPE Render(HDC dc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc,
                                             OLE_YPOS_HIMETRIC ySrc, OLE_XSIZE_HIMETRIC cxSrc,
                                             OLE_YSIZE_HIMETRIC cySrc, LPCRECT wBounds) = 0;
};
typedef IPicture* LPPICTURE;

extern const IID IID_IPicture;

// Reads `size` bytes of the stream (all that is left when 0) and decodes them.
HRESULT WINAPI OleLoadPicture(LPSTREAM stream, LONG size, BOOL runMode, REFIID iid, LPVOID* picture);
