/*
 * Tests the state-stream validator and reader: `measureStateTree` returns how many bytes one
 * serialized `ValueTree` occupies, or -1 when it rejects the stream, and `readStateTree` returns
 * an invalid tree in that case. Round trips use trees serialized by `bytesOf`, while malformed
 * inputs are built byte by byte with `Stream`. The checks cover trailing data, every truncation,
 * malformed fields, the depth and element limits (`maxStateDepth`, `maxStateElements`), and a fuzz
 * run. The fuzz run requires JUCE's own reader to stop at exactly the measured length and the
 * processor's restore to keep working.
 */
#include "engine/KavoProcessor.h"
#include "engine/StateStream.h"
#include "support/StateBytes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;
using kavo::test::bytesOf;
using kavo::test::nestedTrees;

// Hand-made streams, written with the same primitives JUCE's writer uses.
struct Stream
{
    // Every builder method appends to this one buffer, so chained calls produce the bytes in call
    // order.
    juce::MemoryOutputStream out;

    // Writes the characters plus their NUL terminator, so `text ("")` is a single zero byte, which
    // is how an empty name or type looks.
    Stream& text (const char* s) { out.write (s, std::strlen (s) + 1); return *this; }
    // Uses JUCE's compressed-int encoding: a first byte holding the number of following bytes
    // (0x80 marks a negative value), then those bytes. The malformed cases below also forge this
    // encoding by hand with `raw`.
    Stream& count (int n) { out.writeCompressedInt (n); return *this; }
    // Each value is truncated to one byte through `char`, so 0xff and 0x80 come out as those exact
    // bytes.
    Stream& raw (std::initializer_list<int> values)
    {
        for (int v : values)
            out.writeByte ((char) v);
        return *this;
    }
    // A property of type void: name, then a zero byte count.
    Stream& voidProperty (const char* name) { return text (name).count (0); }

    // Copies the bytes written so far. The builder stays usable, so a stream can be extended and
    // read again.
    Bytes bytes() const
    {
        const auto* data = static_cast<const uint8_t*> (out.getData());
        return Bytes (data, data + out.getDataSize());
    }
};

// The reader's view of validity: an invalid tree means rejection. The size is narrowed to `int`
// because `readStateTree` takes an int length, unlike `measureStateTree`.
bool accepted (const Bytes& bytes)
{
    return readStateTree (bytes.data(), (int) bytes.size()).isValid();
}

// Wraps the integer 1 in `levels` arrays; for example, `nestedArray (2)` yields [[1]] and
// `nestedArray (0)` the bare 1.
juce::var nestedArray (int levels)
{
    juce::var value (1);
    for (int i = 0; i < levels; ++i)
    {
        juce::Array<juce::var> wrapper;
        wrapper.add (value);
        value = wrapper;
    }
    return value;
}

// A tree with every value type the stream format knows, and children.
juce::ValueTree richTree()
{
    juce::ValueTree tree ("KAVO");
    tree.setProperty ("palette", 3, nullptr);
    // 2^40 does not fit in 32 bits, so this is stored as an int64 rather than an int.
    tree.setProperty ("big", (juce::int64) 1 << 40, nullptr);
    tree.setProperty ("glow", 0.75, nullptr);
    tree.setProperty ("auto", true, nullptr);
    tree.setProperty ("off", false, nullptr);
    // Non-ASCII UTF-8 text, so multibyte sequences pass through the UTF-8 checks on the way back.
    tree.setProperty ("preset", juce::String::fromUTF8 ("salle \xc3\xa9t\xc3\xa9 \xe2\x99\xaa \xf0\x9f\x8e\xb5"), nullptr);
    tree.setProperty ("empty", juce::String(), nullptr);
    // A three-byte block whose bytes include a zero and a 0xff.
    tree.setProperty ("blob", juce::var (juce::MemoryBlock ("\x00\x01\xff", 3)), nullptr);
    juce::Array<juce::var> inner;
    inner.add ("a");
    inner.add (2.5);
    juce::Array<juce::var> tiles;
    tiles.add (100);
    tiles.add (5);
    tiles.add (inner);
    // An empty array as the last element checks that a zero-length nested value ends cleanly.
    tiles.add (juce::Array<juce::var>());
    tree.setProperty ("tiles", tiles, nullptr);
    // A void var and an undefined var are both stored, since they are distinct values in the
    // format.
    tree.setProperty ("nothing", juce::var(), nullptr);
    tree.setProperty ("undef", juce::var::undefined(), nullptr);
    juce::ValueTree child ("slot");
    child.setProperty ("id", 7, nullptr);
    child.appendChild (juce::ValueTree ("leaf"), nullptr);
    tree.appendChild (child, nullptr);
    tree.appendChild (juce::ValueTree ("other"), nullptr);
    return tree;
}
} // namespace

