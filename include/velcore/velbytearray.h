// VelByteArray: an implicitly shared byte string, null distinct from empty.
#pragma once

#include <velcore/velglobal.h>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

// Bytes, implicitly shared (copies are cheap until one is changed), with null distinct from empty.
class VEL_CORE_EXPORT VelByteArray {
public:
    // Shared storage; internal.
    struct Data;

    VelByteArray() noexcept = default;           // null
    VelByteArray(const char *s);                 // nullptr gives null
    VelByteArray(const char *s, std::int64_t n); // n < 0: up to the terminating zero
    // n copies of c.
    VelByteArray(std::int64_t n, char c);
    // Shares the other's bytes.
    VelByteArray(const VelByteArray &other) noexcept;
    // Takes the other's bytes; the other becomes null.
    VelByteArray(VelByteArray &&other) noexcept : d(other.d) { other.d = nullptr; }
    // Drops this copy's share of the bytes.
    ~VelByteArray();
    // Shares the other's bytes.
    VelByteArray &operator=(const VelByteArray &other) noexcept;
    // Takes the other's bytes; the other becomes null.
    VelByteArray &operator=(VelByteArray &&other) noexcept;

    // A copy of s.
    static VelByteArray fromStdString(std::string_view s) { return VelByteArray(s.data(), std::int64_t(s.size())); }

    // True for the null array only.
    bool isNull() const noexcept { return d == nullptr; }
    // True for the null and the empty array.
    bool isEmpty() const noexcept { return size() == 0; }
    // The number of bytes.
    std::int64_t size() const noexcept;
    std::int64_t length() const noexcept { return size(); }
    // Bytes the storage holds before it grows.
    std::int64_t capacity() const noexcept;
    // Zero-terminated; a pointer to an empty string for null.
    const char *constData() const noexcept;
    const char *data() const noexcept { return constData(); }
    char *data();                           // detaches
    char at(std::int64_t i) const noexcept; // 0 outside
    // A view of the bytes, valid while the array is unchanged.
    std::string_view view() const noexcept { return {constData(), std::size_t(size())}; }
    // A copy as a standard string.
    std::string toStdString() const { return std::string(view()); }

    // Every position and count is clamped to the array: appending, inserting, removing, replacing.
    VelByteArray &append(const VelByteArray &b);
    VelByteArray &append(const char *s, std::int64_t n);
    VelByteArray &append(const char *s);
    VelByteArray &append(char c);
    VelByteArray &insert(std::int64_t pos, const VelByteArray &b);
    VelByteArray &remove(std::int64_t pos, std::int64_t n);
    VelByteArray &replace(std::int64_t pos, std::int64_t n, const VelByteArray &after);
    VelByteArray &replace(const VelByteArray &before, const VelByteArray &after);
    // Keeps the first pos bytes.
    void truncate(std::int64_t pos);
    // Sets the size; new bytes are zero.
    void resize(std::int64_t n);
    // Makes room for n bytes.
    void reserve(std::int64_t n);
    // Makes the array null.
    void clear() { *this = VelByteArray(); }
    // The first n bytes.
    VelByteArray left(std::int64_t n) const;
    // n bytes from pos (n < 0: to the end).
    VelByteArray mid(std::int64_t pos, std::int64_t n = -1) const;
    // Position of the first b (or c) at or after from; -1 when there is none.
    std::int64_t indexOf(const VelByteArray &b, std::int64_t from = 0) const noexcept;
    std::int64_t indexOf(char c, std::int64_t from = 0) const noexcept;
    // True when the array begins with b.
    bool startsWith(const VelByteArray &b) const noexcept;
    // True when the array ends with b.
    bool endsWith(const VelByteArray &b) const noexcept;
    // True when b occurs.
    bool contains(const VelByteArray &b) const noexcept { return indexOf(b) >= 0; }

    // As append.
    VelByteArray &operator+=(const VelByteArray &b) { return append(b); }
    VelByteArray &operator+=(char c) { return append(c); }

    // Comparison by bytes; null equals empty.
    friend VEL_CORE_EXPORT bool operator==(const VelByteArray &a, const VelByteArray &b) noexcept;
    friend VEL_CORE_EXPORT bool operator==(const VelByteArray &a, const char *b) noexcept;
    friend bool operator==(const char *a, const VelByteArray &b) noexcept { return b == a; }
    friend bool operator!=(const VelByteArray &a, const VelByteArray &b) noexcept { return !(a == b); }
    friend bool operator!=(const VelByteArray &a, const char *b) noexcept { return !(a == b); }
    friend bool operator<(const VelByteArray &a, const VelByteArray &b) noexcept { return a.view() < b.view(); }

private:
    void detach(std::int64_t minCapacity);
    Data *d = nullptr;
};

// Concatenation.
VEL_CORE_EXPORT VelByteArray operator+(const VelByteArray &a, const VelByteArray &b);
// Writes the bytes as they are.
VEL_CORE_EXPORT std::ostream &operator<<(std::ostream &os, const VelByteArray &b);
