// VelByteArray: an implicitly shared byte string, null distinct from empty.
#pragma once

#include <velcore/velglobal.h>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

class VEL_CORE_EXPORT VelByteArray {
public:
    struct Data;

    VelByteArray() noexcept = default;             // null
    VelByteArray(const char *s);                   // nullptr gives null
    VelByteArray(const char *s, std::int64_t n);   // n < 0: up to the terminating zero
    VelByteArray(std::int64_t n, char c);
    VelByteArray(const VelByteArray &other) noexcept;
    VelByteArray(VelByteArray &&other) noexcept : d(other.d) { other.d = nullptr; }
    ~VelByteArray();
    VelByteArray &operator=(const VelByteArray &other) noexcept;
    VelByteArray &operator=(VelByteArray &&other) noexcept;

    static VelByteArray fromStdString(std::string_view s) { return VelByteArray(s.data(), std::int64_t(s.size())); }

    bool isNull() const noexcept { return d == nullptr; }
    bool isEmpty() const noexcept { return size() == 0; }
    std::int64_t size() const noexcept;
    std::int64_t length() const noexcept { return size(); }
    std::int64_t capacity() const noexcept;
    // Zero-terminated; a pointer to an empty string for null.
    const char *constData() const noexcept;
    const char *data() const noexcept { return constData(); }
    char *data();                                  // detaches
    char at(std::int64_t i) const noexcept;         // 0 outside
    std::string_view view() const noexcept { return {constData(), std::size_t(size())}; }
    std::string toStdString() const { return std::string(view()); }

    VelByteArray &append(const VelByteArray &b);
    VelByteArray &append(const char *s, std::int64_t n);
    VelByteArray &append(const char *s);
    VelByteArray &append(char c);
    VelByteArray &insert(std::int64_t pos, const VelByteArray &b);
    VelByteArray &remove(std::int64_t pos, std::int64_t n);
    VelByteArray &replace(std::int64_t pos, std::int64_t n, const VelByteArray &after);
    VelByteArray &replace(const VelByteArray &before, const VelByteArray &after);
    void truncate(std::int64_t pos);
    void resize(std::int64_t n);
    void reserve(std::int64_t n);
    void clear() { *this = VelByteArray(); }
    VelByteArray left(std::int64_t n) const;
    VelByteArray mid(std::int64_t pos, std::int64_t n = -1) const;
    std::int64_t indexOf(const VelByteArray &b, std::int64_t from = 0) const noexcept;
    std::int64_t indexOf(char c, std::int64_t from = 0) const noexcept;
    bool startsWith(const VelByteArray &b) const noexcept;
    bool endsWith(const VelByteArray &b) const noexcept;
    bool contains(const VelByteArray &b) const noexcept { return indexOf(b) >= 0; }

    VelByteArray &operator+=(const VelByteArray &b) { return append(b); }
    VelByteArray &operator+=(char c) { return append(c); }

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

VEL_CORE_EXPORT VelByteArray operator+(const VelByteArray &a, const VelByteArray &b);
VEL_CORE_EXPORT std::ostream &operator<<(std::ostream &os, const VelByteArray &b);
