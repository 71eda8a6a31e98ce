// The palette engine of a test, kept for the test binary and made anew per test.
#include "engine_fixture.h"

#include <memory>

#include "tetrapal/run/image_palette.h"

namespace tetrapal {

namespace {

// Members are built in the order declared, so cfg and tones must stay above pe, which is
// constructed from them.
struct engine_state {
    settings cfg;
    tone_tables tones;
    palette_engine pe{cfg, tones};
    tga_reader reader;

    engine_state()
    {
        // Identity tables: each level maps to itself until a test assigns others.
        for (int x = 0; x < 256; ++x) {
            tones.input_tone[static_cast<std::size_t>(x)] = static_cast<uint8_t>(x);
            tones.output_tone[static_cast<std::size_t>(x)] = static_cast<uint8_t>(x);
        }
    }
};

// Returns the pointer itself by reference so that reset_engine can replace the whole state.
std::unique_ptr<engine_state>& state()
{
    static std::unique_ptr<engine_state> s = std::make_unique<engine_state>();
    return s;
}

}  // namespace

palette_engine& engine() { return state()->pe; }
settings& cfg() { return state()->cfg; }
tone_tables& tones() { return state()->tones; }
tga_reader& reader() { return state()->reader; }
// References obtained earlier from engine(), cfg(), tones() or reader() dangle after this call.
void reset_engine() { state() = std::make_unique<engine_state>(); }

tga_fault open_reader(std::FILE* source)
{
    const tga_fault f = tga_open(reader(), source);
    return f != tga_ok ? f : tga_read_block(reader());
}

int16_t run_palette(int16_t n)
{
    // Needs a successful open_reader first, as the rows come from the shared reader.
    return image_palette(engine(), console{}, reader(), n);
}

}  // namespace tetrapal
