#pragma once

// An IBStream over bytes in memory, as a host hands one to a plug-in's setState and
// getState; it can also read the way a broken host's stream does.

#include <juce_core/juce_core.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor")
#include <pluginterfaces/base/ibstream.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <cstdint>
#include <vector>

namespace kavo::test
{

class Vst3Stream : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    enum class Reads
    {
        truly,             // the bytes there are, up to those asked, and their count
        claimingMore,      // the same bytes, but a count far above the bytes asked
        claimingNegative,  // the same bytes, but a count of -1
        endlessly,         // all the bytes asked, zeros, without end
    };

    // A stream that is not sizeable answers no query for ISizeableStream, as a host's
    // stream of unknown length does.
    Vst3Stream (std::vector<uint8_t> bytes, bool sizeable, Reads reads);
    virtual ~Vst3Stream() = default;

    const std::vector<uint8_t>& bytes() const { return content; }
    // All the bytes that reads have handed out.
    int64_t bytesHandedOut() const { return handedOut; }

    // An endless stream ends after this many bytes, so that a reader that does not
    // stop makes a test fail instead of exhausting the machine's memory.
    static constexpr int64_t endlessStreamLimit = 256 * 1024 * 1024;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return (Steinberg::uint32) ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return (Steinberg::uint32) --references; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override;

    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override;
    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64 size) override;

private:
    std::vector<uint8_t> content;
    bool sizeable;
    Reads reads;
    Steinberg::int64 position = 0;
    int64_t handedOut = 0;
    int references = 1;  // the test's own
};

} // namespace kavo::test
