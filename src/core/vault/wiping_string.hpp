// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kalvor {

// Overwrites `size` bytes in a way the compiler may not drop as a dead store: the barrier tells it
// that the zeros may be read, so they are written even when the memory is freed right after.
inline void wipe_bytes(void* data, std::size_t size) noexcept {
    std::memset(data, 0, size);
    __asm__ __volatile__("" : : "r"(data) : "memory");
}

// Text that overwrites every byte it owned before it lets go of it: when it is destroyed, assigned
// over, moved from, cleared or grown into a larger buffer. A record's fields are of this type, so
// that a replaced or deleted record leaves no copy of its password in freed memory, whoever drops
// it. It reads like a `std::string` (it converts to `std::string_view` and `const std::string&`,
// compares with every kind of text) but it can only be changed through its own members, so no
// change can reallocate behind its back. A copy taken out of it (`std::string s = e.password;`)
// is an ordinary string again, and its owner wipes it.
class WipingString {
public:
    using value_type = char;
    using size_type = std::size_t;
    using const_iterator = std::string::const_iterator;
    using iterator = const_iterator;
    static constexpr size_type npos = std::string::npos;

    WipingString() noexcept = default;
    WipingString(const char* text) : s_(text) {}
    WipingString(const char* text, size_type size) : s_(text, size) {}
    WipingString(std::string_view text) : s_(text) {}
    WipingString(const std::string& text) : s_(text) {}
    // Takes the string's buffer; what a short text left in the string's own bytes is wiped there.
    WipingString(std::string&& text) noexcept : s_(take(text)) {}
    WipingString(size_type count, char c) : s_(count, c) {}
    WipingString(const WipingString& other) = default;
    WipingString(WipingString&& other) noexcept : s_(take(other.s_)) {}
    // An empty text inside the string's own bytes holds nothing: every way to it (moved from,
    // cleared, cut down) wiped what was there. Most destroyed texts are such moved-from ones.
    ~WipingString() {
        if (!s_.empty() || s_.capacity() > in_object_room()) wipe_all(s_);
    }

    WipingString& operator=(const WipingString& other) {
        if (this != &other) assign_view(other.s_);
        return *this;
    }
    WipingString& operator=(WipingString&& other) noexcept {
        if (this != &other) {
            wipe_all(s_);
            s_ = std::move(other.s_);  // may hand our (wiped) buffer to `other`
            wipe_all(other.s_);
            other.s_.clear();
        }
        return *this;
    }
    WipingString& operator=(std::string&& text) noexcept {
        wipe_all(s_);
        s_ = std::move(text);
        wipe_all(text);
        text.clear();
        return *this;
    }
    WipingString& operator=(const std::string& text) { return assign_view(text); }
    WipingString& operator=(std::string_view text) { return assign_view(text); }
    WipingString& operator=(const char* text) { return assign_view(text); }
    WipingString& assign(std::string_view text) { return assign_view(text); }
    WipingString& assign(size_type count, char c) {
        wipe_all(s_);
        make_room(count);
        s_.assign(count, c);
        return *this;
    }