TEST (StateStream, WellFormedTreesReadBackEqual)
{
    juce::ValueTree withLongString ("KAVO");
    // 70000 characters exceeds 65535, so the string's size needs a compressed int wider than two
    // bytes.
    withLongString.setProperty ("s", juce::String::repeatedString ("x", 70000), nullptr);

    const juce::ValueTree trees[] = { juce::ValueTree ("KAVO"), richTree(), withLongString,
                                      nestedTrees (maxStateDepth) };
    for (const auto& tree : trees)
    {
        const Bytes bytes = bytesOf (tree);
        // A well-formed stream must be measured to its full length, with nothing left over or
        // missing.
        EXPECT_EQ (measureStateTree (bytes.data(), bytes.size()), (int) bytes.size());
        const juce::ValueTree read = readStateTree (bytes.data(), (int) bytes.size());
        EXPECT_TRUE (read.isEquivalentTo (tree)) << tree.toXmlString();
    }

    // An empty binary value (compared by hand: JUCE's own comparison of empty
    // blocks passes a null pointer to memcmp).
    juce::ValueTree emptyBinary ("KAVO");
    emptyBinary.setProperty ("noBytes", juce::var (juce::MemoryBlock()), nullptr);
    const Bytes bytes = bytesOf (emptyBinary);
    const juce::ValueTree read = readStateTree (bytes.data(), (int) bytes.size());
    // `getBinaryData` returns null unless the var holds a binary block, so this also checks the
    // property kept its type.
    const auto* block = read.getProperty ("noBytes").getBinaryData();
    ASSERT_NE (block, nullptr);
    EXPECT_EQ (block->getSize(), 0u);
}

TEST (StateStream, BytesAfterTheTreeAreIgnored)
{
    // JUCE's VST3 wrapper and some hosts append data of their own after the state.
    const juce::ValueTree tree = richTree();
    const Bytes bytes = bytesOf (tree);
    // The tails are zero padding, a single 0xff byte and a complete second serialized tree; none
    // may be counted as part of the first.
    const Bytes tails[] = { Bytes (8, 0), Bytes { 0xff }, bytesOf (juce::ValueTree ("JUCEPrivateData")) };
    for (const auto& tail : tails)
    {
        Bytes padded = bytes;
        padded.insert (padded.end(), tail.begin(), tail.end());
        // The measured length stays the tree's own length, not the padded buffer's.
        EXPECT_EQ (measureStateTree (padded.data(), padded.size()), (int) bytes.size());
        EXPECT_TRUE (readStateTree (padded.data(), (int) padded.size()).isEquivalentTo (tree));
    }
}

TEST (StateStream, EveryTruncationIsRejected)
{
    const Bytes bytes = bytesOf (richTree());
    // Every prefix, from zero bytes up to one byte short, must fail in both the measurer and the
    // reader.
    for (size_t length = 0; length < bytes.size(); ++length)
    {
        EXPECT_EQ (measureStateTree (bytes.data(), length), -1) << "length " << length;
        EXPECT_FALSE (readStateTree (bytes.data(), (int) length).isValid()) << "length " << length;
    }
}

