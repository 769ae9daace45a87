// The adapter and device part of the start-up log: the identity of an adapter, the capability
// block and the supported formats. The texts are the support log's format, spelling included.
#include <cstddef>
#include <cstring>

#include "D3DApplication/D3DApplication.h"
#include "Engine/VideoMemory.h"
#include "Utils/Log.h"

namespace {

// Writes an adapter's identity, its capability block and its supported formats to the main log.
// The capabilities are driven by two tables whose rows give a printed name, a byte offset into
// D3DCAPS9 and a CapKind; LogDeviceCaps walks them in order and LogCapLine reads and formats each
// value. The format functions try fixed lists against the Direct3D object, log the accepted
// entries and return how many there were. Nothing is kept between calls, so the caller supplies
// filled structures, and the format checks need m_pD3D to exist already.
enum class CapKind { Unsigned, Float, Int, Version };

// The kind must agree with the field's real type, because the value is read as raw bytes at the
// offset and the compiler cannot check the pair. A float row marked Unsigned would print its bit
// pattern.
struct CapLine {
    const char* name;
    size_t offset;
    CapKind kind;
};

// The member's name serves as both text and offset: PELAGOR_CAP(MaxStreams, Unsigned) becomes
// {"MaxStreams", offsetof(D3DCAPS9, MaxStreams), CapKind::Unsigned}.
#define PELAGOR_CAP(field, kind) {#field, offsetof(D3DCAPS9, field), CapKind::kind}
// Takes the printed text separately from the member path; used for the fields inside VS20Caps and
// PS20Caps.
#define PELAGOR_CAP2(name, field, kind) {name, offsetof(D3DCAPS9, field), CapKind::kind}

// In the structure's order; the guard band is one line of its own after MaxVertexW.
const CapLine kCapsBeforeGuardBand[] = {
    PELAGOR_CAP(Caps, Unsigned),
    PELAGOR_CAP(Caps2, Unsigned),
    PELAGOR_CAP(Caps3, Unsigned),
    PELAGOR_CAP(CursorCaps, Unsigned),
    PELAGOR_CAP(DevCaps, Unsigned),
    PELAGOR_CAP(PrimitiveMiscCaps, Unsigned),
    PELAGOR_CAP(RasterCaps, Unsigned),
    PELAGOR_CAP(ZCmpCaps, Unsigned),
    PELAGOR_CAP(SrcBlendCaps, Unsigned),
    PELAGOR_CAP(DestBlendCaps, Unsigned),
    PELAGOR_CAP(AlphaCmpCaps, Unsigned),
    PELAGOR_CAP(ShadeCaps, Unsigned),
    PELAGOR_CAP(TextureCaps, Unsigned),
    PELAGOR_CAP(TextureFilterCaps, Unsigned),
    PELAGOR_CAP(CubeTextureFilterCaps, Unsigned),
    PELAGOR_CAP(VolumeTextureFilterCaps, Unsigned),
    PELAGOR_CAP(TextureAddressCaps, Unsigned),
    PELAGOR_CAP(VolumeTextureAddressCaps, Unsigned),
    PELAGOR_CAP(LineCaps, Unsigned),
    PELAGOR_CAP(MaxTextureWidth, Unsigned),
    PELAGOR_CAP(MaxTextureHeight, Unsigned),
    PELAGOR_CAP(MaxVolumeExtent, Unsigned),
    PELAGOR_CAP(MaxTextureRepeat, Unsigned),
    PELAGOR_CAP(MaxTextureAspectRatio, Unsigned),
    PELAGOR_CAP(MaxAnisotropy, Unsigned),
    PELAGOR_CAP(MaxVertexW, Float),
};

// Row order is log order. The four guard band fields are in neither table, since LogDeviceCaps
// prints them together between the two.
const CapLine kCapsAfterGuardBand[] = {
    PELAGOR_CAP(ExtentsAdjust, Float),
    PELAGOR_CAP(StencilCaps, Unsigned),
    PELAGOR_CAP(FVFCaps, Unsigned),
    PELAGOR_CAP(TextureOpCaps, Unsigned),
    PELAGOR_CAP(MaxTextureBlendStages, Unsigned),
    PELAGOR_CAP(MaxSimultaneousTextures, Unsigned),
    PELAGOR_CAP(VertexProcessingCaps, Unsigned),
    PELAGOR_CAP(MaxActiveLights, Unsigned),
    PELAGOR_CAP(MaxUserClipPlanes, Unsigned),
    PELAGOR_CAP(MaxVertexBlendMatrices, Unsigned),
    PELAGOR_CAP(MaxVertexBlendMatrixIndex, Unsigned),
    // A float capability on an unsigned line: written as its whole number.
    {"MaxPointSize", offsetof(D3DCAPS9, MaxPointSize), CapKind::Float},
    PELAGOR_CAP(MaxPrimitiveCount, Unsigned),
    PELAGOR_CAP(MaxVertexIndex, Unsigned),
    PELAGOR_CAP(MaxStreams, Unsigned),
    PELAGOR_CAP(MaxStreamStride, Unsigned),
    PELAGOR_CAP(VertexShaderVersion, Version),
    PELAGOR_CAP(MaxVertexShaderConst, Unsigned),
    PELAGOR_CAP(PixelShaderVersion, Version),
    PELAGOR_CAP(PixelShader1xMaxValue, Float),
    PELAGOR_CAP(DevCaps2, Unsigned),
    PELAGOR_CAP(MasterAdapterOrdinal, Unsigned),
    PELAGOR_CAP(AdapterOrdinalInGroup, Unsigned),
    PELAGOR_CAP(NumberOfAdaptersInGroup, Unsigned),
    PELAGOR_CAP(DeclTypes, Unsigned),
    PELAGOR_CAP(NumSimultaneousRTs, Unsigned),
    PELAGOR_CAP(StretchRectFilterCaps, Unsigned),
    PELAGOR_CAP2("VS20Caps.Caps", VS20Caps.Caps, Unsigned),
    PELAGOR_CAP2("VS20Caps.DynamicFlowControlDepth", VS20Caps.DynamicFlowControlDepth, Int),
    PELAGOR_CAP2("VS20Caps.NumTemps", VS20Caps.NumTemps, Int),
    PELAGOR_CAP2("VS20Caps.StaticFlowControlDepth", VS20Caps.StaticFlowControlDepth, Int),
    PELAGOR_CAP2("PS20Caps.Caps", PS20Caps.Caps, Unsigned),
    PELAGOR_CAP2("PS20Caps.DynamicFlowControlDepth", PS20Caps.DynamicFlowControlDepth, Int),
    PELAGOR_CAP2("PS20Caps.NumTemps", PS20Caps.NumTemps, Int),
    PELAGOR_CAP2("PS20Caps.StaticFlowControlDepth", PS20Caps.StaticFlowControlDepth, Int),
    PELAGOR_CAP2("PS20Caps.NumInstructionSlots", PS20Caps.NumInstructionSlots, Int),
    PELAGOR_CAP(VertexTextureFilterCaps, Unsigned),
    PELAGOR_CAP(MaxVShaderInstructionsExecuted, Unsigned),
    PELAGOR_CAP(MaxPShaderInstructionsExecuted, Unsigned),
    PELAGOR_CAP(MaxVertexShader30InstructionSlots, Unsigned),
    PELAGOR_CAP(MaxPixelShader30InstructionSlots, Unsigned),
};

#undef PELAGOR_CAP
#undef PELAGOR_CAP2

// T must be as wide as the field; DWORD, INT and float, the types used here, are four bytes each.
// Copying the bytes avoids reading the structure through a pointer of another type.
template <class T>
T Field(const D3DCAPS9& caps, size_t offset) {
    T value;
    std::memcpy(&value, reinterpret_cast<const BYTE*>(&caps) + offset, sizeof value);
    return value;
}

// The range is tested before the cast because converting a float that does not fit is undefined.
// 8191.75 gives 8191, while -1, 4294967296 (2 to the 32nd) and NaN, which fails both comparisons,
// give 0.
unsigned WholeNumber(float value) { return value >= 0 && value < 4294967296.0f ? unsigned(value) : 0; }

// There is no default case, so a newly added kind prints nothing until it gets a case here.
void LogCapLine(const D3DCAPS9& caps, const CapLine& line) {
    CLog* log = GetMainLog();
    switch (line.kind) {
        case CapKind::Unsigned: LogMessage(log, "%s = %u\n", line.name, unsigned(Field<DWORD>(caps, line.offset))); break;
        case CapKind::Int: LogMessage(log, "%s = %i\n", line.name, Field<INT>(caps, line.offset)); break;
        case CapKind::Version: {
            const DWORD v = Field<DWORD>(caps, line.offset);
            // Shader versions keep the major number in bits 8 to 15 and the minor in bits 0 to 7,
            // with a type marker above that the masks drop: 0xFFFF0300 prints as 3.0.
            LogMessage(log, "%s = %u.%u\n", line.name, unsigned(v >> 8 & 0xFF), unsigned(v & 0xFF));
            break;
        }
        case CapKind::Float: {
            const float f = Field<float>(caps, line.offset);
            // The offset identifies the row, so this one field loses its decimals: 256.0 is logged
            // as 256, where other float rows would show 256.000000.
            if (line.offset == offsetof(D3DCAPS9, MaxPointSize))
                LogMessage(log, "%s = %u\n", line.name, WholeNumber(f));
            else
                LogMessage(log, "%s = %f\n", line.name, double(f));
            break;
        }
    }
}

// The candidates to try, in log order. A format missing from this list is never reported, even if
// the device supports it.
const D3DFORMAT kTextureFormats[] = {
    D3DFMT_R8G8B8,   D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
    D3DFMT_A4R4G4B4, D3DFMT_R3G3B2,   D3DFMT_A8,       D3DFMT_A8R3G3B2, D3DFMT_X4R4G4B4, D3DFMT_A8P8,
    D3DFMT_P8,       D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_A4L4,     D3DFMT_V8U8,     D3DFMT_L6V5U5,
    D3DFMT_X8L8V8U8, D3DFMT_Q8W8V8U8, D3DFMT_V16U16,   D3DFMT_UYVY,     D3DFMT_YUY2,     D3DFMT_DXT1,
    D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5,
};

// Kept apart from the texture formats because these are checked as depth-stencil surfaces, not as
// textures.
const D3DFORMAT kDepthFormats[] = {D3DFMT_D16_LOCKABLE, D3DFMT_D32,    D3DFMT_D15S1,
                                   D3DFMT_D24S8,        D3DFMT_D16,    D3DFMT_D24X8,
                                   D3DFMT_D24X4S4,      D3DFMT_D24FS8, D3DFMT_D32F_LOCKABLE};

}  // namespace

