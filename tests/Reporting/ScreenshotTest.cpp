// Screenshots: the numbered names in the picture folder, the copy of the right front buffer, the
// exact failures and what is released on them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "JpegReader.h"
#include "Reporting/Screenshot.h"
#include "common/TempFolders.h"
#include "common/TinyFilesystem.h"
#include "platform/Paths.h"
#include "platform/Testing.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;
namespace fs = std::filesystem;

// The colours differ by 192, 64 and 128 in red, green and blue, so at a tolerance of 6 neither can
// pass for the other.
constexpr D3DCOLOR kTop = 0xff2060c0, kBottom = 0xffe0a040;

// Ends in a backslash, so that a file name can be appended directly.
std::string PictureFolder() { return "C:\\Users\\" + platform::UserName() + "\\Pictures\\"; }
std::string Posix(const std::string& windowsPath) { return platform::MapPath(windowsPath); }
std::string Numbered(int number) {
    char name[64];
    // %02i pads but does not cut: 7 gives "07" and 100 gives "100".
    snprintf(name, sizeof name, "Pelagor Screenshot %02i.jpg", number);
    return name;
}
// The single "x" lets a test tell an untouched file from one that was written over.
void Touch(const std::string& windowsPath) { std::ofstream(Posix(windowsPath)) << "x"; }
// The folder must exist, since directory_iterator throws when it does not. Subfolders are not
// counted.
size_t FilesIn(const std::string& windowsFolder) {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(Posix(windowsFolder))) count += entry.is_regular_file();
    return count;
}

class ScreenshotTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        pt::ResetDirect3D();
        // The same size as the back buffers of MakeDevice and the area ShowHalves fills.
        pt::SetDisplays("320x240");
    }
    void TearDown() override {
        // The device goes before the object that created it. Both are null in a test that makes no
        // device.
        if (m_device) m_device->Release();
        if (m_d3d) m_d3d->Release();
        pt::ResetDirect3D();
        PelagorTest::TearDown();
    }
    // A windowed device the size of the display; heads > 1 makes an adapter-group device.
    void MakeDevice(UINT heads = 1) {
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        // An adapter-group device reads one set of parameters for each head; with one head only
        // the first is used.
        D3DPRESENT_PARAMETERS p[2] = {};
        for (D3DPRESENT_PARAMETERS& h : p) {
            // The heads of an adapter group must be full-screen, so two heads turn Windowed off.
            h.Windowed = heads == 1;
            h.SwapEffect = D3DSWAPEFFECT_DISCARD;
            h.BackBufferFormat = D3DFMT_X8R8G8B8;
            h.BackBufferWidth = 320;
            h.BackBufferHeight = 240;
        }
        const DWORD flags = D3DCREATE_HARDWARE_VERTEXPROCESSING | (heads > 1 ? D3DCREATE_ADAPTERGROUP_DEVICE : 0);
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, flags, p, &m_device), D3D_OK);
    }
    // Clears the target of a swap chain in two halves and presents.
    void ShowHalves(UINT chain, D3DCOLOR top, D3DCOLOR bottom) {
        // This only draws. The tests call Present themselves, so one present can show two chains
        // and a drawing can also be left unpresented.
        IDirect3DSurface9* back = nullptr;
        ASSERT_EQ(m_device->GetBackBuffer(chain, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        m_device->SetRenderTarget(0, back);
        // The device holds its own reference to the render target, so the one from GetBackBuffer
        // can go at once.
        back->Release();
        // Row 128 is a multiple of 8 and of 16, so the edge falls between JPEG blocks. It is not
        // the middle of the picture, which is row 120.
        const D3DRECT halves[2] = {{0, 0, 320, 128}, {0, 128, 320, 240}};
        m_device->BeginScene();
        m_device->Clear(1, &halves[0], D3DCLEAR_TARGET, top, 1.0f, 0);
        m_device->Clear(1, &halves[1], D3DCLEAR_TARGET, bottom, 1.0f, 0);
        m_device->EndScene();
    }
    void Present() { ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK); }
    ULONG D3DReferences() {
        // COM offers no way to read a count, but Release returns the new one: a count of 2 goes to
        // 3 and comes back as 2.
        m_d3d->AddRef();
        return m_d3d->Release();
    }

    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
};