TEST (StateStream, MalformedStreamsAreRejected)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
    };
    // Each case is a full stream except for one defect named in `what`; most close with `count
    // (0)` for zero children, so only that defect can cause the rejection.
    const Case cases[] = {
        { "empty root type", Stream().text ("").count (0).count (0).bytes() },
        { "type without terminator", Stream().raw ({ 'K', 'A', 'V', 'O' }).bytes() },
        { "negative property count", Stream().text ("KAVO").count (-1).count (0).bytes() },
        { "negative zero count", Stream().text ("KAVO").raw ({ 0x80 }).count (0).bytes() },
        { "property count of five bytes", Stream().text ("KAVO").raw ({ 5, 1, 0, 0, 0, 0 }).count (0).bytes() },
        { "property count above INT_MAX", Stream().text ("KAVO").raw ({ 4, 0xff, 0xff, 0xff, 0xff }).count (0).bytes() },
        { "huge property count", Stream().text ("KAVO").count (INT_MAX).voidProperty ("a").count (0).bytes() },
        { "huge child count", Stream().text ("KAVO").count (0).count (INT_MAX).bytes() },
        { "child count cut short", Stream().text ("KAVO").count (0).raw ({ 2, 1 }).bytes() },
        { "empty property name", Stream().text ("KAVO").count (1).voidProperty ("").count (0).bytes() },
        { "child without type", Stream().text ("KAVO").count (0).count (1).text ("").count (0).count (0).bytes() },
        { "invalid UTF-8 in type", Stream().raw ({ 'K', 0xff, 0 }).count (0).count (0).bytes() },
        { "overlong UTF-8 in name", Stream().text ("KAVO").count (1).raw ({ 0xc0, 0xaf, 0 }).count (0).count (0).bytes() },
        { "code point above U+10FFFF", Stream().text ("KAVO").count (1).raw ({ 0xf4, 0x90, 0x80, 0x80, 0 }).count (0).count (0).bytes() },
        { "unknown var marker", Stream().text ("KAVO").count (1).text ("a").count (1).raw ({ 10 }).count (0).bytes() },
        { "var marker zero", Stream().text ("KAVO").count (1).text ("a").count (1).raw ({ 0 }).count (0).bytes() },
        { "negative var size", Stream().text ("KAVO").count (1).text ("a").count (-5).raw ({ 1, 0, 0, 0, 0 }).count (0).bytes() },
        { "int of three bytes", Stream().text ("KAVO").count (1).text ("a").count (4).raw ({ 1, 1, 2, 3 }).count (0).bytes() },
        { "int of five bytes", Stream().text ("KAVO").count (1).text ("a").count (6).raw ({ 1, 1, 2, 3, 4, 5 }).count (0).bytes() },
        { "double of four bytes", Stream().text ("KAVO").count (1).text ("a").count (5).raw ({ 4, 0, 0, 0, 0 }).count (0).bytes() },
        { "int64 of four bytes", Stream().text ("KAVO").count (1).text ("a").count (5).raw ({ 6, 0, 0, 0, 0 }).count (0).bytes() },
        { "bool with payload", Stream().text ("KAVO").count (1).text ("a").count (2).raw ({ 2, 1 }).count (0).bytes() },
        { "var size beyond the data", Stream().text ("KAVO").count (1).text ("a").count (1000).raw ({ 8, 1, 2 }).bytes() },
        { "huge binary", Stream().text ("KAVO").count (1).text ("a").count (INT_MAX).raw ({ 8, 1, 2, 3 }).count (0).bytes() },
        { "string without terminator", Stream().text ("KAVO").count (1).text ("a").count (3).raw ({ 5, 'h', 'i' }).count (0).bytes() },
        { "string with inner NUL", Stream().text ("KAVO").count (1).text ("a").count (4).raw ({ 5, 'h', 0, 0 }).count (0).bytes() },
        { "string of no bytes", Stream().text ("KAVO").count (1).text ("a").count (1).raw ({ 5 }).count (0).bytes() },
        { "invalid UTF-8 in string", Stream().text ("KAVO").count (1).text ("a").count (3).raw ({ 5, 0xe2, 0 }).count (0).bytes() },
        { "array longer than its size", Stream().text ("KAVO").count (1).text ("a").count (2).raw ({ 7 }).count (2).count (0).count (0).count (0).bytes() },
        { "array shorter than its size", Stream().text ("KAVO").count (1).text ("a").count (5).raw ({ 7 }).count (1).count (0).raw ({ 0 }).count (0).bytes() },
        { "huge array count", Stream().text ("KAVO").count (1).text ("a").count (7).raw ({ 7 }).count (INT_MAX).count (0).count (0).count (0).count (0).count (0).count (0).bytes() },
        { "negative array count", Stream().text ("KAVO").count (1).text ("a").count (3).raw ({ 7 }).count (-1).count (0).bytes() },
        // JUCE's reader would merge these; two empty binaries made it compare null pointers.
        { "property name twice", Stream().text ("KAVO").count (3).voidProperty ("a").voidProperty ("b").voidProperty ("a").count (0).bytes() },
        { "property name twice with empty binaries", Stream().text ("KAVO").count (2).text ("a").count (1).raw ({ 8 }).text ("a").count (1).raw ({ 8 }).count (0).bytes() },
        { "property name twice in a child", Stream().text ("KAVO").count (0).count (1).text ("n").count (2).voidProperty ("x").voidProperty ("x").count (0).bytes() },
    };
    // Both entry points must agree on every case: the measurer returns -1 and the reader gives an
    // invalid tree.
    for (const auto& c : cases)
    {
        EXPECT_EQ (measureStateTree (c.bytes.data(), c.bytes.size()), -1) << c.what;
        EXPECT_FALSE (accepted (c.bytes)) << c.what;
    }

    const uint8_t one = 'K';
    // A null pointer, a zero length and a negative length are each rejected before any byte is
    // read.
    EXPECT_FALSE (readStateTree (nullptr, 10).isValid());
    EXPECT_FALSE (readStateTree (&one, 0).isValid());
    EXPECT_FALSE (readStateTree (&one, -1).isValid());
}

