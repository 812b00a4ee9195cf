#pragma once
// A password while a command runs. Its bytes live in one buffer of their own that is never
// reallocated (a growing std::string would leave copies in freed memory) and are wiped with
// explicit_bzero, which the compiler may not drop, when the secret is cleared or goes away.
#include <string.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace arc {

class Secret {
public:
    Secret() = default;
    explicit Secret(std::string_view text) { Assign(text); }
    ~Secret() { Clear(); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    Secret(Secret&& other) noexcept : bytes_(std::move(other.bytes_)), size_(other.size_) { other.size_ = 0; }
    Secret& operator=(Secret&& other) noexcept {
        if (this != &other) {
            Clear();
            bytes_ = std::move(other.bytes_);
            size_ = other.size_;
            other.size_ = 0;
        }
        return *this;
    }

    void Assign(std::string_view text) {
        Clear();
        if (text.empty()) return;
        bytes_.reset(new char[text.size()]);
        text.copy(bytes_.get(), text.size());
        size_ = text.size();
    }
    void Clear() {
        if (bytes_) explicit_bzero(bytes_.get(), size_);
        bytes_.reset();
        size_ = 0;
    }
    bool Empty() const { return size_ == 0; }
    std::string_view View() const { return {bytes_.get(), size_}; }
    const unsigned char* Bytes() const { return reinterpret_cast<const unsigned char*>(bytes_.get()); }
    std::size_t Size() const { return size_; }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
};

// Wipes memory that held a password or keys made from it.
inline void Wipe(void* p, std::size_t n) {
    if (p && n) explicit_bzero(p, n);
}

}  // namespace arc
