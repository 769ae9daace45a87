/*
 * Gives callers the constants, records and pure virtual interfaces for playing sound; apart from a
 * few packing macros it holds no logic. DirectSoundCreate8 hands out the device, the device's
 * CreateSoundBuffer turns a DSBUFFERDESC into a buffer, and samples go in between Lock and Unlock
 * before Play starts them. The 3-D side is reached through QueryInterface: the listener from the
 * primary buffer, the 3-D settings of one sound from a secondary buffer made with DSBCAPS_CTRL3D.
 * A cooperative level is set on the device before buffers are played.
 */
#pragma once
// DirectSound 8: the device, primary and secondary buffers, the 3-D listener and 3-D buffers.
// Playing buffers are mixed by a thread of the device into its output: the user's sound server
// (SDL2 audio), a WAV file or nothing, chosen by $PELAGOR_SOUND ("sdl", the default; "silent";
// "wav:<path>"). No reachable sound server: DirectSoundCreate8 fails with DSERR_NODRIVER.
#include "platform/Multimedia.h"
#include "platform/Win32.h"
#include "platform/d3d9/Types.h"  // D3DVECTOR

#define _FACDS 0x878
// Severity 1 sets the top bit, so FAILED() is true for these codes: MAKE_DSHRESULT(10) is
// 0x8878000A.
#define MAKE_DSHRESULT(code) MAKE_HRESULT(1, _FACDS, code)

#define DS_OK S_OK
// A success code: severity 0 gives 0x0878000A, which differs from DSERR_ALLOCATED only in the top
// bit. SUCCEEDED() accepts it, but a comparison with DS_OK does not.
#define DS_NO_VIRTUALIZATION MAKE_HRESULT(0, _FACDS, 10)
#define DSERR_ALLOCATED MAKE_DSHRESULT(10)
#define DSERR_CONTROLUNAVAIL MAKE_DSHRESULT(30)
#define DSERR_INVALIDPARAM E_INVALIDARG
#define DSERR_INVALIDCALL MAKE_DSHRESULT(50)
#define DSERR_GENERIC E_FAIL
#define DSERR_PRIOLEVELNEEDED MAKE_DSHRESULT(70)
#define DSERR_OUTOFMEMORY E_OUTOFMEMORY
#define DSERR_BADFORMAT MAKE_DSHRESULT(100)
#define DSERR_UNSUPPORTED E_NOTIMPL
#define DSERR_NODRIVER MAKE_DSHRESULT(120)
#define DSERR_ALREADYINITIALIZED MAKE_DSHRESULT(130)
#define DSERR_NOAGGREGATION ((HRESULT)0x80040110)
#define DSERR_BUFFERLOST MAKE_DSHRESULT(150)
#define DSERR_OTHERAPPHASPRIO MAKE_DSHRESULT(160)
#define DSERR_UNINITIALIZED MAKE_DSHRESULT(170)
#define DSERR_NOINTERFACE E_NOINTERFACE
#define DSERR_ACCESSDENIED E_ACCESSDENIED
#define DSERR_BUFFERTOOSMALL MAKE_DSHRESULT(180)
#define DSERR_DS8_REQUIRED MAKE_DSHRESULT(190)

// These are levels, not flags: DSSCL_EXCLUSIVE (3) has the bits of both NORMAL and PRIORITY, so
// compare for equality instead of masking.
#define DSSCL_NORMAL 0x00000001
#define DSSCL_PRIORITY 0x00000002
#define DSSCL_EXCLUSIVE 0x00000003
#define DSSCL_WRITEPRIMARY 0x00000004

#define DSCAPS_PRIMARYMONO 0x00000001
#define DSCAPS_PRIMARYSTEREO 0x00000002
#define DSCAPS_PRIMARY8BIT 0x00000004
#define DSCAPS_PRIMARY16BIT 0x00000008
#define DSCAPS_CONTINUOUSRATE 0x00000010
#define DSCAPS_EMULDRIVER 0x00000020
#define DSCAPS_CERTIFIED 0x00000040
#define DSCAPS_SECONDARYMONO 0x00000100
#define DSCAPS_SECONDARYSTEREO 0x00000200
#define DSCAPS_SECONDARY8BIT 0x00000400
#define DSCAPS_SECONDARY16BIT 0x00000800

