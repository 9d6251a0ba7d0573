#pragma once

namespace kavo::test
{

// Makes X errors non-fatal in this process, as JUCE does in a standalone program.
// A test process is no JUCE application, so Xlib's default handler would end it on
// the first error, and Xvfb without a window manager lacks atoms that JUCE names
// when it puts a window of its own (a call-out box) on the desktop.
void tolerateXErrors();

} // namespace kavo::test