// Duplicate property names are checked per tree only: "id" appears in the root and in two sibling
// children, and the stream is still accepted.
TEST (StateStream, SameNameInDifferentTreesIsAccepted)
{
    juce::ValueTree tree ("KAVO");
    tree.setProperty ("id", 1, nullptr);
    juce::ValueTree child ("slot");
    child.setProperty ("id", 2, nullptr);
    tree.appendChild (child, nullptr);
    tree.appendChild (child.createCopy(), nullptr);
    EXPECT_TRUE (accepted (bytesOf (tree)));
}

TEST (StateStream, NestingIsLimited)
{
    // `maxStateDepth` nested trees pass and one more level fails, so the limit is inclusive.
    EXPECT_TRUE (accepted (bytesOf (nestedTrees (maxStateDepth))));
    EXPECT_FALSE (accepted (bytesOf (nestedTrees (maxStateDepth + 1))));

    // An array property of the root lies one level below it.
    juce::ValueTree arrays ("KAVO");
    // With the root at level 1, the array property sits one level below it, so `maxStateDepth - 1`
    // nested arrays reach exactly the limit.
    arrays.setProperty ("a", nestedArray (maxStateDepth - 1), nullptr);
    EXPECT_TRUE (accepted (bytesOf (arrays)));
    arrays.setProperty ("a", nestedArray (maxStateDepth), nullptr);
    EXPECT_FALSE (accepted (bytesOf (arrays)));

    // Far beyond the limit: ten thousand nested trees, each with one child.
    Stream deep;
    // Ten thousand levels, each with no properties and one child, far beyond the limit.
    for (int i = 0; i < 10000; ++i)
        deep.text ("n").count (0).count (1);
    // The innermost tree closes the stream with zero children, so the stream is complete and only
    // its depth can cause the rejection.
    EXPECT_FALSE (accepted (deep.text ("n").count (0).count (0).bytes()));
}

TEST (StateStream, ElementCountIsLimited)
{
    // The root counts as one element, each property as one more.
    auto manyProperties = [] (int n)
    {
        Stream s;
        s.text ("KAVO").count (n);
        for (int i = 0; i < n; ++i)
            s.voidProperty (("p" + std::to_string (i)).c_str());
        return s.count (0).bytes();
    };
    // With n properties the total is n + 1 elements, so `maxStateElements` itself passes and one
    // more fails.
    EXPECT_TRUE (accepted (manyProperties (maxStateElements - 1)));
    EXPECT_FALSE (accepted (manyProperties (maxStateElements)));

    // Array values count as well: the root, the property and n void values.
    auto manyValues = [] (int n)
    {
        // The array's byte size depends on how long the compressed count is. For n = 3 the count
        // takes two bytes, so the size is 1 marker + 2 + 3 = 6.
        juce::MemoryOutputStream countBytes;
        countBytes.writeCompressedInt (n);
        Stream s;
        // Marker 7 starts the array; each of its n elements is written as `count (0)`, a one-byte
        // void value.
        s.text ("KAVO").count (1).text ("a").count (1 + (int) countBytes.getDataSize() + n).raw ({ 7 }).count (n);
        for (int i = 0; i < n; ++i)
            s.count (0);
        return s.count (0).bytes();
    };
    // The total is n + 2 elements, so n = `maxStateElements - 2` reaches the limit exactly and one
    // more value exceeds it.
    EXPECT_TRUE (accepted (manyValues (maxStateElements - 2)));
    EXPECT_FALSE (accepted (manyValues (maxStateElements - 1)));
}

