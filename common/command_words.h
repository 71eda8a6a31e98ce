// The command-line words the converters share: "-" for a standard stream, and the
// options flatchar and linemend read before their names (-q, --in-place and "--").
#pragma once

#include <cstring>
#include <vector>

namespace common {

// "-" names standard input as the source and standard output as the destination; a
// file of that name is reached as ./-.
inline bool is_standard_stream(const char* arg) { return arg[0] == '-' && arg[1] == '\0'; }

struct leading_options {
    bool quiet = false;              // -q, --quiet
    bool in_place = false;           // --in-place: each name converted into itself
    std::vector<const char*> names;  // every argument after the options
};

// What a program's own option reader made of argv[a].
enum class own_option { not_one, taken, wrong };

// Reads the options before the names: -q or --quiet, --in-place, "--" (after which every
// argument is a name), and the program's own, which `own(a)` reads at argv[a] (moving `a`
// past any value it takes). The first argument that is none of these starts the names.
// Returns false when `own` finds its option wrong.
template <class Own>
bool read_leading_options(int argc, char* argv[], leading_options& o, Own&& own) {
    int a = 1;
    for (; a < argc; ++a) {
        const char* arg = argv[a];
        if (std::strcmp(arg, "-q") == 0 || std::strcmp(arg, "--quiet") == 0) {
            o.quiet = true;
        } else if (std::strcmp(arg, "--in-place") == 0) {
            o.in_place = true;
        } else if (std::strcmp(arg, "--") == 0) {
            ++a;
            break;
        } else {
            const own_option got = own(a);
            if (got == own_option::wrong) return false;
            if (got == own_option::not_one) break;
        }
    }
    for (; a < argc; ++a) o.names.push_back(argv[a]);
    return true;
}

}  // namespace common
