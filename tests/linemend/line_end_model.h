// The line-end rule for a whole input, written plainly for the tests to hold the program
// against: every carriage return is followed by exactly one line feed.
#pragma once

#include <cstddef>
#include <string>

namespace linemend_model {

inline std::string model(const std::string& in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        out += in[i];
        if (in[i] == '\r' && (i + 1 == in.size() || in[i + 1] != '\n')) out += '\n';
    }
    return out;
}

}  // namespace linemend_model