// Random, truncated and bit-flipped streams go through the processor's restore.
// Whatever the validator accepts must be read by JUCE's reader to exactly the same
// length; afterwards a well-formed state still restores.
TEST (StateStream, FuzzedStreamsNeverBreakTheRestore)
{
    const Bytes seeds[] = { bytesOf (richTree()), bytesOf (juce::ValueTree ("KAVO")), bytesOf (nestedTrees (6)) };
    // A fixed seed makes every run produce the same 120000 inputs, so a failing iteration number
    // can be reproduced.
    std::mt19937 random (20240611u);
    KavoProcessor processor;
    int acceptedCount = 0;

    for (int iteration = 0; iteration < 120000; ++iteration)
    {
        const Bytes& seed = seeds[random() % std::size (seeds)];
        Bytes bytes;
        // The four mutation kinds take turns by iteration number.
        switch (iteration % 4)
        {
            case 0:  // random bytes, often starting like a real stream
                bytes.resize (random() % 96);
                for (auto& b : bytes)
                    b = (uint8_t) random();
                // The five copied bytes include the terminator, giving the random bytes a valid
                // root type.
                if (random() % 2 == 0 && bytes.size() >= 5)
                    std::memcpy (bytes.data(), "KAVO", 5);
                break;
            case 1:  // truncated, sometimes with junk after the cut
                // The cut point ranges from 0 to the full size inclusive, so the seed can also
                // survive intact.
                bytes.assign (seed.begin(), seed.begin() + (long) (random() % (seed.size() + 1)));
                if (random() % 2 == 0)
                    bytes.push_back ((uint8_t) random());
                break;
            case 2:  // bit flips
            {
                bytes = seed;
                // One to four single-bit flips, each at a random byte and bit.
                const int flips = 1 + (int) (random() % 4);
                for (int f = 0; f < flips; ++f)
                    bytes[random() % bytes.size()] ^= (uint8_t) (1u << (random() % 8));
                break;
            }
            default:  // bytes overwritten with values that make counts large
            {
                bytes = seed;
                // Overwrites one byte with a value that is zero or a typical compressed-int length
                // byte, with or without the negative flag, or 0x7f or 0xff.
                static constexpr uint8_t extremes[] = { 0x00, 0x04, 0x7f, 0x80, 0x84, 0xff };
                bytes[random() % bytes.size()] = extremes[random() % std::size (extremes)];
                break;
            }
        }

        const int length = measureStateTree (bytes.data(), bytes.size());
        if (length >= 0)
        {
            ++acceptedCount;
            juce::MemoryInputStream stream (bytes.data(), bytes.size(), false);
            // JUCE's reader must also accept what the validator accepts, and must stop at exactly
            // the measured length.
            ASSERT_TRUE (juce::ValueTree::readFromStream (stream).isValid());
            ASSERT_EQ (stream.getPosition(), (juce::int64) length) << "iteration " << iteration;
        }
        // Every mutated stream, accepted or rejected, goes through the restore path.
        processor.setStateInformation (bytes.data(), (int) bytes.size());
    }
    // The mutations keep some streams well formed, so both paths ran.
    EXPECT_GT (acceptedCount, 1000);

    juce::ValueTree good ("KAVO");
    good.setProperty ("palette", 5, nullptr);
    const Bytes bytes = bytesOf (good);
    // After all the fuzzing, a clean state must still restore completely.
    processor.setStateInformation (bytes.data(), (int) bytes.size());
    // `state` is read while holding the processor's `stateLock`.
    const juce::ScopedLock lock (processor.stateLock);
    EXPECT_TRUE (processor.state.isEquivalentTo (good));
}
