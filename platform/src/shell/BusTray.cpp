// The tray icon on the session bus. One GDBus connection per process, served by its own thread;
// every bus object is touched on that thread only. The menu crosses threads: TrackPopupMenu (on
// the program's menu thread) publishes the items and waits for the host's click.
#include "shell/BusTray.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/testing/Kernel.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Windows.h"

namespace platform::shell {
namespace {

// Register gives the item's bus name to this watcher; a host then finds the item at its fixed
// path, and the item's Menu property leads it to the menu's path.
const char kWatcherName[] = "org.kde.StatusNotifierWatcher";
const char kItemPath[] = "/StatusNotifierItem";
const char kMenuPath[] = "/MenuBar";
// How long a host's AboutToShow waits for the program to build its menu.
const guint kAboutToShowWaitMs = 2000;
// A menu nobody answers is taken as dismissed after this long.
const auto kMenuShownAtMost = std::chrono::minutes(2);
// How long the program waits for the bus at its first icon, and for each call to the bus daemon.
const auto kConnectAtMost = std::chrono::seconds(5);
// Bounds the synchronous calls made on the bus thread: while one of them waits, every caller
// blocked in RunOnBus waits with it.
constexpr int kBusCallMilliseconds = 5000;

// GDBus checks an incoming call against this description before a handler runs, so OnItemCall and
// OnItemProperty meet only members listed here. A member added here needs its branch there.
const char kItemXml[] = R"xml(<node><interface name="org.kde.StatusNotifierItem">
<property name="Category" type="s" access="read"/>
<property name="Id" type="s" access="read"/>
<property name="Title" type="s" access="read"/>
<property name="Status" type="s" access="read"/>
<property name="WindowId" type="i" access="read"/>
<property name="IconName" type="s" access="read"/>
<property name="IconPixmap" type="a(iiay)" access="read"/>
<property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
<property name="ItemIsMenu" type="b" access="read"/>
<property name="Menu" type="o" access="read"/>
<method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
<method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
<method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
<method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
<signal name="NewTitle"/><signal name="NewIcon"/><signal name="NewToolTip"/>
<signal name="NewStatus"><arg name="status" type="s"/></signal>
</interface></node>)xml";

// The handlers unpack parameters with format strings, such as (i&svu) for Event. These must follow
// the argument types given here, since GDBus checks a call against this text and not against the
// format strings.
const char kMenuXml[] = R"xml(<node><interface name="com.canonical.dbusmenu">
<property name="Version" type="u" access="read"/>
<property name="TextDirection" type="s" access="read"/>
<property name="Status" type="s" access="read"/>
<property name="IconThemePath" type="as" access="read"/>
<method name="GetLayout"><arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
<arg name="propertyNames" type="as" direction="in"/><arg name="revision" type="u" direction="out"/>
<arg name="layout" type="(ia{sv}av)" direction="out"/></method>
<method name="GetGroupProperties"><arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
<arg name="properties" type="a(ia{sv})" direction="out"/></method>
<method name="Event"><arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
<arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/></method>
<method name="EventGroup"><arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/></method>
<method name="AboutToShow"><arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/></method>
<method name="AboutToShowGroup"><arg name="ids" type="ai" direction="in"/><arg name="updatesNeeded" type="ai" direction="out"/>
<arg name="idErrors" type="ai" direction="out"/></method>
<signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
</interface></node>)xml";

// Texts cross as UTF-8: the bus drops a client that sends anything else. Text that is not UTF-8
// is the program's code page.
std::string ToUtf8(const char* text, size_t size) {
    // A fixed-size text field may be full to its last byte without a terminator, so the count
    // stops at size.
    const size_t length = strnlen(text, size);
    // ASCII passes here whatever the code page is. A lone byte E9 is not valid UTF-8 and is
    // converted: in code page 1252 it becomes C3 A9.
    if (g_utf8_validate(text, gssize(length), nullptr)) return std::string(text, length);
    const std::string codePage = "CP" + std::to_string(GetACP());
    if (gchar* converted = g_convert(text, gssize(length), "UTF-8", codePage.c_str(), nullptr, nullptr, nullptr)) {
        std::string out(converted);
        g_free(converted);
        return out;
    }
    // Reached when the conversion fails, for example on a byte the code page does not define: bad
    // bytes become replacement characters, so the result is valid UTF-8 all the same.
    gchar* valid = g_utf8_make_valid(text, gssize(length));
    std::string out(valid);
    g_free(valid);
    return out;
}

// The icon's pixels as ARGB32 in network byte order, the pixmap form of the item.
struct Pixmap {
    int width = 0, height = 0;
    // Four bytes a pixel in the order alpha, red, green, blue, with the top row first. Empty when
    // no icon could be read, and then both sizes are 0 too.
    std::vector<guint8> argb;
};