    // Changes in place, each through a buffer that is wiped before it is given back.
    void clear() noexcept {
        wipe_all(s_);
        s_.clear();
    }
    void wipe() noexcept { clear(); }
    void reserve(size_type capacity) { make_room(capacity); }
    void resize(size_type size, char c = '\0') {
        make_room(size);
        const size_type old_size = s_.size();
        s_.resize(size, c);
        if (size < old_size) wipe_bytes(s_.data() + size, old_size - size);  // the cut-off end
    }
    WipingString& append(std::string_view text) {
        make_room(s_.size() + text.size());
        s_.append(text);
        return *this;
    }
    WipingString& append(const char* text, size_type size) { return append(std::string_view(text, size)); }
    WipingString& append(size_type count, char c) {
        make_room(s_.size() + count);
        s_.append(count, c);
        return *this;
    }
    WipingString& operator+=(std::string_view text) { return append(text); }
    WipingString& operator+=(const char* text) { return append(std::string_view(text)); }
    WipingString& operator+=(const std::string& text) { return append(std::string_view(text)); }
    WipingString& operator+=(const WipingString& text) { return append(text.view()); }
    WipingString& operator+=(char c) { return append(1, c); }
    void push_back(char c) { append(1, c); }
    void pop_back() {
        s_.back() = '\0';
        s_.pop_back();
    }
    WipingString& insert(size_type pos, std::string_view text) {
        make_room(s_.size() + text.size());
        s_.insert(pos, text);
        return *this;
    }
    WipingString& erase(size_type pos = 0, size_type count = npos) {
        const size_type old_size = s_.size();
        s_.erase(pos, count);
        wipe_bytes(s_.data() + s_.size(), old_size - s_.size());  // the moved-down tail
        return *this;
    }
    WipingString& replace(size_type pos, size_type count, std::string_view text) {
        const size_type old_size = s_.size();
        make_room(old_size - std::min(count, old_size - std::min(pos, old_size)) + text.size());
        s_.replace(pos, count, text);
        if (s_.size() < old_size) wipe_bytes(s_.data() + s_.size(), old_size - s_.size());
        return *this;
    }
    void swap(WipingString& other) noexcept { s_.swap(other.s_); }
    friend void swap(WipingString& a, WipingString& b) noexcept { a.swap(b); }

    // Reading, as a std::string reads.
    const std::string& str() const noexcept { return s_; }
    std::string_view view() const noexcept { return s_; }
    operator const std::string&() const noexcept { return s_; }
    operator std::string_view() const noexcept { return s_; }
    const char* c_str() const noexcept { return s_.c_str(); }
    const char* data() const noexcept { return s_.data(); }
    // Writing in place, never beyond size(): nothing is reallocated.
    char* data() noexcept { return s_.data(); }
    size_type size() const noexcept { return s_.size(); }
    size_type length() const noexcept { return s_.size(); }
    size_type capacity() const noexcept { return s_.capacity(); }
    bool empty() const noexcept { return s_.empty(); }
    const_iterator begin() const noexcept { return s_.begin(); }
    const_iterator end() const noexcept { return s_.end(); }
    const_iterator cbegin() const noexcept { return s_.cbegin(); }
    const_iterator cend() const noexcept { return s_.cend(); }
    char operator[](size_type i) const noexcept { return s_[i]; }
    char& operator[](size_type i) noexcept { return s_[i]; }
    char at(size_type i) const { return s_.at(i); }
    char front() const noexcept { return s_.front(); }
    char back() const noexcept { return s_.back(); }
    std::string substr(size_type pos = 0, size_type count = npos) const { return s_.substr(pos, count); }
    template <class... A>
    size_type find(A&&... a) const noexcept(noexcept(s_.find(std::forward<A>(a)...))) {
        return s_.find(std::forward<A>(a)...);
    }
    template <class... A>
    size_type rfind(A&&... a) const {
        return s_.rfind(std::forward<A>(a)...);
    }
    template <class... A>
    size_type find_first_of(A&&... a) const {
        return s_.find_first_of(std::forward<A>(a)...);
    }
    template <class... A>
    size_type find_last_of(A&&... a) const {
        return s_.find_last_of(std::forward<A>(a)...);
    }
    template <class... A>
    size_type find_first_not_of(A&&... a) const {
        return s_.find_first_not_of(std::forward<A>(a)...);
    }
    template <class... A>
    size_type find_last_not_of(A&&... a) const {
        return s_.find_last_not_of(std::forward<A>(a)...);
    }
    template <class... A>
    int compare(A&&... a) const {
        return s_.compare(std::forward<A>(a)...);
    }
    bool starts_with(std::string_view text) const noexcept { return view().starts_with(text); }
    bool starts_with(char c) const noexcept { return view().starts_with(c); }
    bool ends_with(std::string_view text) const noexcept { return view().ends_with(text); }
    bool ends_with(char c) const noexcept { return view().ends_with(c); }

