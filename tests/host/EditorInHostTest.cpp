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
            EXPECT_EQ (rect->right - rect->left, 512);
            EXPECT_EQ (rect->bottom - rect->top, 496);

            host.dispatch (Vst2::effEditOpen, 0, 0, reinterpret_cast<void*> (hostWindow));
            idleFor (host, 400);
            EXPECT_GE (childWindowCount (display, hostWindow), 1u) << "the editor shows inside the host window";

            host.dispatch (Vst2::effEditClose);
            idleFor (host, 200);
            EXPECT_EQ (childWindowCount (display, hostWindow), 0u) << "nothing of the editor is left behind";
        }
        host.close();
    }

    XDestroyWindow (display, hostWindow);
    XSync (display, False);
    unsetenv ("PLATTERAMA_DATA_DIR");
}

} // namespace
} // namespace pt::test
