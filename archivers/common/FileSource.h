#pragma once
// Reading an archive's bytes: one descriptor, pread only, and a window of the file from which a
// header walk's many small reads are answered (one system call per read made listing 100,000
// entries cost seconds). Headers are parsed through Bytes, whose little-endian reads are checked
// against the bytes really there: a length field that points past them ends in a clean error,
// never in a read outside the buffer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace arc {

// Little-endian loads without a bounds check, for loops whose bounds are already proven.
inline std::uint16_t LoadLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t LoadLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t LoadLe64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(LoadLe32(p)) | (static_cast<std::uint64_t>(LoadLe32(p + 4)) << 32);
}

// A run of bytes read from an archive. A read that does not fit gives 0 and marks the view
// overrun, so a parser reads a record's fields and asks Overrun() once.
class Bytes {
public:
    Bytes() = default;
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool Has(std::size_t at, std::size_t n) const { return at <= size_ && n <= size_ - at; }

    std::uint8_t U8(std::size_t at) const { return Has(at, 1) ? data_[at] : Overran(); }
    std::uint16_t Le16(std::size_t at) const { return Has(at, 2) ? LoadLe16(data_ + at) : Overran(); }
    std::uint32_t Le32(std::size_t at) const { return Has(at, 4) ? LoadLe32(data_ + at) : Overran(); }
    std::uint64_t Le64(std::size_t at) const { return Has(at, 8) ? LoadLe64(data_ + at) : Overran(); }
    // [at, at + n) as a view of its own; an empty one (and this view overrun) when it does not fit.
    Bytes Sub(std::size_t at, std::size_t n) const {
        if (Has(at, n)) return Bytes(data_ + at, n);
        Overran();
        Bytes none;
        none.overrun_ = true;
        return none;
    }
    std::string_view Chars() const { return {reinterpret_cast<const char*>(data_), size_}; }
    bool Overrun() const { return overrun_; }

private:
    std::uint8_t Overran() const {
        overrun_ = true;
        return 0;
    }

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    mutable bool overrun_ = false;  // the view's own record of its reads, not of the bytes
};

// Exactly `n` bytes at `offset` of `fd` (pread, so any thread); false when the file ends first or
// cannot be read.
bool ReadFully(int fd, std::uint64_t offset, void* buf, std::size_t n);

// One archive file. Read() goes straight to the file and may run on several threads at once;
// ReadAhead() and Copy() use the window and belong to one thread.
class FileSource {
public:
    static constexpr std::size_t kWindow = 64 * 1024;

    FileSource() = default;
    // Reads through `fd`, which stays the caller's; its size is fstat's for a regular file, else 0.
    explicit FileSource(int fd);
    // The same with the size already known.
    FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~FileSource();
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // Opens `path` for this source to close. False with errno set when it is not a readable
    // regular file (non-blocking, so that a FIFO is refused at once instead of waited on).
    bool Open(const std::string& path);
    // Reads through `fd` from now on (closed here when `owned`), whose size is `size`. The window
    // is kept when it is the same descriptor and size again.
    void Attach(int fd, std::uint64_t size, bool owned);
    // Reads the file `other` has open through the same descriptor, which stays `other`'s to
    // close, with a window of its own.
    void Share(const FileSource& other);

    int Fd() const { return fd_; }
    std::uint64_t Size() const { return size_; }

    // Exactly `n` bytes at `offset` into `buf`; false when they are not all in the file.
    bool Read(std::uint64_t offset, void* buf, std::size_t n) const;

    // The `n` bytes at `offset`, from the window. On a miss the window is refilled with `fill`
    // bytes from `offset` (at least `n`, at most what the file holds) in one read. Nothing when
    // the bytes are not all in the file or cannot be read. The view lasts until the next
    // ReadAhead or Copy.
    std::optional<Bytes> ReadAhead(std::uint64_t offset, std::size_t n, std::size_t fill = kWindow) {
        // The window holds only bytes of the file, so a hit needs no other check.
        if (Holds(offset, n)) return Bytes(window_.get() + (offset - start_), n);
        return ReadAheadMiss(offset, n, fill);
    }
    // ReadAhead's bytes copied into `buf`.
    bool Copy(std::uint64_t offset, void* buf, std::size_t n, std::size_t fill = kWindow);

    // Gives the window's memory back, for a source kept after its walk (Read() needs none):
    // memory held through the rest of a listing made its later allocations fresh pages.
    void ReleaseWindow();

    // Whether the window holds [offset, offset + n), and where it lies: for callers that size
    // the next fill by how the last one served.
    bool Holds(std::uint64_t offset, std::size_t n) const {
        return offset >= start_ && offset - start_ <= length_ && n <= length_ - (offset - start_);
    }
    std::uint64_t WindowStart() const { return start_; }
    std::size_t WindowLength() const { return length_; }

private:
    std::optional<Bytes> ReadAheadMiss(std::uint64_t offset, std::size_t n, std::size_t fill);
    bool Fill(std::uint64_t offset, std::size_t n, std::size_t want);

    int fd_ = -1;
    bool owned_ = false;
    std::uint64_t size_ = 0;
    std::unique_ptr<std::uint8_t[]> window_;  // bytes [start_, start_ + length_) of the file
    std::size_t capacity_ = 0;
    std::uint64_t start_ = 0;
    std::size_t length_ = 0;
};

}  // namespace arc
