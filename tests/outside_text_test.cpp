// Text from outside the program (environment variables, files read as text) is taken
// only when it is valid UTF-8. Where JUCE itself makes strings of outside bytes (names
// in a folder it lists, HOME), its patched String turns any bytes into well-formed
// UTF-8 (app/patches/juce_string_ill_formed_utf8.patch).

#include "app/AuditionDriver.h"
#include "platform/OutsideText.h"
#include "support/IllFormedUtf8.h"
#include "support/ScopedEnvironment.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using kavo::test::ScopedEnvironment;

struct Utf8Case
{
    const char* name;
    std::string bytes;
    bool valid;
};

const Utf8Case utf8Cases[] = {
    { "empty", "", true },
    { "ASCII", "1,2,100", true },
    { "two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true },
    { "last before the surrogates, U+D7FF", "\xed\x9f\xbf", true },
    { "highest code point, U+10FFFF", "\xf4\x8f\xbf\xbf", true },
    { "overlong pairs", kavo::test::overlongPairs, false },
    { "overlong three bytes", "\xe0\x80\xaf", false },
    { "lone lead byte at the end", "1,2,\xd1", false },
    { "sequence cut short at the end", "\xf0\x9f\x98", false },
    { "surrogate", "\xed\xa0\x80", false },
    { "above U+10FFFF", "\xf4\x90\x80\x80", false },
    { "lead byte that begins nothing", "\xf5\x80\x80\x80", false },
    { "stray continuation byte", "a\x80z", false },
    { "lead without its continuation", "\xc3(", false },
};

// Whether a string JUCE made holds well-formed UTF-8 of the size JUCE counts for it,
// and, for valid input, exactly the input's bytes. Ill-formed bytes are replaced by
// U+FFFD.
void expectWellFormed (const juce::String& text, const Utf8Case& c, const std::string& expectedWhenValid)
{
    const char* raw = text.toRawUTF8();
    const size_t size = std::strlen (raw);
    EXPECT_TRUE (kavo::isValidUtf8 (raw, size)) << juce::String::toHexString (raw, (int) size);
    EXPECT_EQ (size, text.getNumBytesAsUTF8());
    if (c.valid)
        EXPECT_EQ (std::string (raw, size), expectedWhenValid);
    else
        EXPECT_TRUE (text.containsChar (0xfffd)) << juce::String::toHexString (raw, (int) size);
}
} // namespace

TEST (OutsideText, OnlyValidUtf8IsTaken)
{
    for (const auto& c : utf8Cases)
    {
        SCOPED_TRACE (c.name);
        // A buffer of exactly the text's size, so any read past it shows.
        const std::vector<char> bytes (c.bytes.begin(), c.bytes.end());
        EXPECT_EQ (kavo::isValidUtf8 (bytes.data(), bytes.size()), c.valid);

        const auto text = kavo::outsideText (bytes.data(), bytes.size());
        ASSERT_EQ (text.has_value(), c.valid);
        if (text)
        {
            EXPECT_EQ (*text, juce::String (juce::CharPointer_UTF8 (c.bytes.c_str())));
        }
    }

    // A byte-order mark is read past, as JUCE's own reading of text files does.
    const std::vector<char> marked { '\xef', '\xbb', '\xbf', '4', '2' };
    EXPECT_EQ (kavo::outsideText (marked.data(), marked.size()), juce::String ("42"));
    EXPECT_EQ (kavo::outsideText (marked.data(), 3), juce::String());
}

TEST (OutsideText, EnvironmentVariablesThatAreNotValidUtf8CountAsUnset)
{
    ScopedEnvironment environment;
    environment.set ("KAVO_OUTSIDE_TEXT", nullptr);
    EXPECT_FALSE (kavo::environmentText ("KAVO_OUTSIDE_TEXT").has_value());

    for (const auto& c : utf8Cases)
    {
        SCOPED_TRACE (c.name);
        environment.set ("KAVO_OUTSIDE_TEXT", c.bytes.c_str());
        const auto text = kavo::environmentText ("KAVO_OUTSIDE_TEXT");
        ASSERT_EQ (text.has_value(), c.valid);
        if (text)
        {
            EXPECT_EQ (*text, juce::String (juce::CharPointer_UTF8 (c.bytes.c_str())));
        }
    }
}

TEST (OutsideText, AuditionDriverIgnoresAnInvalidAuditionPath)
{
    struct Silence : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                               const juce::AudioIODeviceCallbackContext&) override {}
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
    } callback;
    juce::AudioDeviceManager devices;
    ScopedEnvironment environment;
    environment.set ("KAVO_AUDITION", "a.wav");
    EXPECT_NE (AuditionDriver::createForAudition (devices, callback), nullptr);
    environment.set ("KAVO_AUDITION", "a.wav\xd1");
    EXPECT_EQ (AuditionDriver::createForAudition (devices, callback), nullptr);
}

TEST (JuceString, AnyBytesBecomeWellFormedUtf8AndValidUtf8StaysByteForByte)
{
    for (const auto& c : utf8Cases)
    {
        SCOPED_TRACE (c.name);
        // A buffer of exactly the bytes, without a terminator, so any read past it shows.
        const std::vector<char> bytes (c.bytes.begin(), c.bytes.end());
        expectWellFormed (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()), c, c.bytes);
        expectWellFormed (juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size())),
                          c, c.bytes);
        expectWellFormed (juce::String::fromUTF8 (c.bytes.c_str()), c, c.bytes);
        expectWellFormed (juce::String (juce::CharPointer_UTF8 (c.bytes.c_str())), c, c.bytes);
        // An empty range just past the buffer is not read.
        const juce::CharPointer_UTF8 pastTheEnd (bytes.data() + bytes.size());
        EXPECT_TRUE (juce::String (pastTheEnd, pastTheEnd).isEmpty());

        // HOME as JUCE reads it for the home folder and "~" paths (its font set-up does).
        if (c.bytes.empty())
            continue;
        const std::string home = "/home/" + c.bytes;
        ScopedEnvironment environment;
        environment.set ("HOME", home.c_str());
        expectWellFormed (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName(), c, home);
        expectWellFormed (juce::File ("~/.fonts").getFullPathName(), c, home + "/.fonts");
    }
}

TEST (JuceString, FolderListingsGiveWellFormedNames)
{
    // JUCE's own listing of a folder, as its font scan lists the font folders.
    kavo::test::TempFolder temp;
    for (const auto& c : utf8Cases)
    {
        if (c.bytes.empty())
            continue;
        SCOPED_TRACE (c.name);
        const std::string path = temp.folder.getFullPathName().toStdString() + "/" + c.bytes;
        std::FILE* file = std::fopen (path.c_str(), "w");
        ASSERT_NE (file, nullptr);
        std::fclose (file);

        const auto listed = temp.folder.findChildFiles (juce::File::findFiles, false);
        ASSERT_EQ (listed.size(), 1);
        expectWellFormed (listed[0].getFileName(), c, c.bytes);
        expectWellFormed (listed[0].getFullPathName(), c, path);
        std::remove (path.c_str());
    }
}