void CD3DApplication::LogAdapterIdentity(const D3DADAPTER_IDENTIFIER9& id) {
    CLog* log = GetMainLog();
    LogMessage(log, "Adapter description: %s\n", id.Description);
    // Shifting right by 20 divides by 1048576, turning bytes into whole megabytes and dropping the
    // remainder: 268435456 gives 256.
    LogMessage(log, "Free video memory: %uMB\n", unsigned(GetVideoMemory() >> 20));
    // The identifiers are printed in decimal with hexadecimal in brackets, so 0x1234 appears as
    // 4660(1234).
    LogMessage(log, "Chipset VendorId: %u(%x)\n", unsigned(id.VendorId), unsigned(id.VendorId));
    LogMessage(log, "Chipset DeviceId: %u(%x)\n", unsigned(id.DeviceId), unsigned(id.DeviceId));
    LogMessage(log, "Chipset SubSysId: %u(%x)\n", unsigned(id.SubSysId), unsigned(id.SubSysId));
    LogMessage(log, "Chipset Revision: %u(%x)\n", unsigned(id.Revision), unsigned(id.Revision));
    LogMessage(log, "Driver description: %s\n", id.Driver);
    LogMessage(log, "Driver WHQLLevel: %u\n", unsigned(id.WHQLLevel));
    // The driver version packs four 16-bit numbers, highest first. 0x0006000E000A1234 is logged as
    // product 6, version 14.10 and build 4660.
    const UINT64 version = UINT64(id.DriverVersion.QuadPart);
    LogMessage(log, "Product ID: %u\n", unsigned(version >> 48 & 0xFFFF));
    LogMessage(log, "Version: %u.%u\n", unsigned(version >> 32 & 0xFFFF), unsigned(version >> 16 & 0xFFFF));
    LogMessage(log, "Build: %u\n", unsigned(version & 0xFFFF));
}

