// ASCII case folding, the way the layer compares names without regard to case (file and
// module names, resource names and types, version keys): the letters a to z become A to
// Z, and every other byte stands for itself.
#pragma once

namespace winapi {

inline char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace winapi