// Splits the icon into its mask and colour bitmaps, reads both as 32-bit pixels and joins them
// pixel by pixel. A failure on the way ends in an empty Pixmap, which PixmapArray turns into an
// array without elements.
Pixmap ReadIcon(HICON icon) {
    Pixmap out;
    ICONINFO info = {};
    if (!icon || !GetIconInfo(icon, &info)) return out;
    auto read = [](HBITMAP bitmap, int* width, int* height) {
        std::vector<RGBQUAD> pixels;
        BITMAP b = {};
        if (!bitmap || !GetObjectA(bitmap, sizeof b, &b)) return pixels;
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = b.bmWidth;
        // A positive height asks for bottom-up rows, and the row arithmetic in the loop below
        // depends on that.
        bi.bmiHeader.biHeight = b.bmHeight;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        pixels.resize(size_t(b.bmWidth) * size_t(b.bmHeight));
        HDC dc = CreateCompatibleDC(nullptr);
        // Fewer rows than asked for count as a failure, so a bitmap read in part is not used.
        if (GetDIBits(dc, bitmap, 0, UINT(b.bmHeight), pixels.data(), &bi, DIB_RGB_COLORS) != b.bmHeight) pixels.clear();
        DeleteDC(dc);
        *width = b.bmWidth;
        *height = b.bmHeight;
        return pixels;
    };
    int mw = 0, mh = 0, cw = 0, ch = 0;
    const std::vector<RGBQUAD> mask = read(info.hbmMask, &mw, &mh);
    const std::vector<RGBQUAD> colour = read(info.hbmColor, &cw, &ch);
    const bool monochrome = !info.hbmColor;
    // The mask sets the size. An icon without a colour bitmap has a mask of double height: a mask
    // of 16 by 32 gives an icon of 16 by 16.
    out.width = mw;
    out.height = monochrome ? mh / 2 : mh;
    // Both bitmaps are indexed with the same x and y, so a colour bitmap of another size than the
    // mask gives no pixels at all.
    if (!mask.empty() && (monochrome || (cw == mw && ch == mh && !colour.empty()))) {
        out.argb.reserve(size_t(out.width) * size_t(out.height) * 4);
        // Rows come bottom-up; a monochrome mask holds the AND rows above the XOR rows.
        for (int y = 0; y < out.height; ++y) {
            for (int x = 0; x < out.width; ++x) {
                // Output row 0 is the last row in memory. For a monochrome mask with mh 32, y 0
                // takes its AND bit from row 31 here and its XOR bit from row 15 below.
                const size_t row = size_t(mh - 1 - y);
                const bool transparent = mask[row * size_t(mw) + size_t(x)].rgbRed != 0;
                RGBQUAD c = {};
                if (monochrome) {
                    const bool white = mask[size_t(out.height - 1 - y) * size_t(mw) + size_t(x)].rgbRed != 0;
                    // The AND and XOR bits give four cases: 0 and 0 is black, 0 and 1 is white, 1
                    // and 0 is see-through. 1 and 1 inverts the screen on Windows, which a pixmap
                    // cannot express, so it becomes opaque black.
                    c.rgbRed = c.rgbGreen = c.rgbBlue = (white && !transparent) ? 255 : 0;
                    c.rgbReserved = (transparent && !white) ? 0 : 255;
                } else {
                    c = colour[row * size_t(cw) + size_t(x)];
                    // The mask wins over the colour's own alpha. Where the mask shows the pixel
                    // but alpha is 0, the bitmap is taken to carry no alpha and the pixel is made
                    // opaque; values from 1 to 255 are kept.
                    if (transparent) c.rgbReserved = 0;
                    else if (c.rgbReserved == 0) c.rgbReserved = 255;
                }
                out.argb.insert(out.argb.end(), {c.rgbReserved, c.rgbRed, c.rgbGreen, c.rgbBlue});
            }
        }
    }
    // GetIconInfo hands out copies of the bitmaps that the caller has to delete. ReadIcon runs
    // each time a host asks for IconPixmap, so leaving them would use up GDI objects.
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (out.argb.empty()) out = Pixmap();
    return out;
}

GVariant* PixmapArray(const Pixmap& pixmap) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    // An empty pixmap adds nothing, so the host gets an array of no pixmaps and not one of 0 by 0.
    if (!pixmap.argb.empty()) {
        // The bytes are copied into the variant, so the pixmap may be a temporary, as it is in
        // OnItemProperty.
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(), pixmap.argb.size(), 1);
        g_variant_builder_add(&builder, "(ii@ay)", pixmap.width, pixmap.height, bytes);
    }
    return g_variant_builder_end(&builder);
}

// dbusmenu labels mark the access key with '_' where Windows uses '&'.
std::string MenuLabel(const std::string& text) {
    // "&Open" becomes "_Open", "a_b" becomes "a__b" so that its underscore is not read as a mark,
    // and "A && B" becomes "A & B". A single '&' at the end of the text becomes '_' as well.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_') out += "__";
        else if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') out += text[i++];
        else if (text[i] == '&') out += '_';
        else out += text[i];
    }
    return ToUtf8(out.c_str(), out.size());
}

// A host's AboutToShow or AboutToShowGroup call, answered once the program's menu is there.
struct WaitingShow {
    // Has to be answered exactly once: returning a value gives up the invocation's reference. An
    // entry therefore leaves m_aboutToShow whenever it is answered.
    GDBusMethodInvocation* invocation = nullptr;
    bool group = false;
    // The ids of a group call that the menu lacked when the call came in; they go out with the
    // answer, however late that is.
    std::vector<gint32> idErrors;
};

// Program threads enter through the public methods and pass bus work on with RunOnBus or
// AnnounceLater; hosts' calls arrive in the static handlers on the bus thread. The menu's state is
// touched from both sides, under m_lock. That lock must be free before RunOnBus is called: the
// work takes it on the bus thread, and a caller that held it while waiting would never wake.
class CBusTray {
public:
    // Starts the bus thread and waits for Connect within the bound. Thread and caller both try to
    // move m_attempt away from kPending, and the first to succeed settles the outcome for both.
    explicit CBusTray(std::string address) : m_address(std::move(address)) {
        m_context = g_main_context_new();
        m_loop = g_main_loop_new(m_context, FALSE);
        m_cancel = g_cancellable_new();
        // Shared with the thread, because the constructor may give up and return while the promise
        // is still to be set.
        auto ready = std::make_shared<std::promise<void>>();
        std::future<void> connected = ready->get_future();
        m_thread = std::thread([this, ready] {
            // GDBus delivers calls, signals and name changes to the context that is the thread's
            // default when they are set up. It is pushed before Connect so that all handlers run
            // on this thread.
            g_main_context_push_thread_default(m_context);
            Connect();
            // Only within the bound: an attempt the caller gave up on stays without a bus, even
            // when it ends afterwards (the cancel makes it fail, or it slipped through just before).
            // A bus that cannot be reached (gone, or an address such as "disabled:") is no bus
            // either: the icons stay in the in-memory tray.
            Attempt expected = Attempt::kPending;
            m_attempt.compare_exchange_strong(expected, m_bus ? Attempt::kDone : Attempt::kNone);
            // Set after m_attempt, so a caller woken by it finds the outcome settled.
            ready->set_value();
            g_main_loop_run(m_loop);
            Disconnect();
            g_main_context_pop_thread_default(m_context);
        });
        // A bus that accepts and never answers must not hold the caller: past the bound the
        // connection is given up, and the tray works as without a bus.
        Attempt expected = Attempt::kPending;
        // The wait may run out just as Connect ends. The exchange then fails, no error is
        // reported, and the connection stands.
        if (connected.wait_for(kConnectAtMost) != std::future_status::ready &&
            m_attempt.compare_exchange_strong(expected, Attempt::kGivenUp)) {
            fprintf(stderr, "tray: the session bus at %s does not answer\n", m_address.c_str());
            // Makes the blocked attempt return, so that the thread reaches its loop, where the
            // destructor's quit can end it.
            g_cancellable_cancel(m_cancel);
        }
    }