#define DSBCAPS_PRIMARYBUFFER 0x00000001
#define DSBCAPS_STATIC 0x00000002
#define DSBCAPS_LOCHARDWARE 0x00000004
#define DSBCAPS_LOCSOFTWARE 0x00000008
#define DSBCAPS_CTRL3D 0x00000010
// The DSBCAPS_CTRL flags are chosen when the buffer is created. Using a control that was not asked
// for, such as SetVolume without DSBCAPS_CTRLVOLUME, fails with DSERR_CONTROLUNAVAIL.
#define DSBCAPS_CTRLFREQUENCY 0x00000020
#define DSBCAPS_CTRLPAN 0x00000040
#define DSBCAPS_CTRLVOLUME 0x00000080
#define DSBCAPS_CTRLPOSITIONNOTIFY 0x00000100
#define DSBCAPS_CTRLFX 0x00000200
#define DSBCAPS_STICKYFOCUS 0x00004000
#define DSBCAPS_GLOBALFOCUS 0x00008000
#define DSBCAPS_GETCURRENTPOSITION2 0x00010000
#define DSBCAPS_MUTE3DATMAXDISTANCE 0x00020000
#define DSBCAPS_LOCDEFER 0x00040000

#define DSBPLAY_LOOPING 0x00000001
#define DSBSTATUS_PLAYING 0x00000001
#define DSBSTATUS_BUFFERLOST 0x00000002
// The status bits do not match the flags of similar name: looping is 1 when passed to Play but 4
// here, and DSBSTATUS_LOCHARDWARE is 8 where DSBCAPS_LOCHARDWARE is 4. Don't copy one set into the
// other.
#define DSBSTATUS_LOOPING 0x00000004
#define DSBSTATUS_LOCHARDWARE 0x00000008
#define DSBSTATUS_LOCSOFTWARE 0x00000010
#define DSBSTATUS_TERMINATED 0x00000020
#define DSBLOCK_FROMWRITECURSOR 0x00000001
#define DSBLOCK_ENTIREBUFFER 0x00000002

// Zero lies below DSBFREQUENCY_MIN on purpose: it is not a rate but asks SetFrequency to go back
// to the rate in the buffer's own format.
#define DSBFREQUENCY_ORIGINAL 0
#define DSBFREQUENCY_MIN 100
#define DSBFREQUENCY_MAX 200000
// Pan and volume count hundredths of a decibel, so 10000 is 100 dB. Pan attenuates the opposite
// channel, and zero leaves both at full level.
#define DSBPAN_LEFT -10000
#define DSBPAN_CENTER 0
#define DSBPAN_RIGHT 10000
#define DSBVOLUME_MIN -10000
// Volume only attenuates: zero is the sound as recorded, and there is no setting that makes it
// louder.
#define DSBVOLUME_MAX 0
#define DSBSIZE_MIN 4
#define DSBSIZE_MAX 0x0FFFFFFF

#define DSSPEAKER_DIRECTOUT 0x00000000
#define DSSPEAKER_HEADPHONE 0x00000001
#define DSSPEAKER_MONO 0x00000002
#define DSSPEAKER_QUAD 0x00000003
#define DSSPEAKER_STEREO 0x00000004
#define DSSPEAKER_SURROUND 0x00000005
#define DSSPEAKER_5POINT1 0x00000006
#define DSSPEAKER_7POINT1 0x00000007
#define DSSPEAKER_GEOMETRY_MIN 0x00000005
#define DSSPEAKER_GEOMETRY_NARROW 0x0000000A
#define DSSPEAKER_GEOMETRY_WIDE 0x00000014
#define DSSPEAKER_GEOMETRY_MAX 0x000000B4
// Packs the speaker layout into the low byte and the geometry angle in degrees into bits 16 to 23.
// DSSPEAKER_COMBINED(DSSPEAKER_STEREO, DSSPEAKER_GEOMETRY_WIDE) is 0x00140004; DSSPEAKER_CONFIG
// then gives back 4 and DSSPEAKER_GEOMETRY gives 20. The BYTE casts cut off larger arguments, so
// neither part can spill into the other.
#define DSSPEAKER_COMBINED(c, g) ((DWORD)(((BYTE)(c)) | ((DWORD)((BYTE)(g))) << 16))
#define DSSPEAKER_CONFIG(a) ((BYTE)(a))
#define DSSPEAKER_GEOMETRY(a) ((BYTE)(((DWORD)(a) >> 16) & 0x00FF))

