#pragma once

// Work-arounds for running windows and OpenGL on a bare X server (Xvfb without a
// window manager) with Mesa's software renderer.
namespace kavo::dev
{

// A fresh X server without a window manager lacks the WM_* atoms that JUCE looks
// up without creating them, and its window code then fails on them. They are
// created here, on a connection kept open for this object's life so that the
// server keeps them. Xlib is loaded at run time; create this before JUCE's GUI.
class WindowManagerAtoms
{
public:
    WindowManagerAtoms();
    ~WindowManagerAtoms();

    WindowManagerAtoms (const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator= (const WindowManagerAtoms&) = delete;

    // False when Xlib or the display ($DISPLAY) could not be opened.
    bool connected() const noexcept { return display != nullptr; }

private:
    using CloseDisplay = int (*) (void*);
    void* library = nullptr;
    void* display = nullptr;
    CloseDisplay closeDisplay = nullptr;
};

// Mesa unloads its DRI driver when the last context goes or at exit, before a
// leak checker runs; what the driver keeps for the process then shows in leak
// reports as an unknown module that no suppression can name. Marking the loaded
// drivers as never unloaded keeps them nameable. Call it once a context exists.
void keepGlDriversLoaded();

} // namespace kavo::dev