    // Runs on whichever thread drops the last reference. That must not be the bus thread, which
    // would then join itself.
    ~CBusTray() {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_closing = true;
        }
        m_changed.notify_all();
        // Through the context, so the quit is not lost when the loop has not started yet.
        g_main_context_invoke(
            m_context,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_loop);
        // The thread uses the context, the loop and the cancellable until it ends, so they are
        // released only after the join.
        m_thread.join();
        g_object_unref(m_cancel);
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }

    // Ends a menu still shown (with 0) before the tray goes.
    void Close() {
        {
            std::lock_guard<std::mutex> g(m_lock);
            // Stays set: a Track called on this tray later ends its wait at once and reports 0.
            m_closing = true;
        }
        m_changed.notify_all();
    }

    BusAnswer Publish(const NOTIFYICONDATAA& icon, bool add) {
        if (!Connected()) return BusAnswer::kNoBus;
        BusAnswer answer = BusAnswer::kRefused;
        // The lambda may refer to the locals of this call because RunOnBus returns only after it
        // has run.
        RunOnBus([&] { answer = PublishOnBus(icon, add); });
        return answer;
    }

    void Withdraw(HWND hwnd, UINT id) {
        if (!Connected()) return;
        {
            std::lock_guard<std::mutex> g(m_lock);
            // The standing menu is dropped whether or not its icon is the one on the bus; the icon
            // itself is looked at on the bus thread below.
            if (m_standingWindow == hwnd && m_standingId == id) {
                m_standing.clear();
                m_hasStanding = false;
            }
        }
        RunOnBus([&] {
            // An icon still waiting for a watcher is forgotten too, or it would appear after the
            // program had removed it.
            if (m_hasWaiting && m_waiting.hWnd == hwnd && m_waiting.uID == id) m_hasWaiting = false;
            if (!m_iconShown || m_icon.hWnd != hwnd || m_icon.uID != id) return;
            Unexport();
        });
    }

    bool Shows(HWND hwnd, UINT id) {
        if (!Connected()) return false;
        bool shown = false;
        // True only for the exported icon: one that was accepted but kept in the in-memory tray,
        // or one that still waits for a watcher, gives false.
        RunOnBus([&] { shown = m_iconShown && m_icon.hWnd == hwnd && m_icon.uID == id; });
        return shown;
    }

    // Kept for the host's next question; the caller does not wait for the bus.
    void SetStanding(HWND hwnd, UINT id, const std::vector<MenuEntry>& entries) {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_standing = entries;
            m_standingWindow = hwnd;
            m_standingId = id;
            m_hasStanding = true;
            // The revision moves only when the menu that hosts see changes. Without an exported
            // icon there is no host to tell, and the entries are simply there for a later
            // GetLayout.
            if (!m_menuLive || !m_answered) return;  // a tracked menu shows; its end announces this one
            ++m_revision;
        }
        if (Connected()) AnnounceLater();
    }

    // Publishes a menu and blocks until the host reports a click or a close, the time runs out,
    // the icon goes, the tray closes or another Track takes over. False means the bus could not
    // show it, and chosen is left untouched; true with 0 means nothing was chosen.
    bool Track(const std::vector<MenuEntry>& entries, UINT* chosen) {
        std::unique_lock<std::mutex> g(m_lock);
        if (!m_menuLive || !Connected()) return false;
        // A Track on another thread raises the number again. The earlier call then wakes, reports
        // 0 and leaves the shared state to its successor.
        const unsigned generation = ++m_generation;
        m_entries = entries;
        ++m_revision;
        // From here on Shown returns the tracked entries and OnEvent takes an answer. m_answer
        // goes back to 0 so that a close without a click reports no choice.
        m_answered = false;
        m_answer = 0;
        // AnnounceLayout takes m_lock on the bus thread, so it is released first. A click that
        // arrives before the wait below begins is not lost, since wait_for tests its condition
        // before it sleeps.
        g.unlock();
        m_changed.notify_all();
        // Besides sending the signal, this answers the hosts' AboutToShow calls that were held
        // back for this menu.
        RunOnBus([this] { AnnounceLayout(); });
        g.lock();
        m_changed.wait_for(g, kMenuShownAtMost, [&] {
            return m_answered || m_generation != generation || !m_menuLive || m_closing;
        });
        *chosen = (m_answered && m_generation == generation) ? m_answer : 0;
        // An overtaken call must not touch m_answered: the newer menu is waiting for its own
        // answer.
        if (m_generation == generation) {
            m_answered = true;  // late events of this menu are ignored
            if (m_hasStanding) {
                // The standing menu shows again.
                ++m_revision;
                g.unlock();
                AnnounceLater();
            }
        }
        return true;
    }