#define DS3D_IMMEDIATE 0x00000000
// Passed as the apply argument of the 3-D setters: the new value is held back until the listener's
// CommitDeferredSettings, so that several changes take effect together.
#define DS3D_DEFERRED 0x00000001
#define DS3DMODE_NORMAL 0x00000000
#define DS3DMODE_HEADRELATIVE 0x00000001
#define DS3DMODE_DISABLE 0x00000002
// The smallest normalised positive float, which keeps the distance factor above zero. The rolloff
// and Doppler factors may be zero, and that switches their effect off.
#define DS3D_MINDISTANCEFACTOR 1.175494351e-38f
#define DS3D_MAXDISTANCEFACTOR 3.402823466e+38f
#define DS3D_DEFAULTDISTANCEFACTOR 1.0f
#define DS3D_MINROLLOFFFACTOR 0.0f
#define DS3D_MAXROLLOFFFACTOR 10.0f
#define DS3D_DEFAULTROLLOFFFACTOR 1.0f
#define DS3D_MINDOPPLERFACTOR 0.0f
#define DS3D_MAXDOPPLERFACTOR 10.0f
#define DS3D_DEFAULTDOPPLERFACTOR 1.0f
#define DS3D_DEFAULTMINDISTANCE 1.0f
#define DS3D_DEFAULTMAXDISTANCE 1000000000.0f
#define DS3D_MINCONEANGLE 0
#define DS3D_MAXCONEANGLE 360
// With both cone angles at 360 degrees every direction is inside the cone, so a buffer sounds the
// same all round until the angles are narrowed.
#define DS3D_DEFAULTCONEANGLE DS3D_MAXCONEANGLE
#define DS3D_DEFAULTCONEOUTSIDEVOLUME DSBVOLUME_MAX

typedef const GUID* LPCGUID;
typedef GUID* LPGUID;
extern const GUID DS3DALG_DEFAULT;
extern const IID IID_IDirectSound;
extern const IID IID_IDirectSound8;
extern const IID IID_IDirectSoundBuffer;
extern const IID IID_IDirectSound3DListener;
extern const IID IID_IDirectSound3DBuffer;
// The names ending in 8 are the same interfaces as the plain ones, here and in the typedefs
// further down, so a query by either name asks for the same thing.
#define IID_IDirectSound3DListener8 IID_IDirectSound3DListener
#define IID_IDirectSound3DBuffer8 IID_IDirectSound3DBuffer

typedef struct _DSCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMinSecondarySampleRate;
    DWORD dwMaxSecondarySampleRate;
    DWORD dwPrimaryBuffers;
    DWORD dwMaxHwMixingAllBuffers;
    DWORD dwMaxHwMixingStaticBuffers;
    DWORD dwMaxHwMixingStreamingBuffers;
    DWORD dwFreeHwMixingAllBuffers;
    DWORD dwFreeHwMixingStaticBuffers;
    DWORD dwFreeHwMixingStreamingBuffers;
    DWORD dwMaxHw3DAllBuffers;
    DWORD dwMaxHw3DStaticBuffers;
    DWORD dwMaxHw3DStreamingBuffers;
    DWORD dwFreeHw3DAllBuffers;
    DWORD dwFreeHw3DStaticBuffers;
    DWORD dwFreeHw3DStreamingBuffers;
    DWORD dwTotalHwMemBytes;
    DWORD dwFreeHwMemBytes;
    DWORD dwMaxContigFreeHwMemBytes;
    DWORD dwUnlockTransferRateHwBuffers;
    DWORD dwPlayCpuOverheadSwBuffers;
    DWORD dwReserved1;
    DWORD dwReserved2;
} DSCAPS, *LPDSCAPS;
// 24 DWORDs of 4 bytes; the check catches a member added or dropped by mistake.
static_assert(sizeof(DSCAPS) == 96);

typedef struct _DSBCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwUnlockTransferRate;
    DWORD dwPlayCpuOverhead;
} DSBCAPS, *LPDSBCAPS;
static_assert(sizeof(DSBCAPS) == 20);

// dwSize is sizeof(DSBUFFERDESC) (its format pointer makes it larger than on 32-bit Windows).
typedef struct _DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    // Four DWORDs come before this pointer, so it falls on offset 16 without padding: with 8-byte
    // pointers the record takes 16 + 8 + 16 = 40 bytes. It is null for a primary buffer, whose
    // format is set through SetFormat.
    LPWAVEFORMATEX lpwfxFormat;
    GUID guid3DAlgorithm;
} DSBUFFERDESC, *LPDSBUFFERDESC;
typedef const DSBUFFERDESC* LPCDSBUFFERDESC;

