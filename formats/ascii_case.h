// ASCII case folding, the way the layer compares names without regard to case (file and
// module names, resource names and types, version keys): the letters a to z become A to
// Z (or back), and every other byte stands for itself.
#pragma once

namespace formats {

inline char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace formats
