// The editor opened by a VST 2 host inside a host window, on a real X display: shown and
// closed twice in a row without a crash, and nothing of it left in the host's window.
//
// The test brings its own display: an existing $DISPLAY when it answers, otherwise a
// private Xvfb server that it starts and stops. Without either it is skipped.

#include "tests/host/VstTestHost.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace pt::test
{
namespace
{

std::string builtPluginPath() { return PT_PLUGIN_PATH; }

// No window manager runs on Xvfb: a request about a window that went away must not end the
// test process through Xlib's default handler.
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }

class XDisplayForTest
{
public:
    XDisplayForTest()
    {
        XSetErrorHandler (ignoreXErrors);
        if (const char* given = std::getenv ("DISPLAY"); given != nullptr && *given != 0)
            if ((display = XOpenDisplay (given)) != nullptr)
                return;
        startXvfb();
    }

    ~XDisplayForTest()
    {
        if (display != nullptr)
            XCloseDisplay (display);
        if (server > 0)
        {
            kill (server, SIGTERM);
            waitpid (server, nullptr, 0);
        }
    }

    Display* get() const noexcept { return display; }
    std::string why;

private:
    void startXvfb()
    {
        const std::string xvfb = "/usr/bin/Xvfb";
        if (access (xvfb.c_str(), X_OK) != 0)
        {
            why = "no X display and no Xvfb";
            return;
        }
        int n = 120 + int (getpid() % 200);
        while (std::filesystem::exists ("/tmp/.X" + std::to_string (n) + "-lock"))
            ++n;
        const std::string name = ":" + std::to_string (n);
        server = fork();
        if (server == 0)
        {
            execl (xvfb.c_str(), "Xvfb", name.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", (char*) nullptr);
            _exit (127);
        }
        for (int i = 0; i < 100 && display == nullptr; ++i)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            display = XOpenDisplay (name.c_str());
        }
        if (display == nullptr)
            why = "Xvfb did not start";
        else
            setenv ("DISPLAY", name.c_str(), 1);   // the plug-in opens its own connection
    }

    Display* display = nullptr;
    pid_t server = -1;
};

unsigned int childWindowCount (Display* display, Window window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    XSync (display, False);
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return 0;
    if (children != nullptr)
        XFree (children);
    return count;
}

void idleFor (VstTestHost& host, int ms)
{
    for (int t = 0; t < ms; t += 20)
    {
        host.dispatch (Vst2::effEditIdle);
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

/** Idles the editor until `done` holds or `ms` pass: the X server applies a window's
    destruction when it gets to it, later still on a loaded machine or under a sanitizer. */
template <typename Done>
void idleUntil (VstTestHost& host, int ms, Done done)
{
    for (int t = 0; t < ms && ! done(); t += 20)
    {
        host.dispatch (Vst2::effEditIdle);
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

TEST (EditorInHost, OpensInTheHostWindowAndClosesTwiceInARow)
{
    XDisplayForTest x;
    if (x.get() == nullptr)
        GTEST_SKIP() << x.why;

    TempFolder data { "platterama-editor" };
    setenv ("PLATTERAMA_DATA_DIR", data.path().c_str(), 1);

    Display* display = x.get();
    const Window hostWindow = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 800, 600, 0, 0, 0);
    XMapWindow (display, hostWindow);
    XSync (display, False);

    {
        VstTestHost host (builtPluginPath());
        host.start();

        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE (round);
            Vst2::ERect* rect = nullptr;
            host.dispatch (Vst2::effEditGetRect, 0, 0, &rect);
            ASSERT_NE (rect, nullptr);
            EXPECT_EQ (rect->right - rect->left, 740);   // the deck with one utility panel a side
            EXPECT_EQ (rect->bottom - rect->top, 780);   // the deck above the library browser

            host.dispatch (Vst2::effEditOpen, 0, 0, reinterpret_cast<void*> (hostWindow));
            idleFor (host, 400);
            EXPECT_GE (childWindowCount (display, hostWindow), 1u) << "the editor shows inside the host window";

            host.dispatch (Vst2::effEditClose);
            idleUntil (host, 3000, [&] { return childWindowCount (display, hostWindow) == 0; });
            EXPECT_EQ (childWindowCount (display, hostWindow), 0u) << "nothing of the editor is left behind";
        }
        host.close();
    }

    XDestroyWindow (display, hostWindow);
    XSync (display, False);
    unsetenv ("PLATTERAMA_DATA_DIR");
}

/** Rewrites the slot counts of a settings file the plug-in wrote (byte offsets of the
    record, after the four-byte version). */
void setSlotCounts (const std::filesystem::path& settings, int left, int right)
{
    FILE* f = std::fopen (settings.c_str(), "r+b");
    ASSERT_NE (f, nullptr) << settings;
    for (const auto& [offset, count] : { std::pair { 4 + 11341, left }, std::pair { 4 + 11342, right } })
    {
        std::fseek (f, offset, SEEK_SET);
        std::fputc (count, f);
    }
    std::fclose (f);
}

TEST (EditorInHost, OpensWithFourPanelsASideAndClosesWithoutLeftovers)
{
    XDisplayForTest x;
    if (x.get() == nullptr)
        GTEST_SKIP() << x.why;

    TempFolder data { "platterama-editor-panels" };
    setenv ("PLATTERAMA_DATA_DIR", data.path().c_str(), 1);
    {
        VstTestHost first (builtPluginPath());   // writes its settings file when it closes
        first.start();
        first.close();
    }
    const std::filesystem::path root (data.path());
    setSlotCounts (root / "setup" / "platterama_mini.set", 4, 4);
    {
        std::ofstream kinds (root / "setup" / "editor_panels.xml");
        kinds << "<editorPanels version=\"2000\">";
        const char* chosen[] = { "Cue", "Loop", "ZezezEvav", "Key", "FX 1", "Gatewarp 1", "EQ", "Tempo" };
        for (int i = 0; i < 8; ++i)
            kinds << "<slot index=\"" << i << "\" kind=\"" << chosen[i] << "\"/>";
        kinds << "</editorPanels>";
    }

    Display* display = x.get();
    const Window hostWindow = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1400, 700, 0, 0, 0);
    XMapWindow (display, hostWindow);
    XSync (display, False);
    {
        VstTestHost host (builtPluginPath());
        host.start();
        Vst2::ERect* rect = nullptr;
        host.dispatch (Vst2::effEditGetRect, 0, 0, &rect);
        ASSERT_NE (rect, nullptr);
        EXPECT_GT (rect->right - rect->left, 1000) << "eight panels widen the editor beyond its first size";

        host.dispatch (Vst2::effEditOpen, 0, 0, reinterpret_cast<void*> (hostWindow));
        idleFor (host, 600);
        EXPECT_GE (childWindowCount (display, hostWindow), 1u);
        host.dispatch (Vst2::effEditClose);
        idleUntil (host, 3000, [&] { return childWindowCount (display, hostWindow) == 0; });
        EXPECT_EQ (childWindowCount (display, hostWindow), 0u);
        host.close();
    }
    XDestroyWindow (display, hostWindow);
    XSync (display, False);
    unsetenv ("PLATTERAMA_DATA_DIR");
}

} // namespace
} // namespace pt::test