private:
    // The new layout's signal, sent by the bus thread; the caller does not wait.
    void AnnounceLater() {
        // The callback gets a plain pointer. The caller holds a reference to the tray while it
        // queues this, and the destructor later sends its quit through the same context and joins,
        // so the tray outlives the callback.
        g_main_context_invoke(
            m_context,
            [](gpointer self) -> gboolean {
                static_cast<CBusTray*>(self)->AnnounceLayout();
                return G_SOURCE_REMOVE;
            },
            this);
    }

    // Runs work on the bus thread and waits for it.
    void RunOnBus(const std::function<void()>& work) {
        // Lives on the caller's stack, and only the wait at the end keeps it there until the bus
        // thread has finished with it. Work that throws or never returns would leave the caller
        // waiting.
        struct Call {
            const std::function<void()>* work;
            std::promise<void> done;
        } call{&work, {}};
        g_main_context_invoke(
            m_context,
            [](gpointer data) -> gboolean {
                auto* c = static_cast<Call*>(data);
                (*c->work)();
                c->done.set_value();
                return G_SOURCE_REMOVE;
            },
            &call);
        call.done.get_future().wait();
    }

    // Leaves m_bus null on failure, which the thread turns into kNone. The sync call blocks until
    // the bus has accepted the client, refused it, or m_cancel is triggered.
    void Connect() {
        GError* error = nullptr;
        m_bus = g_dbus_connection_new_for_address_sync(
            m_address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, m_cancel, &error);
        if (!m_bus) {
            fprintf(stderr, "tray: no session bus at %s: %s\n", m_address.c_str(), error ? error->message : "?");
            g_clear_error(&error);
            return;
        }
        // With exit-on-close set, GDBus would end the whole program when the bus goes away.
        g_dbus_connection_set_exit_on_close(m_bus, FALSE);
        // Asked synchronously so that the first Publish already knows whether a watcher is there;
        // the name watch set up next reports only once the loop runs.
        m_watcherOwner = NameOwner(kWatcherName);
        m_watchId = g_bus_watch_name_on_connection(m_bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                   &CBusTray::OnWatcherAppeared, &CBusTray::OnWatcherVanished,
                                                   this, nullptr);
    }

    void Disconnect() {
        if (!m_bus) return;
        // Must come before the close: it takes down the objects, answers hosts still waiting and
        // queues the release of the name.
        Unexport();
        if (m_watchId) g_bus_unwatch_name(m_watchId);
        // Unexport only queues its messages; the flush sends them before the connection is closed.
        g_dbus_connection_flush_sync(m_bus, nullptr, nullptr);
        g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
        g_clear_object(&m_bus);
        // Let the connection's last callbacks run before the context goes.
        while (g_main_context_iteration(m_context, FALSE)) {
        }
    }

    std::string NameOwner(const char* name) {
        GVariant* reply = g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "GetNameOwner",
                                                      g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"),
                                                      G_DBUS_CALL_FLAGS_NONE, kBusCallMilliseconds, nullptr, nullptr);
        // A name nobody owns comes back as an error, so it looks the same as a failed or timed-out
        // call: an empty owner.
        if (!reply) return std::string();
        const gchar* owner = nullptr;
        g_variant_get(reply, "(&s)", &owner);
        // The owner points into the reply and is copied before the reply is released.
        std::string out(owner);
        g_variant_unref(reply);
        return out;
    }

    // A new watcher is the taskbar starting again: programs add their icons anew, as they do
    // on Windows when Explorer restarts. The icon shown registers with it at once, and an icon
    // refused for want of a watcher (a program started at log-on before the panel) is shown now:
    // the broadcast reaches only top-level windows, and the wallpaper's is a child of the desktop's.
    static void OnWatcherAppeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
        auto* tray = static_cast<CBusTray*>(self);
        // The name watch first reports the owner that Connect has already found. Without this test
        // each start would broadcast TaskbarCreated although no taskbar had restarted.
        if (tray->m_watcherOwner == owner) return;
        tray->m_watcherOwner = owner;
        // The new owner of the name knows nothing of what was registered with the one before.
        tray->m_registered = false;
        if (tray->m_iconShown) tray->Register();
        else if (tray->m_hasWaiting) tray->ShowWaiting();
        // Posted, not sent: the bus thread must not wait for window procedures, whose threads may
        // themselves be waiting in RunOnBus.
        PostMessageA(HWND_BROADCAST, RegisterWindowMessageA("TaskbarCreated"), 0, 0);
    }

    static void OnWatcherVanished(GDBusConnection*, const gchar*, gpointer self) {
        auto* tray = static_cast<CBusTray*>(self);
        // The item stays exported. Only the registration is lost, and OnWatcherAppeared repeats it
        // with the next owner.
        tray->m_watcherOwner.clear();
        tray->m_registered = false;
    }

    BusAnswer PublishOnBus(const NOTIFYICONDATAA& icon, bool add) {
        // Without a watcher no panel would show the icon. An add is therefore refused and
        // remembered by Wait, while a change is accepted without doing anything on the bus.
        if (!m_bus || m_watcherOwner.empty()) {
            if (!add) return BusAnswer::kAccepted;
            Wait(icon);
            return BusAnswer::kRefused;
        }
        // One icon per process is shown on the bus; further ones stay in the in-memory tray.
        if (m_iconShown && (m_icon.hWnd != icon.hWnd || m_icon.uID != icon.uID)) return BusAnswer::kAccepted;
        if (!m_iconShown) {
            // A change to an icon that is not exported must not bring it into being.
            if (!add) return BusAnswer::kAccepted;
            // An add takes the whole record, whatever its flags say; later changes copy only the
            // fields their flags name.
            m_icon = icon;
            if (!Export()) {
                Wait(icon);
                return BusAnswer::kRefused;
            }
            m_hasWaiting = false;
        } else {
            // uFlags says which fields the program filled in. The others may hold anything, so the
            // earlier values are kept.
            if (icon.uFlags & NIF_MESSAGE) m_icon.uCallbackMessage = icon.uCallbackMessage;
            if (icon.uFlags & NIF_ICON) m_icon.hIcon = icon.hIcon;
            if (icon.uFlags & NIF_TIP) memcpy(m_icon.szTip, icon.szTip, sizeof m_icon.szTip);
            // These signals carry no data: the host reads the property again when it hears one, so
            // m_icon has to be up to date first.
            if (icon.uFlags & NIF_ICON) Emit("NewIcon");
            if (icon.uFlags & NIF_TIP) {
                Emit("NewTitle");
                Emit("NewToolTip");
            }
        }
        if (!m_registered) Register();
        // Comes last because Notify takes the sender's name from the tip in m_icon.
        if (icon.uFlags & NIF_INFO) Notify(icon);
        return BusAnswer::kAccepted;
    }

    // The first refused icon (or the same one again, as it is now) waits for the next watcher.
    void Wait(const NOTIFYICONDATAA& icon) {
        if (m_hasWaiting && (m_waiting.hWnd != icon.hWnd || m_waiting.uID != icon.uID)) return;
        m_waiting = icon;
        m_hasWaiting = true;
    }

    // Its balloon, if it had one, is stale by now; a window gone meanwhile gets no icon.
    void ShowWaiting() {
        if (!IsWindow(m_waiting.hWnd)) {
            m_hasWaiting = false;
            return;
        }
        m_icon = m_waiting;
        m_icon.uFlags &= ~UINT(NIF_INFO);
        // After a failure m_hasWaiting is still set, so the icon gets another chance with the next
        // watcher.
        if (!Export()) return;
        m_hasWaiting = false;
        Register();
    }

    // Puts the item and its menu on the bus and asks for the name that Register passes on. The
    // objects come before the name, so whoever sees the name can find them. On failure Unexport
    // takes back whatever was done.
    bool Export() {
        GDBusNodeInfo* item = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
        GDBusNodeInfo* menu = g_dbus_node_info_new_for_xml(kMenuXml, nullptr);
        static const GDBusInterfaceVTable itemTable = {&CBusTray::OnItemCall, &CBusTray::OnItemProperty, nullptr, {}};
        static const GDBusInterfaceVTable menuTable = {&CBusTray::OnMenuCall, &CBusTray::OnMenuProperty, nullptr, {}};
        m_itemId = g_dbus_connection_register_object(m_bus, kItemPath, item->interfaces[0], &itemTable, this, nullptr,
                                                     nullptr);
        m_menuId = g_dbus_connection_register_object(m_bus, kMenuPath, menu->interfaces[0], &menuTable, this, nullptr,
                                                     nullptr);
        // The registrations hold their own references to the interface descriptions, so the parsed
        // trees can go.
        g_dbus_node_info_unref(item);
        g_dbus_node_info_unref(menu);
        // The protocol's form is process id and instance number: process 4242 asks for
        // org.kde.StatusNotifierItem-4242-1. The instance is always 1, since one icon per process
        // goes on the bus.
        m_busName = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
        GVariant* reply = g_dbus_connection_call_sync(
            m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", m_busName.c_str(), 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, kBusCallMilliseconds, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
        // A registration id of 0 means that the object could not be put at its path.
        if (!m_itemId || !m_menuId || !reply) {
            Unexport();
            return false;
        }
        // Set only once everything is in place: m_iconShown lets the bus thread announce layouts,
        // m_menuLive lets Track publish a menu.
        m_iconShown = true;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_menuLive = true;
        }
        return true;
    }

    // Also cleans up after an Export that stopped halfway, so each part is undone only where it
    // exists. The bus thread calls it with m_bus set and m_lock free.
    void Unexport() {
        if (m_itemId) g_dbus_connection_unregister_object(m_bus, m_itemId);
        if (m_menuId) g_dbus_connection_unregister_object(m_bus, m_menuId);
        m_itemId = m_menuId = 0;
        if (!m_busName.empty()) {
            // Queued without a callback, so nobody waits for the reply. Disconnect flushes it
            // before closing.
            g_dbus_connection_call(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "ReleaseName", g_variant_new("(s)", m_busName.c_str()), nullptr,
                                   G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
            m_busName.clear();
        }
        // A host that still waits for the menu gets its answer now; the call's timeout later finds
        // no entry and does nothing.
        for (const WaitingShow& waiting : m_aboutToShow) AnswerAboutToShow(waiting, false);
        m_aboutToShow.clear();
        m_iconShown = false;
        m_registered = false;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_menuLive = false;
        }
        // Wakes a Track in progress, which sees m_menuLive down and returns with 0.
        m_changed.notify_all();
    }

    // Needs m_busName, so Export has to come first. The reply is not awaited: m_registered means
    // that the watcher was asked, not that it agreed.
    void Register() {
        g_dbus_connection_call(m_bus, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                               "RegisterStatusNotifierItem", g_variant_new("(s)", m_busName.c_str()), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        m_registered = true;
    }

    void Emit(const char* signal, GVariant* parameters = nullptr) {
        g_dbus_connection_emit_signal(m_bus, nullptr, kItemPath, "org.kde.StatusNotifierItem", signal, parameters,
                                      nullptr);
    }

    void Notify(const NOTIFYICONDATAA& balloon) {
        const std::string appName = ToUtf8(m_icon.szTip, sizeof m_icon.szTip);
        const std::string title = ToUtf8(balloon.szInfoTitle, sizeof balloon.szInfoTitle);
        const std::string text = ToUtf8(balloon.szInfo, sizeof balloon.szInfo);
        // The format ^as reads strings up to a null pointer, so this is an empty list: the
        // notification has no buttons.
        const gchar* noActions[] = {nullptr};
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        // A uTimeout of 0 becomes -1, which leaves the duration to the notification service; a 0
        // sent there would mean that the balloon never expires. A value such as 5000 passes
        // unchanged.
        const gint32 timeout = balloon.uTimeout ? gint32(balloon.uTimeout) : -1;
        // The 0 after the name asks for a new notification, not the replacement of an earlier one.
        // g_variant_new ends the hints builder and takes over its contents.
        g_dbus_connection_call(m_bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", "Notify",
                               g_variant_new("(susss^asa{sv}i)", appName.c_str(), 0u, "", title.c_str(), text.c_str(),
                                             noActions, &hints, timeout),
                               nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }

    void PostToIcon(UINT mouseMessage) {
        // wParam carries the icon's id and lParam the mouse message. It is posted, so the bus
        // thread never waits for the program to handle a click.
        PostMessageA(m_icon.hWnd, m_icon.uCallbackMessage, WPARAM(m_icon.uID), LPARAM(mouseMessage));
    }

    static void OnItemCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
        auto* tray = static_cast<CBusTray*>(self);
        // Only the button-up message is posted, and the host's x and y are not passed on. Scroll
        // matches no branch and is merely answered below, since a call left open would keep the
        // host waiting for its timeout.
        if (!strcmp(method, "ContextMenu")) tray->PostToIcon(WM_RBUTTONUP);
        else if (!strcmp(method, "Activate")) tray->PostToIcon(WM_LBUTTONUP);
        else if (!strcmp(method, "SecondaryActivate")) tray->PostToIcon(WM_MBUTTONUP);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* OnItemProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                    GError** error, gpointer self) {
        auto* tray = static_cast<CBusTray*>(self);
        // Properties are worked out from m_icon at each question, so a change to the icon needs no
        // more than its signal.
        const std::string title = ToUtf8(tray->m_icon.szTip, sizeof tray->m_icon.szTip);
        if (!strcmp(name, "Category")) return g_variant_new_string("ApplicationStatus");
        if (!strcmp(name, "Id")) return g_variant_new_string(program_invocation_short_name);
        if (!strcmp(name, "Title")) return g_variant_new_string(title.c_str());
        if (!strcmp(name, "Status")) return g_variant_new_string("Active");
        if (!strcmp(name, "WindowId")) return g_variant_new_int32(0);
        if (!strcmp(name, "IconName")) return g_variant_new_string("");
        // The pixels are read afresh from the handle published last; an icon that cannot be read
        // gives an empty array.
        if (!strcmp(name, "IconPixmap")) return PixmapArray(ReadIcon(tray->m_icon.hIcon));
        if (!strcmp(name, "ToolTip"))
            return g_variant_new("(s@a(iiay)ss)", "", PixmapArray(Pixmap()), title.c_str(), "");
        if (!strcmp(name, "ItemIsMenu")) return g_variant_new_boolean(FALSE);
        if (!strcmp(name, "Menu")) return g_variant_new_object_path(kMenuPath);
        // GDBus expects an error to be set whenever null is returned, and passes it on to the
        // caller.
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
        return nullptr;
    }

    static GVariant* OnMenuProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                    GError** error, gpointer) {
        if (!strcmp(name, "Version")) return g_variant_new_uint32(3);
        if (!strcmp(name, "TextDirection")) return g_variant_new_string("ltr");
        if (!strcmp(name, "Status")) return g_variant_new_string("normal");
        if (!strcmp(name, "IconThemePath")) return g_variant_new_strv(nullptr, 0);
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
        return nullptr;
    }

    // Item i of the menu is dbusmenu id i + 1; 0 is the root.
    static GVariant* ItemProperties(const MenuEntry& entry) {
        // The id sent is a position and not the program's command id, which need not be unique.
        // OnEvent goes back from the position to the entry and reads its command id there.
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
        if (entry.separator) {
            g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
        } else {
            g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(MenuLabel(entry.text).c_str()));
            g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(!entry.grayed));
            // Only a checkable entry names a toggle type; a host draws no check box for an item
            // without one.
            if (entry.checkable) {
                g_variant_builder_add(&props, "{sv}", "toggle-type", g_variant_new_string("checkmark"));
                g_variant_builder_add(&props, "{sv}", "toggle-state", g_variant_new_int32(entry.checked ? 1 : 0));
            }
        }
        return g_variant_builder_end(&props);
    }

    // Under m_lock: the tracked menu while one waits for its answer, else the standing one.
    const std::vector<MenuEntry>& Shown() const { return (m_answered && m_hasStanding) ? m_standing : m_entries; }

    // Answers any GetLayout with the whole menu: the parent, depth and property names asked for
    // are not looked at, as the menu has a single level. Revision and entries are read under one
    // lock, so they belong together.
    GVariant* Layout() {
        std::lock_guard<std::mutex> g(m_lock);
        const std::vector<MenuEntry>& shown = Shown();
        GVariantBuilder children;
        g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
        for (size_t i = 0; i < shown.size(); ++i) {
            // Each child has the same shape as the root: id, properties and its own list of
            // children, which is empty here. The @ marks a value handed in ready-made.
            GVariant* child = g_variant_new("(i@a{sv}@av)", gint32(i + 1), ItemProperties(shown[i]),
                                            g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
            g_variant_builder_add(&children, "v", child);
        }
        GVariantBuilder root;
        g_variant_builder_init(&root, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&root, "{sv}", "children-display", g_variant_new_string("submenu"));
        // Passing the builders by address ends them and moves their contents into the result; they
        // need no clearing.
        return g_variant_new("(u(ia{sv}av))", m_revision, 0, &root, &children);
    }

    GVariant* GroupProperties(GVariant* ids) {
        std::lock_guard<std::mutex> g(m_lock);
        GVariantBuilder out;
        g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
        GVariantIter iter;
        g_variant_iter_init(&iter, ids);
        gint32 id = 0;
        const std::vector<MenuEntry>& shown = Shown();
        // For a menu of 3 entries, ids 1 to 3 are answered from indices 0 to 2. The root's 0,
        // negative ids and ids from 4 up are left out without an error.
        while (g_variant_iter_next(&iter, "i", &id))
            if (id >= 1 && size_t(id) <= shown.size())
                g_variant_builder_add(&out, "(i@a{sv})", id, ItemProperties(shown[size_t(id) - 1]));
        return g_variant_new("(a(ia{sv}))", &out);
    }

    // False for an id the shown menu does not have (0 is its root).
    bool OnEvent(gint32 id, const gchar* event) {
        {
            std::lock_guard<std::mutex> g(m_lock);
            // Measured on the list Shown picks, and the m_answered test below leads to that same
            // list, so id - 1 is a valid index there for any id from 1 up.
            if (id < 0 || size_t(id) > Shown().size()) return false;
            if (m_answered) {
                // The standing menu's click goes straight to its window.
                if (!m_hasStanding || strcmp(event, "clicked") || id < 1) return true;
                const MenuEntry& entry = m_standing[size_t(id) - 1];
                if (!entry.separator && !entry.grayed)
                    PostMessageA(m_standingWindow, WM_COMMAND, WPARAM(entry.id), 0);
                return true;
            }
            if (!strcmp(event, "clicked") && id >= 1) {
                const MenuEntry& entry = m_entries[size_t(id) - 1];
                // A click on a separator or a greyed entry is no answer, so Track goes on waiting.
                if (entry.separator || entry.grayed) return true;
                m_answer = entry.id;
                m_answered = true;
            } else if (!strcmp(event, "closed") && id == 0) {
                // m_answer still holds the 0 that Track put there, so the menu counts as
                // dismissed.
                m_answered = true;
            } else {
                return true;
            }
        }
        // Reached only when the tracked menu got its answer, and after the lock is released, so
        // that Track can take it on waking.
        m_changed.notify_all();
        return true;
    }

    // A host's events in one call, in order: the ids the menu does not have come back; an error
    // when it has none of them.
    void OnEventGroup(GVariant* parameters, GDBusMethodInvocation* invocation) {
        GVariantIter* events = nullptr;
        g_variant_get(parameters, "(a(isvu))", &events);
        std::vector<gint32> unknown;
        size_t count = 0;
        gint32 id = 0;
        const gchar* event = nullptr;
        // The event text is borrowed from the message and not freed here; the two null pointers
        // skip the data and the timestamp.
        while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
            ++count;
            if (!OnEvent(id, event)) unknown.push_back(id);
        }
        g_variant_iter_free(events);
        // The count test keeps an empty group from being an error. With a menu of 3 entries,
        // events for 2 and 9 return the list with 9, while events for 8 and 9 return the error.
        if (count > 0 && unknown.size() == count) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                  "the menu has none of these items");
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", IdArray(unknown)));
    }

    static GVariant* IdArray(const std::vector<gint32>& ids) {
        // Copies the ids, so the vector may go. An empty vector gives an empty array of the right
        // type.
        return g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, ids.data(), ids.size(), sizeof(gint32));
    }

    // The answer to AboutToShow (whether the layout changed) or AboutToShowGroup (the root among
    // the ids to update when it changed, and the ids the menu does not have).
    static void AnswerAboutToShow(const WaitingShow& waiting, bool updated) {
        if (!waiting.group) {
            g_dbus_method_invocation_return_value(waiting.invocation, g_variant_new("(b)", gboolean(updated)));
            return;
        }
        // All entries hang directly below the root, so 0 is the only id whose children can have
        // changed.
        const std::vector<gint32> root = updated ? std::vector<gint32>{0} : std::vector<gint32>{};
        g_dbus_method_invocation_return_value(waiting.invocation,
                                              g_variant_new("(@ai@ai)", IdArray(root), IdArray(waiting.idErrors)));
    }

    // The host asks before it shows the menu: the program builds it when it hears the
    // right-click, so the answer waits (bounded) for the program's TrackPopupMenu.
    void OnAboutToShow(const std::vector<gint32>& ids, bool group, GDBusMethodInvocation* invocation) {
        bool standing;
        // Filled under the lock below with the ids that the menu shown at this moment does not
        // have.
        WaitingShow waiting{invocation, group, {}};
        bool root = false;
        {
            std::lock_guard<std::mutex> g(m_lock);
            standing = m_hasStanding;
            for (gint32 id : ids)
                if (id == 0) root = true;
                else if (id < 0 || size_t(id) > Shown().size()) waiting.idErrors.push_back(id);
        }
        // A standing menu is current already: the host shows it without asking the program.
        if (!root || standing) {
            // A call that does not name the root ends here as well: the entries have no submenus
            // to prepare.
            AnswerAboutToShow(waiting, false);
            return;
        }
        // Left open until one of three things happens: Track publishes a menu and AnnounceLayout
        // answers true, the timeout below answers false after 2000 ms, or Unexport answers false
        // because the icon goes.
        m_aboutToShow.push_back(std::move(waiting));
        PostToIcon(WM_RBUTTONUP);
        struct Timeout {
            CBusTray* tray;
            GDBusMethodInvocation* invocation;
        };
        // Built by hand so that it can be attached to the tray's own context. g_timeout_add would
        // use the default main context, and the callback would not run on the bus thread.
        GSource* source = g_timeout_source_new(kAboutToShowWaitMs);
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                auto* t = static_cast<Timeout*>(data);
                auto& waiting = t->tray->m_aboutToShow;
                // The call may have been answered and removed long before the time is up. The
                // stored pointer is therefore only compared with those in the list, and nothing
                // happens when it is not found.
                for (auto it = waiting.begin(); it != waiting.end(); ++it)
                    if (it->invocation == t->invocation) {
                        // Moved out first, because the erase destroys the element that the answer
                        // is made from.
                        const WaitingShow late = std::move(*it);
                        waiting.erase(it);
                        AnswerAboutToShow(late, false);
                        break;
                    }
                return G_SOURCE_REMOVE;
            },
            new Timeout{this, invocation}, [](gpointer data) { delete static_cast<Timeout*>(data); });
        g_source_attach(source, m_context);
        // The context keeps its own reference. The Timeout is freed by the destroy function,
        // whether the source has fired or goes with the context.
        g_source_unref(source);
    }

    void AnnounceLayout() {
        // The icon may have been withdrawn between queuing and running. Unexport has then answered
        // the waiting calls already, so there is nothing left to do.
        if (!m_bus || !m_iconShown) return;
        unsigned revision;
        {
            std::lock_guard<std::mutex> g(m_lock);
            revision = m_revision;
        }
        g_dbus_connection_emit_signal(m_bus, nullptr, kMenuPath, "com.canonical.dbusmenu", "LayoutUpdated",
                                      g_variant_new("(ui)", revision, 0), nullptr);
        // The signal is sent first: messages on one connection keep their order, so a host has the
        // new revision before it is told that the layout changed.
        for (const WaitingShow& waiting : m_aboutToShow) AnswerAboutToShow(waiting, true);
        m_aboutToShow.clear();
    }

    static void OnMenuCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto* tray = static_cast<CBusTray*>(self);
        if (!strcmp(method, "GetLayout")) {
            g_dbus_method_invocation_return_value(invocation, tray->Layout());
        } else if (!strcmp(method, "GetGroupProperties")) {
            // The child is a reference of its own and has to be released; the parameters
            // themselves belong to the invocation.
            GVariant* ids = g_variant_get_child_value(parameters, 0);
            g_dbus_method_invocation_return_value(invocation, tray->GroupProperties(ids));
            g_variant_unref(ids);
        } else if (!strcmp(method, "Event")) {
            gint32 id = 0;
            const gchar* event = nullptr;
            g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
            // The reply to Event has no arguments, so an unknown id is not reported, unlike in
            // EventGroup.
            tray->OnEvent(id, event);
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else if (!strcmp(method, "EventGroup")) {
            tray->OnEventGroup(parameters, invocation);
        } else if (!strcmp(method, "AboutToShow")) {
            gint32 id = 0;
            g_variant_get(parameters, "(i)", &id);
            // A single id takes the same path as a group; the false only selects the form of the
            // answer.
            tray->OnAboutToShow({id}, false, invocation);
        } else if (!strcmp(method, "AboutToShowGroup")) {
            GVariant* idArray = g_variant_get_child_value(parameters, 0);
            gsize count = 0;
            // Points into idArray, so it is copied to a vector before the unref. It may be null
            // when the array is empty.
            const auto* ids = static_cast<const gint32*>(g_variant_get_fixed_array(idArray, &count, sizeof(gint32)));
            tray->OnAboutToShow(ids ? std::vector<gint32>(ids, ids + count) : std::vector<gint32>(), true, invocation);
            g_variant_unref(idArray);
        } else {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "%s",
                                                  method);
        }
    }

    std::string m_address;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    GCancellable* m_cancel = nullptr;
    std::thread m_thread;
    // The connection was made or refused within the bound (done), or the caller stopped waiting.
    enum class Attempt { kPending, kDone, kGivenUp, kNone };
    std::atomic<Attempt> m_attempt{Attempt::kPending};
    // Lets any thread ask without touching m_bus, which belongs to the bus thread. It tells how
    // the attempt ended and stays true if the bus is lost later.
    bool Connected() const { return m_attempt == Attempt::kDone; }

    // Bus thread only.
    GDBusConnection* m_bus = nullptr;
    guint m_watchId = 0, m_itemId = 0, m_menuId = 0;
    // The watcher's owner is empty while no watcher runs, and the bus name is empty while no name
    // is held; both are tested as flags.
    std::string m_watcherOwner, m_busName;
    bool m_iconShown = false, m_registered = false;
    NOTIFYICONDATAA m_icon = {};
    // An icon refused while no watcher was there: shown when one comes.
    bool m_hasWaiting = false;
    NOTIFYICONDATAA m_waiting = {};
    // The hosts' AboutToShow calls that wait for the program's menu.
    std::vector<WaitingShow> m_aboutToShow;

    // The menu, shared with the thread in TrackPopupMenu.
    std::mutex m_lock;
    std::condition_variable m_changed;
    // m_answered is true whenever no tracked menu waits. It starts true so that a standing menu
    // set before the first Track is the one shown.
    bool m_menuLive = false, m_closing = false, m_answered = true;
    std::vector<MenuEntry> m_entries, m_standing;
    bool m_hasStanding = false;
    HWND m_standingWindow = nullptr;
    UINT m_standingId = 0;
    // The revision rises with each change of the menu hosts see, so that they can tell layouts
    // apart. The generation rises only with each Track and tells an older call that it has been
    // overtaken.
    unsigned m_revision = 1, m_generation = 0;
    UINT m_answer = 0;
};

