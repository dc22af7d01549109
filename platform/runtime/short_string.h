// Length-limited strings: an assignment keeps at most N characters, comparison is exact.
#pragma once
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

// The text lives in a fixed array inside the object, its length kept apart and with no terminating
// zero, so readers go through view(). Converting constructors and assignments all go through
// assign, which cuts longer input silently.
template <std::size_t N>
class ShortString {
    // The length is kept in one unsigned char, and 255 still fits.
    static_assert(N >= 1 && N <= 255, "a short string holds 1 to 255 characters");

public:
    ShortString() = default;
    ShortString(std::string_view s) { assign(s); }
    ShortString(const char* s) { assign(std::string_view(s)); }
    // A lone char has no terminator, so the length 1 is given explicitly.
    ShortString(char c) { assign(std::string_view(&c, 1)); }
    // Takes other capacities: "hello" from a ShortString<5> becomes "hel" in a ShortString<3>.
    // Equal capacities use the implicit copy.
    template <std::size_t M>
    ShortString(const ShortString<M>& other) {
        assign(other.view());
    }

    ShortString& operator=(std::string_view s) {
        assign(s);
        return *this;
    }
    ShortString& operator=(const char* s) {
        assign(std::string_view(s));
        return *this;
    }
    ShortString& operator=(char c) {
        assign(std::string_view(&c, 1));
        return *this;
    }
    template <std::size_t M>
    ShortString& operator=(const ShortString<M>& other) {
        assign(other.view());
        return *this;
    }

    // Borrows the object's own bytes: it must not outlive the object, and a later assignment
    // changes what it shows.
    std::string_view view() const { return std::string_view(data_, length_); }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }

    std::size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }
    static constexpr std::size_t capacity() { return N; }
    // Counts from 0, unchecked; keep i below size(), as bytes past it may remain from a longer
    // earlier value.
    char operator[](std::size_t i) const { return data_[i]; }

    friend bool operator==(const ShortString& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const ShortString& a, const char* b) { return a.view() == std::string_view(b); }
    template <std::size_t M>
    friend bool operator==(const ShortString& a, const ShortString<M>& b) {
        return a.view() == b.view();
    }

    // Concatenation gives an ordinary string; assigning it to a short string cuts it.
    friend std::string operator+(const ShortString& a, std::string_view b) { return a.str().append(b); }
    friend std::string operator+(std::string_view a, const ShortString& b) { return std::string(a).append(b.view()); }
    friend std::string operator+(const ShortString& a, char b) { return a.str() + b; }
    friend std::string operator+(char a, const ShortString& b) { return std::string(1, a).append(b.view()); }
    template <std::size_t M>
    friend std::string operator+(const ShortString& a, const ShortString<M>& b) {
        return a.str().append(b.view());
    }

private:
    void assign(std::string_view s) {
        length_ = static_cast<unsigned char>(s.size() < N ? s.size() : N);
        // memmove, because s may view this object's own data_, as when a string is assigned part
        // of itself.
        std::memmove(data_, s.data(), length_);
    }

    unsigned char length_ = 0;
    char data_[N] = {};
};
