// The start-up diagnostics: the system block, the Windows version text, the adapter identity, the
// capability block and the format lists, exactly as support reads them.
#include <gtest/gtest.h>

#include <sstream>

#include "AppCommon/SystemInformation.h"
#include "FrameTestSupport.h"
#include "platform/testing/DirectDraw.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

// The log text without its time prefixes ("hh:mm:ss:mmmm - ").
std::string WithoutPrefixes(const std::string& text) {
    // A prefix is 16 characters long, so each line loses that many; a shorter line is kept whole.
    // Every line gets a line break, even if the text did not end in one.
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) out += (line.size() >= 16 ? line.substr(16) : line) + "\n";
    return out;
}

// Tests describe a machine through the simulated system, power and DirectDraw settings, run the
// logging code and compare the text it wrote. Those settings are shared by the whole process, so
// they are reset before each test.
class DiagnosticsTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        pt::ResetSystem();
        pt::ResetPower();
        pt::ResetDirectDraw();
    }
    void TearDown() override {
        pt::ResetSystem();
        pt::ResetPower();
        pt::UseFakeClock(false);
        FrameTest::TearDown();
    }
    std::string Log() const { return WithoutPrefixes(NewLog()); }
};

// Bits of the ECX feature word of CPUID leaf 1: 0 is SSE3, 7 is EST and 9 is SSSE3.
const unsigned kBit0 = 1u << 0, kBit7 = 1u << 7, kBit9 = 1u << 9;
// The matching EDX bits, in the order of the name: 0, 23, 25, 26 and 28.
const unsigned kFpuMmxSseSse2Htt = (1u << 0) | (1u << 23) | (1u << 25) | (1u << 26) | (1u << 28);

TEST_F(DiagnosticsTest, SystemBlockIsWrittenExactlyForAConfiguredMachine) {
    pt::UseFakeClock(true);
    // The third member is the weekday, counted from Sunday as 0, so Tuesday is 2. The log prints
    // it as 02 between the date and the time.
    SYSTEMTIME now = {2026, 3, 2, 17, 9, 5, 7, 0};  // Tuesday 17 March 2026, 09:05:07
    pt::SetFakeLocalTime(now);
    pt::SystemDescription system;
    system.major = 10;
    system.build = 22631;
    system.productInfo = 48;
    system.architecture = PROCESSOR_ARCHITECTURE_AMD64;
    system.administrator = true;
    // The brand ends in blanks, which the log leaves out.
    pt::ScriptProcessor(&system, "GenuineIntel", "Pelagor Reference CPU @ 3.20GHz    ", kBit0 | kBit7 | kBit9,
                        kFpuMmxSseSse2Htt);
    pt::SetSystem(system);
    // The number of cores is asked for instead of fixed, so the expected text has one line per
    // processor that the logging code will see.
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    pt::PowerDescription power = pt::GetPower();
    power.screenSaverActive = FALSE;
    power.screenSaverTimeout = 420;
    std::string cores;
    for (DWORD i = 0; i < info.dwNumberOfProcessors; ++i) {
        // The maximum comes before the current speed in this structure, while the log prints the
        // current one first. Adding the index gives each core its own speed, so mixed-up cores or
        // swapped fields would show.
        power.processors.push_back({i, 3200, 1600 + i, 3200, 0, 0});
        cores += " core " + std::to_string(i) + " frequency: current " + std::to_string(1600 + i) +
                 " Mhz, maximum 3200 Mhz\n";
    }
    pt::SetPower(power);

    LogSystemInformation();

    // Comparing the whole text fails on any extra, missing or reordered line, not just on a wrong
    // value.
    EXPECT_EQ(Log(), "Local date/time: 17.03.2026 02 09:05:07\n"
                     "CPU: Pelagor Reference CPU @ 3.20GHz (GenuineIntel)\n"
                     " features: FPU MMX SSE SSE2 SSE3 SSSE3 EST HTT \n" +
                         cores +
                         "Microsoft Windows 11 Pro (build 22631), 64-bit\n"
                         "User has administrative rights: yes\n"
                         "Screensaver active: no\n"
                         "Screensaver timeout: 420\n");
}

