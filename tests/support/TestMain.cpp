#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

// Every test executable starts JUCE (message manager, leak detectors) once.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    // JUCE sets an X error handler of its own only in a standalone application. On an
    // X server without a window manager it asks for window properties whose atoms do
    // not exist yet; Xlib's default handler would end a test that opens a menu or a
    // window where the program itself carries on.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    return RUN_ALL_TESTS();
}