struct TrayConnection {
    std::mutex lock;
    std::shared_ptr<CBusTray> tray;
};

TrayConnection& Connection() {
    // Never deleted, so no tray is torn down, and no thread joined, while the process runs its
    // static destructors.
    static TrayConnection* connection = new TrayConnection;
    return *connection;
}

// The tray of the bus named now; null without one.
std::shared_ptr<CBusTray> BusTray() {
    const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
    TrayConnection& c = Connection();
    std::lock_guard<std::mutex> g(c.lock);
    // With the variable unset or empty, a tray made earlier stays in use; without one the result
    // is null.
    if (!address || !*address) return c.tray;
    // The address counts only when there is no tray yet. The lock is held while the constructor
    // waits, so a second thread gets this tray and does not open another. One that found no bus is
    // kept too, so the wait is not repeated at each call.
    if (!c.tray) c.tray = std::make_shared<CBusTray>(address);
    return c.tray;
}

}  // namespace

BusAnswer PublishTrayIcon(const NOTIFYICONDATAA& icon, bool add) {
    // The local reference keeps the tray alive through the call, even if ResetBusTray takes it out
    // meanwhile. The functions below rely on the same.
    auto tray = BusTray();
    return tray ? tray->Publish(icon, add) : BusAnswer::kNoBus;
}

