// CountedString<N>: a length-prefixed byte string of capacity N (at most 255).
// Every store cuts the value to the capacity. Bytes are CP437, never UTF-8.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Keeps the bytes inline in a fixed array beside a one-byte length, so copying a value copies the
// whole array and needs no heap. The length alone says which bytes count: shrinking only lowers it
// and leaves the old bytes in place, and comparisons go through view(), which stops there. No
// terminating zero is kept. A view points into the object, so it must not outlive it, and later
// changes to the object show through it.
template <std::size_t N>
class CountedString {
    // len_ is one byte, so 255 is the longest length it can hold; the narrowing casts below rely
    // on this.
    static_assert(N >= 1 && N <= 255, "capacity is 1..255");

public:
    static constexpr std::size_t capacity = N;

    constexpr CountedString() = default;
    constexpr CountedString(std::string_view s) { assign(s); }
    // Reads up to the first zero byte, so s must not be null.
    constexpr CountedString(const char* s) { assign(std::string_view(s)); }
    CountedString(const std::string& s) { assign(std::string_view(s)); }
    template <std::size_t M>
    constexpr CountedString(const CountedString<M>& other) { assign(other.view()); }

    constexpr void assign(std::string_view s)
    {
        len_ = static_cast<std::uint8_t>(std::min(s.size(), N));
        std::copy_n(s.data(), len_, data_.begin());
    }
    constexpr void clear() { len_ = 0; }

    constexpr std::size_t size() const { return len_; }
    constexpr std::size_t length() const { return len_; }
    constexpr bool empty() const { return len_ == 0; }
    constexpr bool full() const { return len_ == N; }

    // The byte at i (0-based) as an unsigned value.
    constexpr std::uint8_t at(std::size_t i) const { return static_cast<std::uint8_t>(data_[i]); }
    constexpr char operator[](std::size_t i) const { return data_[i]; }
    // Needs a non-empty string: at length 0 the index wraps to a huge value.
    constexpr std::uint8_t back() const { return at(len_ - 1); }

    constexpr std::string_view view() const { return std::string_view(data_.data(), len_); }
    std::string str() const { return std::string(view()); }
    constexpr operator std::string_view() const { return view(); }

    // Appends as much as fits; the rest is cut.
    constexpr void append(std::string_view s)
    {
        // len_ never exceeds N, so the subtraction cannot wrap. With N = 80 and 78 bytes held, a
        // 5-byte s adds only its first 2.
        std::size_t n = std::min(s.size(), N - len_);
        std::copy_n(s.data(), n, data_.begin() + len_);
        len_ = static_cast<std::uint8_t>(len_ + n);
    }
    constexpr void push_back(char c)
    {
        if (len_ < N) data_[len_++] = c;
    }
    constexpr void pop_back()
    {
        if (len_ > 0) --len_;
    }
    constexpr void erase_front(std::size_t n = 1)
    {
        // Without this bound the copy would start past the used bytes and the length would wrap.
        // Erasing 2 from "ABCDE" moves "CDE" to the front and leaves length 3.
        n = std::min<std::size_t>(n, len_);
        std::copy(data_.begin() + n, data_.begin() + len_, data_.begin());
        len_ = static_cast<std::uint8_t>(len_ - n);
    }
    constexpr void truncate(std::size_t n)
    {
        if (n < len_) len_ = static_cast<std::uint8_t>(n);
    }

    // Capacities may differ; only the used bytes are compared.
    template <std::size_t M>
    constexpr bool operator==(const CountedString<M>& o) const { return view() == o.view(); }
    constexpr bool operator==(std::string_view o) const { return view() == o; }
    constexpr bool operator==(const char* o) const { return view() == std::string_view(o); }

    constexpr CountedString& operator+=(std::string_view s) { append(s); return *this; }
    constexpr CountedString& operator+=(char c) { push_back(c); return *this; }

private:
    std::uint8_t len_ = 0;
    std::array<char, N> data_{};
};

using Text = CountedString<255>;

// Joining texts cuts at 255 characters, like every store.
inline Text operator+(const Text& a, std::string_view b)
{
    Text t = a;
    t.append(b);
    return t;
}
