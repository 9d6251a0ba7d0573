#pragma once

#include <array>
#include <cstddef>

namespace kavo
{

// A bounded history of fixed-length rows in a ring: push adds the newest row and
// drops the oldest once maxRows are held. Storage is part of the object, so a
// visual that keeps one allocates nothing while it draws.
template <int rowLength, int maxRows>
class RowHistory
{
public:
    using Row = std::array<float, (std::size_t) rowLength>;

    int size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }

    void push (const Row& row) noexcept
    {
        head = (head + 1) % maxRows;
        rows[(std::size_t) head] = row;
        if (count < maxRows)
            ++count;
    }

    // k = 0 is the newest row, size() - 1 the oldest.
    const Row& fromNewest (int k) const noexcept { return rows[(std::size_t) ((head - k + maxRows) % maxRows)]; }
    Row& fromNewest (int k) noexcept { return rows[(std::size_t) ((head - k + maxRows) % maxRows)]; }

    // i = 0 is the oldest row, size() - 1 the newest.
    const Row& fromOldest (int i) const noexcept { return fromNewest (count - 1 - i); }

    void clear() noexcept { count = 0; }

private:
    std::array<Row, (std::size_t) maxRows> rows {};
    int head = maxRows - 1;
    int count = 0;
};

} // namespace kavo
