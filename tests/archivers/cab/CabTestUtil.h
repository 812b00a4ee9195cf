#pragma once
// Shared helpers of the CAB tests: fixture paths and decoding one entry into memory.
#include <memory>
#include <string>

#include "CabReader.h"
#include "Format.h"
#include "support/Files.h"

namespace cabtest {

inline std::string Fixture(const std::string& name) { return std::string(CAB_TEST_DATA) + "/" + name; }
inline std::string Corpus(const std::string& rel) { return std::string(CAB_CORPUS) + "/" + rel; }

// Keeps everything it is given, so a test sees any byte beyond an entry's declared size.
class KeepAll : public arc::Sink {
public:
    bool Write(const std::uint8_t* data, std::size_t size) override {
        bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    std::string bytes;
};

struct Opened {
    std::unique_ptr<arc::Reader> reader;
    int rc = -1;
    std::string reason;
};

inline Opened Open(const std::string& path, const cab::Limits* limits = nullptr) {
    Opened o;
    o.reader = limits ? cab::CreateReaderWithLimits(*limits) : cab::CreateReader();
    o.rc = o.reader->Open(path, o.reason);
    return o;
}

struct Decoded {
    int rc = -1;
    std::string bytes;
    std::string reason;
};

inline Decoded Decode(arc::Reader& r, std::size_t index) {
    Decoded d;
    KeepAll sink;
    d.rc = r.Decode(index, sink, d.reason);
    d.bytes = std::move(sink.bytes);
    return d;
}

inline std::size_t IndexOf(const arc::Reader& r, const std::string& name) {
    const auto& e = r.Entries();
    for (std::size_t i = 0; i < e.size(); ++i)
        if (e[i].name == name) return i;
    return e.size();
}

}  // namespace cabtest
