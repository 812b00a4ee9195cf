#pragma once
#include <cstdint>
#include <string>

#include "Format.h"
#include "support/Files.h"

namespace arjtest {

inline std::string Data(const std::string& name) { return std::string(ARJ_DATA) + "/" + name; }

class StringSink : public arc::Sink {
public:
    bool Write(const std::uint8_t* data, std::size_t size) override {
        bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    std::string bytes;
};

}  // namespace arjtest
