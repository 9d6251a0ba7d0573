#pragma once

#include <string>

namespace kavo::test
{

// Forty overlong pairs (C1 81): bytes that are not UTF-8, though a lenient decoder
// reads each pair as one "A", so the text it makes is shorter than the bytes. The
// tests' stand-in for outside text that is not UTF-8 (names, paths, variables).
inline const std::string overlongPairs = [] {
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "\xc1\x81";
    return text;
}();

} // namespace kavo::test
