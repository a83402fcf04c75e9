/*
 * Keeps a set in one 64-bit word, one bit for each member, so that union, difference, intersection
 * and subset tests are plain bit operations. Members become masks in Bit, while FromBits takes a
 * ready word as it stands. The operators work on copies and return a new set; Include and Exclude
 * change the set itself and return it for chaining.
 */
#pragma once
// A set over an enumeration whose members are numbered from 0 (at most 64 members), like a Pascal set.

#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace classlib {

template <class E>
class TSet {
    static_assert(std::is_enum_v<E>, "TSet is a set over an enumeration");

public:
    constexpr TSet() noexcept = default;
    constexpr TSet(std::initializer_list<E> members) noexcept
    {
        for (E m : members)
            fBits |= Bit(m);
    }
    static constexpr TSet FromBits(std::uint64_t bits) noexcept
    {
        TSet s;
        s.fBits = bits;
        return s;
    }

    constexpr bool Contains(E m) const noexcept { return (fBits & Bit(m)) != 0; }
    constexpr bool Empty() const noexcept { return fBits == 0; }
    constexpr std::uint64_t Bits() const noexcept { return fBits; }
    constexpr int Count() const noexcept
    {
        int n = 0;
        // b & (b - 1) clears the lowest set bit, so the loop runs once per member: 1010 becomes
        // 1000, then 0, and the count is 2.
        for (std::uint64_t b = fBits; b; b &= b - 1)
            ++n;
        return n;
    }

    constexpr TSet& Include(E m) noexcept
    {
        fBits |= Bit(m);
        return *this;
    }
    constexpr TSet& Exclude(E m) noexcept
    {
        fBits &= ~Bit(m);
        return *this;
    }

    friend constexpr TSet operator+(TSet a, TSet b) noexcept { return FromBits(a.fBits | b.fBits); }
    friend constexpr TSet operator-(TSet a, TSet b) noexcept { return FromBits(a.fBits & ~b.fBits); }
    friend constexpr TSet operator*(TSet a, TSet b) noexcept { return FromBits(a.fBits & b.fBits); }
    friend constexpr bool operator==(TSet a, TSet b) noexcept { return a.fBits == b.fBits; }
    // Subset test (a <= b: every member of a is in b).
    friend constexpr bool operator<=(TSet a, TSet b) noexcept { return (a.fBits & ~b.fBits) == 0; }

private:
    // The member's number must be 0 to 63, as a wider shift is undefined. The 1 is 64 bits wide so
    // that members from 32 up get a bit.
    static constexpr std::uint64_t Bit(E m) noexcept { return std::uint64_t{1} << static_cast<unsigned>(m); }
    std::uint64_t fBits = 0;
};

} // namespace classlib