    friend bool operator==(const WipingString& a, const WipingString& b) noexcept {
        return a.view() == b.view();
    }
    friend std::strong_ordering operator<=>(const WipingString& a, const WipingString& b) noexcept {
        return a.view() <=> b.view();
    }
    // Any other text (literal, std::string, string_view) on either side.
    template <class T>
    requires(std::is_convertible_v<const T&, std::string_view> &&
             !std::is_same_v<std::remove_cvref_t<T>, WipingString>) friend bool
    operator==(const WipingString& a, const T& b) noexcept {
        return a.view() == std::string_view(b);
    }
    template <class T>
    requires(std::is_convertible_v<const T&, std::string_view> &&
             !std::is_same_v<std::remove_cvref_t<T>, WipingString>) friend std::strong_ordering
    operator<=>(const WipingString& a, const T& b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    // Concatenation gives an ordinary string (for messages and keys); its owner wipes it.
    friend std::string operator+(const WipingString& a, const WipingString& b) { return join(a, b); }
    template <class T>
    requires(std::is_convertible_v<const T&, std::string_view> &&
             !std::is_same_v<std::remove_cvref_t<T>, WipingString>) friend std::string
    operator+(const WipingString& a, const T& b) {
        return join(a, b);
    }
    template <class T>
    requires(std::is_convertible_v<const T&, std::string_view> &&
             !std::is_same_v<std::remove_cvref_t<T>, WipingString>) friend std::string
    operator+(const T& a, const WipingString& b) {
        return join(a, b);
    }
    friend std::string operator+(const WipingString& a, char b) { return join(a, std::string_view(&b, 1)); }
    friend std::string operator+(char a, const WipingString& b) { return join(std::string_view(&a, 1), b); }
    friend std::ostream& operator<<(std::ostream& out, const WipingString& text);

private:
    std::string s_;

    static std::string join(std::string_view a, std::string_view b) {
        std::string out;
        out.reserve(a.size() + b.size());
        return out.append(a).append(b);
    }
    // Every byte of the buffer, the unused room and the terminator included.
    static void wipe_all(std::string& s) noexcept { wipe_bytes(s.data(), s.capacity() + 1); }
    // The room a string has inside its own bytes; a longer text lives in a buffer of its own.
    static size_type in_object_room() noexcept {
        static const size_type room = std::string().capacity();
        return room;
    }
    // Moves the text out of `from`. A text in the string's own bytes is copied and stays there, so
    // it is wiped; a buffer of its own is handed over whole and leaves nothing behind.
    static std::string take(std::string& from) noexcept {
        const bool in_object = from.capacity() <= in_object_room();
        std::string out(std::move(from));
        if (in_object) wipe_all(from);
        return out;
    }
    WipingString& assign_view(std::string_view text) {
        // `text` may be a part of this very string: taken out before anything is wiped.
        if (text.data() >= s_.data() && text.data() <= s_.data() + s_.size()) {
            WipingString copy(text);
            *this = std::move(copy);
            return *this;
        }
        wipe_all(s_);
        s_.clear();
        if (text.size() > s_.capacity()) {
            std::string exact(text);  // a buffer of the text's size, as a std::string would take
            s_.swap(exact);
            wipe_all(exact);
        } else {
            s_.assign(text);
        }
        return *this;
    }
    // Moves the text into a buffer of at least `capacity` bytes, wiping the old one, so that the
    // change that follows does not reallocate.
    void make_room(size_type capacity) {
        if (capacity <= s_.capacity()) return;
        std::string larger;
        larger.reserve(std::max(capacity, 2 * s_.capacity()));
        larger.assign(s_);
        wipe_all(s_);
        s_.swap(larger);
        wipe_all(larger);
    }
};

// Wipes the text and empties it.
inline void secure_wipe(WipingString& text) noexcept { text.wipe(); }

}  // namespace kalvor

template <>
struct std::hash<kalvor::WipingString> {
    std::size_t operator()(const kalvor::WipingString& text) const noexcept {
        return std::hash<std::string_view>()(text.view());
    }
};
