/*
 * Implements an in-memory IBStream and ISizeableStream whose reads follow one of four modes chosen
 * at construction, so tests can hand a plug-in state through honest, lying or endless reads. Reads
 * and writes share one position, which seek, tell and setStreamSize also move or report. handedOut
 * adds up the bytes that reads really delivered, so a test can check how far the plug-in read.
 * Writes grow the byte vector, so the same object also collects what a getState writes.
 */
#include "support/Vst3Stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kavo::test
{

using Steinberg::int32;
using Steinberg::int64;
using Steinberg::kResultOk;
using Steinberg::tresult;

Vst3Stream::Vst3Stream (std::vector<uint8_t> bytes, bool sizeableStream, Reads howItReads)
    : content (std::move (bytes)), sizeable (sizeableStream), reads (howItReads)
{
}

// FUnknown and IBStream queries both get the IBStream base. ISizeableStream answers only when the
// stream was made sizeable. Each successful answer counts a reference, and a failed one counts
// none.
tresult PLUGIN_API Vst3Stream::queryInterface (const Steinberg::TUID iid, void** object)
{
    using Steinberg::FUnknownPrivate::iidEqual;
    if (iidEqual (iid, Steinberg::FUnknown_iid) || iidEqual (iid, Steinberg::IBStream_iid))
        *object = static_cast<Steinberg::IBStream*> (this);
    else if (sizeable && iidEqual (iid, Steinberg::ISizeableStream_iid))
        *object = static_cast<Steinberg::ISizeableStream*> (this);
    else
    {
        *object = nullptr;
        return Steinberg::kNoInterface;
    }
    addRef();
    return kResultOk;
}

tresult PLUGIN_API Vst3Stream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytes < 0)
        return Steinberg::kInvalidArgument;
    int32 given = 0;
    if (reads == Reads::endlessly)
    {
        // Zeros are handed out until endlessStreamLimit bytes in all, after which each read gives
        // 0. Example: with 100 bytes left below the limit, a read of 4096 gives 100.
        given = (int32) std::min<int64> (numBytes, endlessStreamLimit - handedOut);
        std::memset (buffer, 0, (size_t) given);
    }
    else
    {
        // Gives the bytes left after the position, at most those asked and never fewer than zero.
        // Example: 10 bytes at position 8 and a read of 5 give 2.
        given = (int32) std::clamp<int64> ((int64) content.size() - position, 0, numBytes);
        std::memcpy (buffer, content.data() + position, (size_t) given);
        position += given;
    }
    handedOut += given;

    int32 claimed = given;
    // The claimed count is only a false report: position and handedOut follow the bytes really
    // given. Example: 100 asked and 40 given claim 1048676.
    if (reads == Reads::claimingMore && given > 0)
        claimed = (int32) std::min<int64> (std::numeric_limits<int32>::max(), (int64) numBytes + 1024 * 1024);
    else if (reads == Reads::claimingNegative)
        claimed = -1;
    if (numBytesRead != nullptr)
        *numBytesRead = claimed;
    return kResultOk;
}

tresult PLUGIN_API Vst3Stream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytes < 0)
        return Steinberg::kInvalidArgument;
    const auto* bytes = static_cast<const uint8_t*> (buffer);
    const auto end = (size_t) position + (size_t) numBytes;
    if (content.size() < end)
        content.resize (end);
    std::copy (bytes, bytes + numBytes, content.begin() + position);
    position = (int64) end;
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult PLUGIN_API Vst3Stream::seek (int64 pos, int32 mode, int64* result)
{
    // Any mode other than set or current counts from the end. A position past the end is allowed,
    // and a later write fills the gap with zeros.
    const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) content.size();
    if (base + pos < 0)
        return Steinberg::kInvalidArgument;
    position = base + pos;
    if (result != nullptr)
        *result = position;
    return kResultOk;
}

tresult PLUGIN_API Vst3Stream::tell (int64* pos)
{
    if (pos == nullptr)
        return Steinberg::kInvalidArgument;
    *pos = position;
    return kResultOk;
}

tresult PLUGIN_API Vst3Stream::getStreamSize (int64& size)
{
    size = (int64) content.size();
    return kResultOk;
}

tresult PLUGIN_API Vst3Stream::setStreamSize (int64 size)
{
    if (size < 0)
        return Steinberg::kInvalidArgument;
    content.resize ((size_t) size);
    // Shrinking below the position pulls the position back to the new end.
    position = std::min (position, size);
    return kResultOk;
}

} // namespace kavo::test