void WithdrawTrayIcon(HWND hwnd, UINT id) {
    if (auto tray = BusTray()) tray->Withdraw(hwnd, id);
}

bool TrayIconOnBus(HWND hwnd, UINT id) {
    auto tray = BusTray();
    return tray && tray->Shows(hwnd, id);
}

void SetStandingMenuOnBus(HWND hwnd, UINT id, const std::vector<MenuEntry>& entries) {
    if (auto tray = BusTray()) tray->SetStanding(hwnd, id, entries);
}

bool TrackMenuOnBus(const std::vector<MenuEntry>& entries, UINT* chosen) {
    auto tray = BusTray();
    // Blocks as long as Track does. The connection's lock is free by then, so other threads can
    // still change or remove the icon while the menu is up.
    return tray && tray->Track(entries, chosen);
}

}  // namespace platform::shell

namespace platform::testing {

void ResetBusTray() {
    std::shared_ptr<platform::shell::CBusTray> old;
    {
        auto& c = platform::shell::Connection();
        std::lock_guard<std::mutex> g(c.lock);
        // Only the exchange happens under the lock. The next call to BusTray finds no tray and
        // makes a new one from the address set then.
        old.swap(c.tray);
    }
    // A Track that still waits holds a reference of its own. Closing ends its wait, so the last
    // reference goes soon and not only after the two minutes a menu may stay up.
    if (old) old->Close();
}

}  // namespace platform::testing