TEST_F(DiagnosticsTest, ProcessorWithoutBrandAndFailedQueriesWriteTheirFallbacks) {
    pt::SystemDescription system;
    system.administrator = false;
    // No extended leaf 0x80000004: the vendor alone. AMD's extended features follow the basic ones.
    pt::ScriptProcessor(&system, "AuthenticAMD", "", kBit0 | kBit9, (1u << 0) | (1u << 26),
                        (1u << 31) | (1u << 30) | (1u << 22));
    pt::SetSystem(system);
    pt::PowerDescription power = pt::GetPower();
    power.screenSaverQueriesWork = false;  // both screen-saver lines are left out
    pt::SetPower(power);

    LogSystemInformation();

    const std::string log = Log();
    // The leading line break ties the match to the start of a line. The match ends at "CPU ~ "
    // because the figure after it is not compared. Bit 9 is set here too, yet SSSE3 is listed only
    // in the GenuineIntel test.
    EXPECT_NE(log.find("\nCPU: AuthenticAMD\n features: FPU SSE2 SSE3 3DNow! Ex3DNow! MmxExt \n"
                       "CallNtPowerInformation call failed (error: c0000022).\nCPU ~ "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("User has administrative rights: no\n"), std::string::npos);
    // Both screen-saver lines begin with this word, so one search covers them.
    EXPECT_EQ(log.find("Screensaver"), std::string::npos);
}

TEST_F(DiagnosticsTest, WindowsVersionTexts) {
    const WORD x86 = PROCESSOR_ARCHITECTURE_INTEL, x64 = PROCESSOR_ARCHITECTURE_AMD64;
    const BYTE ws = VER_NT_WORKSTATION, server = VER_NT_SERVER;
    // Each row describes a machine and the exact text for it, down to doubled blanks. From version
    // 6 on the edition comes from the product number; the 5.x rows get it from the suite mask and
    // the product type. Builds 19045 and 22000 are both version 10.0, so only the build tells
    // Windows 10 from 11. Product 48 reads "Pro" there but "Professional" on 8.1. The word size is
    // left out for ARM64 and for the 5.x versions.
    struct Case {
        DWORD major, minor, build;
        BYTE type;
        WORD suite;
        DWORD product;
        WORD architecture;
        const char* servicePack;
        bool serverR2;
        const char* text;
    } cases[] = {
        {10, 0, 19045, ws, 0, 48, x64, "", false, "Microsoft Windows 10 Pro (build 19045), 64-bit"},
        {10, 0, 22000, ws, 0, 101, x64, "", false, "Microsoft Windows 11 Home (build 22000), 64-bit"},
        {10, 0, 22000, ws, 0, 130, x64, "", false,
         "Microsoft Windows 11 nterprise 2015 LTSB N Evaluation (build 22000), 64-bit"},
        {10, 0, 19045, ws, 0, 72, x86, "", false, "Microsoft Windows 10 Enterprise Evaluation  (build 19045), 32-bit"},
        {10, 0, 14393, server, 0, 7, x64, "", false, "Microsoft Windows Server 2016  (build 14393), 64-bit"},
        {10, 0, 22631, ws, 0, 48, PROCESSOR_ARCHITECTURE_ARM64, "", false, "Microsoft Windows 11 Pro (build 22631)"},
        {6, 1, 7601, ws, 0, 1, x86, "Service Pack 1", false,
         "Microsoft Windows 7 Ultimate Edition Service Pack 1 (build 7601), 32-bit"},
        {6, 0, 6002, server, 0, 12, x64, "Service Pack 2", false,
         "Microsoft Windows Server 2008 Datacenter Edition (core installation) Service Pack 2 (build 6002), 64-bit"},
        {6, 3, 9600, ws, 0, 48, x64, "", false, "Microsoft Windows 8.1 Professional (build 9600), 64-bit"},
        {5, 1, 2600, ws, VER_SUITE_PERSONAL, 0, x86, "Service Pack 3", false,
         "Microsoft Windows XP Home Edition Service Pack 3 (build 2600)"},
        {5, 2, 3790, server, VER_SUITE_ENTERPRISE, 0, x64, "", false,
         "Microsoft Windows Server 2003, Enterprise x64 Edition (build 3790)"},
        {5, 2, 3790, server, VER_SUITE_BLADE, 0, x86, "", true, "Microsoft Windows Server 2003 R2, Web Edition (build 3790)"},
        {5, 2, 3790, ws, 0, 0, x64, "", false, "Microsoft Windows XP Professional x64 Edition (build 3790)"},
        {5, 0, 2195, server, VER_SUITE_DATACENTER, 0, x86, "", false, "Microsoft Windows 2000 Datacenter Server (build 2195)"},
        {4, 0, 1381, ws, 0, 0, x86, "", false, "Unsupported Windows version"},
    };
    for (const Case& c : cases) {
        pt::SystemDescription s;
        s.major = c.major;
        s.minor = c.minor;
        s.build = c.build;
        s.productType = c.type;
        s.suiteMask = c.suite;
        s.productInfo = c.product;
        s.architecture = c.architecture;
        s.servicePack = c.servicePack;
        s.serverR2 = c.serverR2;
        pt::SetSystem(s);
        EXPECT_EQ(GetWindowsVersionText(), c.text);
    }
}

TEST_F(DiagnosticsTest, AdapterIdentitySplitsTheDriverVersion) {
    platform::VirtualDisplay display;
    display.description = "Pelagor Test Adapter";
    display.vendorId = 0x10DE;
    display.deviceId = 0x2484;
    display.subSysId = 0x146B10DE;
    display.revision = 0xA1;
    display.videoMemoryMiB = 768;
    // Four 16-bit fields, highest first: 31, 0, 15 and 3623. The log gives the first as the
    // product, the middle two as version 0.15 and the last as the build.
    display.driverVersion = (31LL << 48) | (0LL << 32) | (15LL << 16) | 3623;
    pt::SetDisplays(std::vector<platform::VirtualDisplay>{display});
    CTestProduct& app = MakeApp();
    // The Direct3D object is made directly instead of through Create, which would write its other
    // blocks into the log and break the exact comparison.
    app.m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    D3DADAPTER_IDENTIFIER9 id = {};
    ASSERT_EQ(app.m_pD3D->GetAdapterIdentifier(0, 0, &id), D3D_OK);

    app.LogAdapterIdentity(id);

    // Identifiers appear in decimal and then in hexadecimal without a prefix, so 0x10DE reads
    // 4318(10de). The memory figure is the display's 768 MiB.
    EXPECT_EQ(Log(), "Adapter description: Pelagor Test Adapter\n"
                     "Free video memory: 768MB\n"
                     "Chipset VendorId: 4318(10de)\n"
                     "Chipset DeviceId: 9348(2484)\n"
                     "Chipset SubSysId: 342560990(146b10de)\n"
                     "Chipset Revision: 161(a1)\n"
                     "Driver description: pelagor_d3d9.drv\n"
                     "Driver WHQLLevel: 1\n"
                     "Product ID: 31\n"
                     "Version: 0.15\n"
                     "Build: 3623\n");
}

TEST_F(DiagnosticsTest, CapabilityBlockHasOneLinePerFieldWithItsOwnForm) {
    D3DCAPS9 caps = pt::GetCaps();
    // A power of ten this large is still exact in a float, so the printed digits can be compared
    // in full.
    caps.MaxVertexW = 1e10f;
    // All four edges differ, so a swapped pair in the log line would be caught.
    caps.GuardBandLeft = -8192;
    caps.GuardBandTop = -4096;
    caps.GuardBandRight = 8192;
    caps.GuardBandBottom = 4096;
    // Shows that the log drops the fraction: rounding would have given 257.
    caps.MaxPointSize = 256.75f;
    caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    caps.PixelShaderVersion = D3DPS_VERSION(2, 1);
    caps.PS20Caps.NumInstructionSlots = 512;
    // A negative value checks that the field is printed as signed and not as a very large number.
    caps.VS20Caps.DynamicFlowControlDepth = -1;
    CTestProduct& app = MakeApp();

    app.LogDeviceCaps(caps);

    const std::string log = Log();
    // Fixes the number of lines in the block, so adding or removing a logged field means changing
    // this count.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 68);
    EXPECT_EQ(log.rfind("Caps = ", 0), 0u);
    // Most entries start with a line break so that a field name is matched from its first letter
    // and not inside a longer name. The guard band entry also holds the start of the next line,
    // which checks that the two are neighbours.
    for (const char* line : {"\nMaxAnisotropy = ", "\nMaxVertexW = 10000000000.000000\n",
                             "\nGuardBand Left,Top,Right,Botton = -8192.000000,-4096.000000,8192.000000,4096.000000\n"
                             "ExtentsAdjust = ",
                             "\nMaxPointSize = 256\n", "\nVertexShaderVersion = 3.0\n", "\nPixelShaderVersion = 2.1\n",
                             "\nVS20Caps.DynamicFlowControlDepth = -1\n", "\nPS20Caps.NumInstructionSlots = 512\n",
                             "\nMaxPixelShader30InstructionSlots = "})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(DiagnosticsTest, FormatListsNameTheSupportedFormatsInOrder) {
    // Both refusals are in place before the Direct3D object is asked about any format.
    pt::RefuseFormat(D3DFMT_DXT1);
    pt::RefuseFormat(D3DFMT_D32);
    CTestProduct& app = MakeApp();
    app.m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);

    const int textures = app.LogSupportedTextureFormats(0, D3DFMT_X8R8G8B8);
    const std::string textureLog = Log();
    const int depths = app.LogSupportedDepthFormats(D3DFMT_X8R8G8B8);
    // The log keeps growing, so cutting off what the texture list wrote leaves just the depth
    // formats.
    const std::string depthLog = Log().substr(textureLog.size());

    // The returned count equals the number of lines, so each supported format gets one line and
    // there is no heading.
    EXPECT_EQ(textures, int(std::count(textureLog.begin(), textureLog.end(), '\n')));
    EXPECT_EQ(textureLog.find("D3DFMT_DXT1\n"), std::string::npos);
    EXPECT_LT(textureLog.find("D3DFMT_A8R8G8B8\n"), textureLog.find("D3DFMT_DXT5\n"));
    EXPECT_EQ(depths, int(std::count(depthLog.begin(), depthLog.end(), '\n')));
    // The line break after the name keeps longer names that start the same way from matching.
    EXPECT_EQ(depthLog.find("D3DFMT_D32\n"), std::string::npos);
    EXPECT_NE(depthLog.find("D3DFMT_D24S8\n"), std::string::npos);
}

TEST_F(DiagnosticsTest, CreateWritesTheBlocksInOrderAndTakesTheVideoMemoryOfItsMonitor) {
    // The number after the @ is the monitor's video memory in MiB. It must turn up both in the log
    // and, in bytes, in the product: 384 << 20 is 402653184.
    pt::SetDisplays("1920x1080@384");
    CTestProduct& app = MakeApp();
    ASSERT_EQ(app.Create(nullptr), S_OK);

    const std::string log = Log();
    const size_t time = log.find("Local date/time: "), identity = log.find("Adapter description: ");
    const size_t caps = log.find("\nCaps = "), device = log.find("Using device: ");
    ASSERT_NE(time, std::string::npos);
    // The system block comes first, then the adapter, its capabilities and last the chosen device.
    EXPECT_LT(time, identity);
    EXPECT_LT(identity, caps);
    EXPECT_LT(caps, device);
    EXPECT_NE(log.find("Free video memory: 384MB\n"), std::string::npos);
    EXPECT_EQ(app.m_qwVideoMemory, 384ull << 20);
    EXPECT_EQ(app.GetVideoMemory(), 384ull << 20);
}

TEST_F(DiagnosticsTest, VideoMemoryFallsBackToDirectDrawAndThenToZero) {
    pt::SetDisplays("1280x1024@256");
    CTestProduct& app = MakeApp();
    // Zero means that no amount is known from the monitor, so GetVideoMemory has to ask
    // DirectDraw, which reports the display's 256 MiB as 268435456 bytes.
    app.m_qwVideoMemory = 0;
    EXPECT_EQ(app.GetVideoMemory(), 256ull << 20);
    pt::DirectDrawDescription noDriver;
    noDriver.available = false;
    pt::SetDirectDraw(noDriver);
    // Zero here also shows that the earlier DirectDraw answer was not remembered.
    EXPECT_EQ(app.GetVideoMemory(), 0u);
    // The fixture's TearDown leaves DirectDraw alone, so the test puts the driver back itself for
    // whatever runs next.
    pt::ResetDirectDraw();
}

}  // namespace
}  // namespace pelagor::test