typedef struct _DS3DBUFFER {
    DWORD dwSize;
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    DWORD dwInsideConeAngle;
    DWORD dwOutsideConeAngle;
    D3DVECTOR vConeOrientation;
    LONG lConeOutsideVolume;
    FLOAT flMinDistance;
    FLOAT flMaxDistance;
    DWORD dwMode;
} DS3DBUFFER, *LPDS3DBUFFER;
typedef const DS3DBUFFER* LPCDS3DBUFFER;
// The listener record is also 64 bytes, so dwSize cannot tell the two apart if the wrong one is
// passed.
static_assert(sizeof(DS3DBUFFER) == 64);

typedef struct _DS3DLISTENER {
    DWORD dwSize;
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    D3DVECTOR vOrientFront;
    D3DVECTOR vOrientTop;
    FLOAT flDistanceFactor;
    FLOAT flRolloffFactor;
    FLOAT flDopplerFactor;
} DS3DLISTENER, *LPDS3DLISTENER;
typedef const DS3DLISTENER* LPCDS3DLISTENER;
static_assert(sizeof(DS3DLISTENER) == 64);

struct IDirectSoundBuffer : public IUnknown {
    STDMETHOD(GetCaps)(LPDSBCAPS caps) PURE;
    // Both cursors are byte offsets into the buffer. Data from the play cursor up to the write
    // cursor is already committed to playing and must not be rewritten.
    STDMETHOD(GetCurrentPosition)(LPDWORD playCursor, LPDWORD writeCursor) PURE;
    STDMETHOD(GetFormat)(LPWAVEFORMATEX format, DWORD sizeAllocated, LPDWORD sizeWritten) PURE;
    STDMETHOD(GetVolume)(LPLONG volume) PURE;
    STDMETHOD(GetPan)(LPLONG pan) PURE;
    STDMETHOD(GetFrequency)(LPDWORD frequency) PURE;
    STDMETHOD(GetStatus)(LPDWORD status) PURE;
    // The word "struct" in the parameter also declares IDirectSound, which is defined only further
    // down.
    STDMETHOD(Initialize)(struct IDirectSound* ds, LPCDSBUFFERDESC desc) PURE;
    // The buffer is circular, so a range that runs past its end comes back in two pieces. In a
    // buffer of 1000 bytes, offset 800 with 400 bytes gives 200 bytes at audio1 and the other 200,
    // from the start of the buffer, at audio2. Without a wrap audio2 is null and bytes2 is zero.
    STDMETHOD(Lock)(DWORD offset, DWORD bytes, LPVOID* audio1, LPDWORD bytes1, LPVOID* audio2, LPDWORD bytes2,
                    DWORD flags) PURE;
    STDMETHOD(Play)(DWORD reserved1, DWORD priority, DWORD flags) PURE;
    STDMETHOD(SetCurrentPosition)(DWORD newPosition) PURE;
    STDMETHOD(SetFormat)(LPCWAVEFORMATEX format) PURE;
    STDMETHOD(SetVolume)(LONG volume) PURE;
    STDMETHOD(SetPan)(LONG pan) PURE;
    STDMETHOD(SetFrequency)(DWORD frequency) PURE;
    STDMETHOD(Stop)() PURE;
    // Takes the two pointers Lock returned, with the number of bytes really written to each piece.
    STDMETHOD(Unlock)(LPVOID audio1, DWORD bytes1, LPVOID audio2, DWORD bytes2) PURE;
    // Gives a lost buffer its memory back, not its sound: the samples have to be written again.
    STDMETHOD(Restore)() PURE;
};
typedef IDirectSoundBuffer* LPDIRECTSOUNDBUFFER;

struct IDirectSound3DListener : public IUnknown {
    STDMETHOD(GetAllParameters)(LPDS3DLISTENER listener) PURE;
    STDMETHOD(GetDistanceFactor)(FLOAT* factor) PURE;
    STDMETHOD(GetDopplerFactor)(FLOAT* factor) PURE;
    STDMETHOD(GetOrientation)(D3DVECTOR* front, D3DVECTOR* top) PURE;
    STDMETHOD(GetPosition)(D3DVECTOR* position) PURE;
    STDMETHOD(GetRolloffFactor)(FLOAT* factor) PURE;
    STDMETHOD(GetVelocity)(D3DVECTOR* velocity) PURE;
    STDMETHOD(SetAllParameters)(LPCDS3DLISTENER listener, DWORD apply) PURE;
    STDMETHOD(SetDistanceFactor)(FLOAT factor, DWORD apply) PURE;
    STDMETHOD(SetDopplerFactor)(FLOAT factor, DWORD apply) PURE;
    STDMETHOD(SetOrientation)(FLOAT xFront, FLOAT yFront, FLOAT zFront, FLOAT xTop, FLOAT yTop, FLOAT zTop,
                              DWORD apply) PURE;
    STDMETHOD(SetPosition)(FLOAT x, FLOAT y, FLOAT z, DWORD apply) PURE;
    STDMETHOD(SetRolloffFactor)(FLOAT factor, DWORD apply) PURE;
    STDMETHOD(SetVelocity)(FLOAT x, FLOAT y, FLOAT z, DWORD apply) PURE;
    // Applies the deferred settings of the listener and of the 3-D buffers alike; the buffer
    // interface has no commit of its own.
    STDMETHOD(CommitDeferredSettings)() PURE;
};
typedef IDirectSound3DListener* LPDIRECTSOUND3DLISTENER;
typedef IDirectSound3DListener IDirectSound3DListener8;