void CD3DApplication::LogDeviceCaps(const D3DCAPS9& caps) {
    for (const CapLine& line : kCapsBeforeGuardBand) LogCapLine(caps, line);
    // Floats are widened to double, which is what %f expects from a variable argument list.
    LogMessage(GetMainLog(), "GuardBand Left,Top,Right,Botton = %f,%f,%f,%f\n", double(caps.GuardBandLeft),
               double(caps.GuardBandTop), double(caps.GuardBandRight), double(caps.GuardBandBottom));
    for (const CapLine& line : kCapsAfterGuardBand) LogCapLine(caps, line);
}

// The usage decides what is asked: 0 means an ordinary texture, D3DUSAGE_RENDERTARGET one that can
// be drawn into. The answer holds for the default adapter's hardware device in the given display
// format only. A result of 0 means no listed format was accepted.
int CD3DApplication::LogSupportedTextureFormats(DWORD usage, D3DFORMAT adapterFormat) {
    int count = 0;
    for (D3DFORMAT format : kTextureFormats) {
        // Only failure codes reject a format, so a success code other than D3D_OK still counts as
        // supported.
        if (FAILED(m_pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, usage, D3DRTYPE_TEXTURE, format)))
            continue;
        LogMessage(GetMainLog(), "%s\n", GetFormatName(format));
        ++count;
    }
    return count;
}

// Works like the texture version but with the usage fixed to depth-stencil. A format logged here
// is available with this adapter format; whether it can be paired with a particular render target
// format is a separate question, which Direct3D answers through CheckDepthStencilMatch.
int CD3DApplication::LogSupportedDepthFormats(D3DFORMAT adapterFormat) {
    int count = 0;
    for (D3DFORMAT format : kDepthFormats) {
        if (FAILED(m_pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                             D3DRTYPE_SURFACE, format)))
            continue;
        LogMessage(GetMainLog(), "%s\n", GetFormatName(format));
        ++count;
    }
    return count;
}