TEST_F(ScreenshotTest, TheFirstFreeNumberIsTaken) {
    // Both ends are included, so range(1, 5) gives five numbers.
    auto range = [](int first, int last) {
        std::vector<int> numbers;
        for (int n = first; n <= last; ++n) numbers.push_back(n);
        return numbers;
    };
    const struct {
        const char* what;
        std::vector<int> present;
        int expected;
    } cases[] = {
        {"empty folder", {}, 1},
        {"01 to 05 taken", range(1, 5), 6},
        {"a gap at 03", {1, 2, 4, 5}, 3},
        {"three digits from 100", range(1, 99), 100},
        {"all taken: 999 again", range(1, 999), 999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder; the files 01 to 05 of one case would otherwise
        // fill the gap at 03 that a later one needs.
        fs::remove_all(Posix(PictureFolder()));
        fs::create_directories(Posix(PictureFolder()));
        for (int n : c.present) Touch(PictureFolder() + Numbered(n));
        EXPECT_EQ(MakeScreenshotPath("Pelagor"), PictureFolder() + Numbered(c.expected));
    }
    // The expected names above come from Numbered itself, so its three-digit form is checked
    // against a literal here.
    EXPECT_EQ(Numbered(100), "Pelagor Screenshot 100.jpg");
}

TEST_F(ScreenshotTest, WithoutAPictureFolderTheDriveRootIsUsed) {
    fs::remove_all(Posix(PictureFolder()));
    // Asking for the path does not use up the number: the shot below is still 01.
    EXPECT_EQ(MakeScreenshotPath("Pelagor"), "C:\\Pelagor Screenshot 01.jpg");
    MakeDevice();
    ShowHalves(0, kTop, kTop);
    Present();
    EXPECT_EQ(TakeScreenshot(0, false, m_device, "Pelagor", nullptr), 0);
    // ReadJpeg gives a width of 0 for a missing or unreadable file, so this checks both that the
    // file exists and that it decodes.
    EXPECT_EQ(ReadJpeg(Posix("C:\\Pelagor Screenshot 01.jpg")).width, 320);
    // Falling back to the root must not create the missing folder.
    EXPECT_FALSE(fs::exists(Posix(PictureFolder())));
}

TEST_F(ScreenshotTest, ShotsWithoutANameFillThePictureFolderInTurn) {
    MakeDevice();
    ShowHalves(0, kTop, kBottom);
    Present();
    // Without a file name the path is built from the prefix. The second call finds 01 taken and
    // goes on to 02.
    EXPECT_EQ(TakeScreenshot(0, false, m_device, "Pelagor", nullptr), 0);
    EXPECT_EQ(TakeScreenshot(0, false, m_device, "Pelagor", nullptr), 0);
    EXPECT_EQ(FilesIn(PictureFolder()), 2u);
    for (int n : {1, 2}) {
        const DecodedJpeg shot = ReadJpeg(Posix(PictureFolder() + Numbered(n)));
        EXPECT_EQ(shot.width, 320) << n;
        EXPECT_EQ(shot.height, 240) << n;
    }
}

TEST_F(ScreenshotTest, AReadyNameIsWrittenAsGivenAndNothingElse) {
    MakeDevice();
    ShowHalves(0, kTop, kBottom);
    Present();
    // With 01 taken, a numbered shot would appear as 02. The count of 1 and the content "x" at the
    // end show that no file was added here and that this one was not replaced.
    Touch(PictureFolder() + Numbered(1));
    fs::create_directories(Posix("C:\\Series"));
    // The prefix is passed as well, but a given file name takes its place.
    EXPECT_EQ(TakeScreenshot(0, false, m_device, "Pelagor", "C:\\Series\\Pelagor07.jpg"), 0);
    EXPECT_EQ(ReadJpeg(Posix("C:\\Series\\Pelagor07.jpg")).width, 320);
    EXPECT_EQ(FilesIn(PictureFolder()), 1u);
    EXPECT_EQ(ReadFileBytes(Posix(PictureFolder() + Numbered(1))), "x");
}

// The picture is the presented one, the right way up, within what JPEG changes.
TEST_F(ScreenshotTest, TheJpegShowsThePresentedPixels) {
    pt::UseDrawBackend(pt::DrawBackendChoice::OpenGL);
    MakeDevice();
    // The colours can be compared only if the device really draws, so without that the test is
    // skipped rather than failed.
    if (!pt::DeviceDrawsPixels(m_device)) GTEST_SKIP() << "no OpenGL context here";
    ShowHalves(0, kTop, kBottom);
    Present();
    // What is drawn after the present is not on the front buffer yet.
    ShowHalves(0, 0xff000000, 0xff000000);
    ASSERT_EQ(TakeScreenshot(0, false, m_device, nullptr, "C:\\shot.jpg"), 0);
    const DecodedJpeg shot = ReadJpeg(Posix("C:\\shot.jpg"));
    ASSERT_EQ(shot.width, 320);
    ASSERT_EQ(shot.height, 240);
    // Wrong pixels are counted so that a bad picture gives one failure, not up to 71680 (224 rows
    // of 320).
    int wrong = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            if (y >= 120 && y < 136) continue;  // blocks that straddle the edge ring
            wrong += !NearColor(shot.At(x, y), y < 128 ? kTop : kBottom, 6);
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(ScreenshotTest, TheAdaptersSwapChainOnlyWithTheFlag) {
    pt::SetDisplays("320x240;320x240");
    pt::SetAdapterGroup(true);
    MakeDevice(2);
    ASSERT_EQ(m_device->GetNumberOfSwapChains(), 2u);
    // One colour for each chain, so a single pixel of the shot tells which chain was copied.
    ShowHalves(0, kTop, kTop);
    ShowHalves(1, kBottom, kBottom);
    Present();
    const struct {
        UINT adapter;
        bool flag;
        // Adapter 1 without the flag is the telling case: its number is ignored and the first
        // chain is copied.
        D3DCOLOR expected;
    } cases[] = {{1, true, kBottom}, {1, false, kTop}, {0, true, kTop}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "adapter " << c.adapter << " flag " << c.flag);
        // The cases write the same file. The expected colour changes after the first, so a picture
        // left over from it would fail the second.
        ASSERT_EQ(TakeScreenshot(c.adapter, c.flag, m_device, nullptr, "C:\\head.jpg"), 0);
        const DecodedJpeg shot = ReadJpeg(Posix("C:\\head.jpg"));
        ASSERT_EQ(shot.width, 320);
        EXPECT_TRUE(NearColor(shot.At(160, 120), c.expected, 6)) << std::hex << shot.At(160, 120);
    }
}

TEST_F(ScreenshotTest, ANullDeviceIsAnInvalidArgument) {
    try {
        TakeScreenshot(0, false, nullptr, "Pelagor", nullptr);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        // invalid_argument derives from logic_error, so a caller that catches only runtime_error,
        // the type of the other failures tested here, does not catch this one.
        EXPECT_STREQ(e.what(), "Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.");
    }
    EXPECT_EQ(FilesIn(PictureFolder()), 0u);
}

// Each failure carries its own text and leaves no surface or reference behind.
TEST_F(ScreenshotTest, FailuresThrowTheirTextAndReleaseEverything) {
    MakeDevice();
    ShowHalves(0, kTop, kBottom);
    Present();
    const struct {
        const char* what;
        // Sets up the failure just before the shot. The lost device is the last case because
        // nothing here resets it, and a case after it would run on a lost device.
        std::function<void(IDirect3DDevice9*)> arrange;
        const char* fileName;
        std::string message;
    } cases[] = {
        {"no surface", [](IDirect3DDevice9*) { pt::FailCall(pt::D3DCall::CreateOffscreenPlainSurface); },
         "C:\\a.jpg", "Function \"Screenshot\": IDirect3DDevice8::CreateOffscreenPlainSurface failed."},
        {"no such folder", [](IDirect3DDevice9*) {}, "C:\\Missing\\c.jpg",
         "Function \"Screenshot\": The file \"C:\\Missing\\c.jpg\" could not be created."},
        {"lost device", [](IDirect3DDevice9* device) { pt::LoseDevice(device); }, "C:\\b.jpg",
         "Function \"Screenshot\": IDirect3DDevice8::GetFrontBuffer failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Counted before arrange and the shot, and compared after the exception, so a surface or
        // reference the failed shot kept shows as a difference.
        const unsigned surfaces = pt::LiveObjectCount(m_device, "surface");
        const ULONG references = D3DReferences();
        c.arrange(m_device);
        try {
            TakeScreenshot(0, false, m_device, "Pelagor", c.fileName);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_EQ(pt::LiveObjectCount(m_device, "surface"), surfaces);
        EXPECT_EQ(D3DReferences(), references);
    }
    // A shot that fails before it has its pixels must not leave a file. The third name needs no
    // check, as its folder does not exist.
    EXPECT_FALSE(fs::exists(Posix("C:\\a.jpg")) || fs::exists(Posix("C:\\b.jpg")));
}

// A full disk: the shot fails as any unwritable file does, and leaves no file behind.
TEST_F(ScreenshotTest, AFullDiskLeavesNoPartOfAPicture) {
    MakeDevice();
    ShowHalves(0, kTop, kBottom);
    Present();
    const std::string folder = Posix("C:\\Series");
    fs::create_directories(folder);
    // 256 << 10 is 262144 bytes, the room of 64 filler blocks. The body reports through the text
    // it returns, empty when all went as expected, and uses no test macros.
    const TinyFilesystemResult result = InTinyFilesystem(folder, 256 << 10, [&]() -> std::string {
        {
            // Flushing after each block makes a full disk show at once instead of leaving data in
            // the stream's buffer. The inner scope closes the filler before the shot is taken.
            std::ofstream filler(folder + "/filler", std::ios::binary);
            const std::string block(4096, 'f');
            while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
            }
        }
        std::string message;
        try {
            TakeScreenshot(0, false, m_device, nullptr, "C:\\Series\\Pelagor01.jpg");
            message = "no exception";
        } catch (const std::runtime_error& e) {
            if (std::string(e.what()) != "Function \"Screenshot\": The file \"C:\\Series\\Pelagor01.jpg\" could not be created.")
                message = std::string("exception: ") + e.what();
        }
        std::string names;
        for (const auto& entry : fs::directory_iterator(folder)) names += entry.path().filename().string() + " ";
        // Each name is followed by a space, so "filler " means the filler is alone; a partly
        // written picture would add its own name.
        if (names != "filler ") message += "; the folder holds " + names;
        return message;
    });
    // Checked first, because without a mount the failure text says why mounting failed and nothing
    // about the shot.
    if (!result.mounted) GTEST_SKIP() << "this machine cannot mount a small filesystem: " << result.failure;
    EXPECT_EQ(result.failure, "");
}

// A path longer than 259 characters is refused whole rather than cut short.
TEST_F(ScreenshotTest, PathsPast259CharactersAreRefused) {
    MakeDevice();
    ShowHalves(0, kTop, kBottom);
    Present();
    // The prefix length that brings the path to exactly 259. With a three-letter user name the
    // folder has 22 characters and Numbered(1) has 25, 7 of them the prefix, so 259 - 22 - 25 + 7
    // = 219.
    const size_t fits = 259 - PictureFolder().size() - Numbered(1).size() + strlen("Pelagor");
    const std::string longest(fits, 'p'), tooLong(fits + 1, 'p');
    // Confirms the sum above, so the shot below really tests the longest path allowed.
    ASSERT_EQ(MakeScreenshotPath(longest.c_str()).size(), 259u);
    EXPECT_EQ(TakeScreenshot(0, false, m_device, longest.c_str(), nullptr), 0);
    EXPECT_EQ(FilesIn(PictureFolder()), 1u);

    // A ready name of short folders that exist, so only its length stands in the way.
    std::string readyName = "C:";
    while (readyName.size() < 256) readyName += "\\folder";
    fs::create_directories(Posix(readyName));
    // The loop stops at 2 + 37 * 7 = 261 characters, and this makes 267. Each folder name is
    // short, so no limit on a single name comes into play.
    readyName += "\\x.jpg";
    const struct {
        const char* prefix;
        const char* fileName;
        std::string path;
    } cases[] = {{tooLong.c_str(), nullptr, MakeScreenshotPath(tooLong.c_str())},
                 {"Pelagor", readyName.c_str(), readyName}};
    // One case is too long through its prefix and one through its given name. MakeScreenshotPath
    // still returns the long path in full; it is TakeScreenshot that refuses it.
    for (const auto& c : cases) {
        EXPECT_GE(c.path.size(), 260u);
        try {
            TakeScreenshot(0, false, m_device, c.prefix, c.fileName);
            ADD_FAILURE() << "no exception for " << c.path;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), "Function \"Screenshot\": The file \"" + c.path + "\" could not be created.");
        }
    }
    // The one file is the 259-character shot from above. A path cut to fit would have added a
    // second.
    EXPECT_EQ(FilesIn(PictureFolder()), 1u);
    EXPECT_FALSE(fs::exists(Posix(readyName)));
}

}  // namespace
}  // namespace pelagor::test
