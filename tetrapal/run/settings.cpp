// The switch table and the switches with rules of their own.
#include "tetrapal/run/settings.h"

#include <cctype>
#include <cstring>
#include <string>

namespace tetrapal {

namespace {

// A switch that sets one number. Its value text starts after the letter (after
// "c" and the next character for the contrast limits). A number outside lo..hi
// gives the setting's default, or is clamped into the range (`clamps`); an
// empty value text gives `empty` where the switch has that rule (else it reads
// as any text without digits).
constexpr int16_t no_empty_rule = -1;

struct number_switch {
    char letter;               // lower case
    char second;               // for "c": 'd' the dark limit, 0 any other character
    int16_t settings::*field;
    int16_t lo;
    int16_t hi;
    int16_t empty;  // no_empty_rule: none
    bool clamps;
};

constexpr number_switch number_switches[] = {
    {'c', 'd', &settings::dark_limit, 0, 64, no_empty_rule, false},
    {'c', 0, &settings::lite_limit, 191, 255, no_empty_rule, false},
    {'e', 0, &settings::min_error, 8, 50, no_empty_rule, false},
    {'a', 0, &settings::distribution, 50, 400, no_empty_rule, false},
    {'m', 0, &settings::min_pixels, 1, 32000, no_empty_rule, false},
    {'n', 0, &settings::max_colors, 64, 256, 255, false},
    {'i', 0, &settings::input_gamma, 10, 30, no_empty_rule, false},
    {'o', 0, &settings::output_gamma, 10, 30, default_settings.output_gamma, true},
    {'r', 0, &settings::red_shift, 0, 4, no_empty_rule, false},
    {'g', 0, &settings::green_shift, 0, 4, no_empty_rule, false},
    {'b', 0, &settings::blue_shift, 0, 4, no_empty_rule, false},
};

// The number of `value` for switch `sw`, as the rule of the switch has it;
// `read_as` tells the note how the switch was read when its letters do not say.
int16_t switch_value(const number_switch& sw, const console& con, const char* arg, const char* value,
                     const char* read_as = "")
{
    if (value[0] == '\0' && sw.empty != no_empty_rule) return sw.empty;
    const int64_t v = read_number(value);
    if (v >= sw.lo && v <= sw.hi) return static_cast<int16_t>(v);
    const int16_t used = sw.clamps ? (v < sw.lo ? sw.lo : sw.hi) : default_settings.*sw.field;
    note_out_of_range(con, arg, read_as, sw.lo, sw.hi, used);
    return used;
}

// One weight from a -w character: its value minus that of "0", kept to 1..8.
// The character is signed, so a byte above 127 counts below 1.
int16_t weight_of(char ch)
{
    int v = static_cast<signed char>(ch) - '0';
    if (v < 1) v = 1;
    if (v > 8) v = 8;
    return static_cast<int16_t>(v);
}

// True when a -w character gives the weight its digit says, 1 to 8.
bool weight_kept(char ch)
{
    return ch >= '1' && ch <= '8';
}

void apply_weights(settings& cfg, const console& con, const char* arg, const char* text)
{
    if (std::strlen(text) < 3) {
        note_weights(con, arg, "has fewer than three digits", cfg.red_weight, cfg.green_weight, cfg.blue_weight);
        return;
    }
    const int16_t r = weight_of(text[0]);
    const int16_t g = weight_of(text[1]);
    const int16_t b = weight_of(text[2]);
    if (r + g + b > 10) {
        cfg.red_weight = default_settings.red_weight;
        cfg.green_weight = default_settings.green_weight;
        cfg.blue_weight = default_settings.blue_weight;
        note_weights(con, arg, "adds up to more than 10", cfg.red_weight, cfg.green_weight, cfg.blue_weight);
    } else {
        cfg.red_weight = r;
        cfg.green_weight = g;
        cfg.blue_weight = b;
        if (!weight_kept(text[0]) || !weight_kept(text[1]) || !weight_kept(text[2])) {
            note_weights(con, arg, "has digits outside 1..8, each kept to 1..8", r, g, b);
        }
    }
}

}  // namespace

int64_t read_number(const char* text)
{
    constexpr int64_t ceiling = int64_t{1} << 40;  // far beyond every range
    const char* p = text;
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)) != 0) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        if (v < ceiling) v = v * 10 + (*p - '0');
        ++p;
    }
    return negative ? -v : v;
}

int16_t apply_switch(settings& cfg, const console& con, const char* arg)
{
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(arg[1])));
    const char* value = arg[1] == '\0' ? arg + 1 : arg + 2;
    switch (letter) {
    case 'd':
        cfg.fast_select = false;
        return 0;
    case 'f':
        cfg.fixed_palette = true;
        return 0;
    case 'w':
        apply_weights(cfg, con, arg, value);
        return 0;
    case 'c':
        // "-c" alone has no number to read: the lite limit's default.
        if (value[0] == '\0') {
            cfg.lite_limit = default_settings.lite_limit;
            return 0;
        }
        break;
    default:
        break;
    }
    if (letter == '\0') return 1;
    for (const number_switch& sw : number_switches) {
        if (sw.letter != letter) continue;
        if (sw.second == 0) {
            if (letter != 'c') {
                cfg.*sw.field = switch_value(sw, con, arg, value);
                return 0;
            }
            // After "c" any character but "d" selects the lite limit; the number follows it.
            const bool named = value[0] == 'l' || value[0] == 'L';
            const std::string read_as = named ? std::string() : " (the lite limit, read from \"" + std::string(value + 1) + "\")";
            cfg.*sw.field = switch_value(sw, con, arg, value + 1, read_as.c_str());
            return 0;
        }
        if (std::tolower(static_cast<unsigned char>(value[0])) == sw.second) {
            cfg.*sw.field = switch_value(sw, con, arg, value + 1);
            return 0;
        }
    }
    return 1;
}

}  // namespace tetrapal