struct IDirectSound3DBuffer : public IUnknown {
    STDMETHOD(GetAllParameters)(LPDS3DBUFFER buffer) PURE;
    STDMETHOD(GetConeAngles)(LPDWORD inside, LPDWORD outside) PURE;
    STDMETHOD(GetConeOrientation)(D3DVECTOR* orientation) PURE;
    STDMETHOD(GetConeOutsideVolume)(LPLONG volume) PURE;
    STDMETHOD(GetMaxDistance)(FLOAT* distance) PURE;
    STDMETHOD(GetMinDistance)(FLOAT* distance) PURE;
    STDMETHOD(GetMode)(LPDWORD mode) PURE;
    STDMETHOD(GetPosition)(D3DVECTOR* position) PURE;
    STDMETHOD(GetVelocity)(D3DVECTOR* velocity) PURE;
    STDMETHOD(SetAllParameters)(LPCDS3DBUFFER buffer, DWORD apply) PURE;
    // The two angles are set in one call because the inside angle may not exceed the outside one.
    STDMETHOD(SetConeAngles)(DWORD inside, DWORD outside, DWORD apply) PURE;
    STDMETHOD(SetConeOrientation)(FLOAT x, FLOAT y, FLOAT z, DWORD apply) PURE;
    STDMETHOD(SetConeOutsideVolume)(LONG volume, DWORD apply) PURE;
    STDMETHOD(SetMaxDistance)(FLOAT distance, DWORD apply) PURE;
    STDMETHOD(SetMinDistance)(FLOAT distance, DWORD apply) PURE;
    STDMETHOD(SetMode)(DWORD mode, DWORD apply) PURE;
    STDMETHOD(SetPosition)(FLOAT x, FLOAT y, FLOAT z, DWORD apply) PURE;
    STDMETHOD(SetVelocity)(FLOAT x, FLOAT y, FLOAT z, DWORD apply) PURE;
};
typedef IDirectSound3DBuffer* LPDIRECTSOUND3DBUFFER;
typedef IDirectSound3DBuffer IDirectSound3DBuffer8;

struct IDirectSound : public IUnknown {
    STDMETHOD(CreateSoundBuffer)(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer, LPUNKNOWN outer) PURE;
    STDMETHOD(GetCaps)(LPDSCAPS caps) PURE;
    // The duplicate shares the original's sample memory, so writing to one changes what both play,
    // while position, volume and the like start out equal and can then be changed separately.
    STDMETHOD(DuplicateSoundBuffer)(LPDIRECTSOUNDBUFFER original, LPDIRECTSOUNDBUFFER* duplicate) PURE;
    STDMETHOD(SetCooperativeLevel)(HWND window, DWORD level) PURE;
    STDMETHOD(Compact)() PURE;
    STDMETHOD(GetSpeakerConfig)(LPDWORD config) PURE;
    STDMETHOD(SetSpeakerConfig)(DWORD config) PURE;
    STDMETHOD(Initialize)(LPCGUID device) PURE;
};
// Adds its one method after the inherited ones, so a pointer to it serves wherever an IDirectSound
// is expected.
struct IDirectSound8 : public IDirectSound {
    STDMETHOD(VerifyCertification)(LPDWORD certified) PURE;
};
typedef IDirectSound* LPDIRECTSOUND;
typedef IDirectSound8* LPDIRECTSOUND8;

// Returning FALSE ends the enumeration early. The primary driver is reported with a null guid, and
// a null device in DirectSoundCreate8 selects the default one.
typedef BOOL(CALLBACK* LPDSENUMCALLBACKA)(LPGUID guid, LPCSTR description, LPCSTR module, LPVOID context);

HRESULT WINAPI DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, LPVOID context);
HRESULT WINAPI DirectSoundCreate8(LPCGUID device, LPDIRECTSOUND8* ds, LPUNKNOWN outer);
