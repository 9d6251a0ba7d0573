/*
 * Holds two run-time workarounds. The constructor loads libX11 with dlopen, opens the default
 * display and interns a fixed set of window-manager atoms, keeping both open until the destructor
 * closes them. keepGlDriversLoaded walks the loaded modules and pins every one whose path looks
 * like a DRI driver.
 */
#include "tools/common/HeadlessDisplay.h"

#include <cstring>
#include <dlfcn.h>
#include <initializer_list>
#include <link.h>

namespace kavo::dev
{

WindowManagerAtoms::WindowManagerAtoms()
{
    library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return;
    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (library, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom> (dlsym (library, "XInternAtom"));
    closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (library, "XCloseDisplay"));
    // If a symbol is missing, the library stays open with no display, so connected() reports
    // false; the destructor still closes the library.
    if (openDisplay == nullptr || internAtom == nullptr || closeDisplay == nullptr)
        return;

    // A null name makes Xlib use $DISPLAY.
    display = openDisplay (nullptr);
    if (display == nullptr)
        return;
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        internAtom (display, name, 0);  // only_if_exists = False: create it
}

WindowManagerAtoms::~WindowManagerAtoms()
{
    if (display != nullptr)
        closeDisplay (display);
    if (library != nullptr)
        dlclose (library);
}

void keepGlDriversLoaded()
{
    dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void*)
    {
        const char* name = info->dlpi_name;
        if (name == nullptr)
            return 0;
        // Drivers live in a dri/ folder and are named *_dri.so.
        const size_t length = std::strlen (name);
        const bool driverName = length >= 7 && std::strcmp (name + length - 7, "_dri.so") == 0;
        if (driverName || std::strstr (name, "/dri/") != nullptr)
            dlopen (name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        // Returning 0 keeps the walk going over every module.
        return 0;
    }, nullptr);
}

} // namespace kavo::dev
