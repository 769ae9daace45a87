#pragma once
// The file-playing subset of DirectShow: a filter graph that renders a WAVE (PCM) or Ogg Vorbis
// file and plays it through the platform's sound mixer on the platform's clock. Other formats
// fail to render, as on a machine without their decoder. Positions are in seconds.
#include "platform/win32/Com.h"
#include "platform/win32/Types.h"

typedef double REFTIME;
typedef LONG OAFilterState;
typedef LONG_PTR OAEVENT;
#define OAFALSE 0
#define OATRUE (-1)

#define EC_COMPLETE 0x01
#define VFW_E_UNSUPPORTED_STREAM ((HRESULT)0x80040265)
#define VFW_E_NOT_CONNECTED ((HRESULT)0x80040209)

extern const CLSID CLSID_FilterGraph;
extern const IID IID_IGraphBuilder;
extern const IID IID_IMediaControl;
extern const IID IID_IMediaEvent;
extern const IID IID_IMediaPosition;
extern const IID IID_IBasicAudio;
extern const IID IID_IVideoWindow;

struct IGraphBuilder : public IUnknown {
    // A missing file fails with HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND); an unknown format with
    // VFW_E_UNSUPPORTED_STREAM.
    STDMETHOD(RenderFile)(LPCWSTR file, LPCWSTR playList) PURE;
};

struct IMediaControl : public IUnknown {
    STDMETHOD(Run)() PURE;
    STDMETHOD(Pause)() PURE;
    STDMETHOD(Stop)() PURE;
};

struct IMediaEvent : public IUnknown {
    // EC_COMPLETE once each time a running graph reaches the end; E_ABORT when the timeout (in
    // milliseconds of real time) passes first.
    STDMETHOD(WaitForCompletion)(LONG timeout, LONG* eventCode) PURE;
};

struct IMediaPosition : public IUnknown {
    STDMETHOD(get_Duration)(REFTIME* length) PURE;
    STDMETHOD(put_CurrentPosition)(REFTIME time) PURE;
    STDMETHOD(get_CurrentPosition)(REFTIME* time) PURE;
};

struct IBasicAudio : public IUnknown {
    // Hundredths of decibels, -10000 to 0.
    STDMETHOD(put_Volume)(LONG volume) PURE;
    STDMETHOD(get_Volume)(LONG* volume) PURE;
};

struct IVideoWindow : public IUnknown {
    STDMETHOD(put_AutoShow)(LONG autoShow) PURE;
    STDMETHOD(get_AutoShow)(LONG* autoShow) PURE;
};

// CoCreateInstance (platform/win32/Com.h) makes CLSID_FilterGraph.
