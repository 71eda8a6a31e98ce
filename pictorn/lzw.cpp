// The LZW decoder: sub-blocks gathered and read through a wide bit accumulator, one
// decoding loop in which a table string is copied from the output decoded before it,
// or walked through the string table where it cannot be.
#include "pictorn/lzw.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace pictorn {

namespace {

// ---- The decoder's recent output ------------------------------------------------------
//
// A table code made since the last clear code stands for a string that was decoded once
// already, in one piece: the previous code's string and the first colour after it. The
// string is copied from there instead of walked through the table, as long as it lies
// within the last `window_size` pixels. Below the output lie the single-pixel strings
// of the codes below the clear code, and one byte 0, the string of code 0 that the first
// table entry extends when the data do not begin with a clear code.
//
// Pixels are handed to the sink in batches, and always before a fault, so that faults
// come after the pixels decoded before them. Room for two windows beyond the one kept
// means the kept window moves back to the start once every two windows of output.
constexpr std::size_t literal_count = 2048;              // codes below the widest clear code
constexpr std::size_t output_start = literal_count + 16;
constexpr std::size_t window_size = std::size_t{1} << 17;
constexpr std::size_t move_at = output_start + 3 * window_size;
constexpr std::size_t batch_size = 16384;
// Beyond move_at: the longest string one code can produce, and the 16 bytes that short
// copies write past it.
constexpr std::size_t recent_size = move_at + table_size + 32;

// The data sub-blocks are gathered here, without their length bytes, and codes are read
// from there through a 64-bit accumulator that takes up to eight bytes at a time.
constexpr std::size_t stage_size = 16384;

// Where the string of each code lies in the recent output: its index there, its length
// and its first colour. A length of 0 sends the code to the slow path: the clear and end
// codes, codes not yet defined, strings that have left the window, and every table code
// while strings are walked.
struct string_ref {
    uint32_t pos;
    uint16_t len;
    uint8_t first;
    uint8_t unused;
};

// The string table and the buffers, about 420 KiB, taken zeroed from the system (which
// gives untouched pages) rather than cleared.
struct lzw_tables {
    std::array<uint16_t, table_size> prefix;   // code of the string that a code extends
    std::array<uint8_t, table_size> lastchar;  // last colour index of a code's string
    std::array<uint8_t, table_size> stack;     // a walked string, last colour first, growing down
    std::array<string_ref, table_size> strings;
    std::array<uint8_t, recent_size> recent;   // the recent output
    std::array<uint8_t, stage_size> staged;    // gathered sub-blocks
};

struct free_deleter {
    void operator()(void* p) const { std::free(p); }
};

struct bit_reader {
    const uint8_t* in;      // next byte not yet in codebuf
    const uint8_t* limit;   // the reader goes no further before it handles what is due there
    uint64_t codebuf;       // bits taken from the least significant end; bits above
                            // bitsleft are 0 or those of the next bytes
    unsigned bitsleft;
};

// One run of the decoder over its tables, its source and its sink.
struct decoder {
    lzw_tables& t;
    byte_source& in;
    const pixel_sink& sink;
    std::size_t handed = 0;     // recent output before this index is with the sink (or not pixels)
    std::size_t staged_end = 0;     // bytes gathered
    std::size_t staged_limit = 0;   // see bit_reader::limit
    bool short_due = false;     // staged_limit is where a short sub-block begins: its fault is due
    bool ended = false;         // the data have ended (zero-length block or end of file)

    void hand_over(std::size_t end) {
        if (end > handed)
            sink.pixels(sink.target, t.recent.data() + handed, static_cast<uint32_t>(end - handed));
        handed = end;
    }

    // Every fault comes after the pixels decoded before it; `end` is the output decoded so far.
    void report(fault why, std::size_t end) {
        hand_over(end);
        sink.fault(sink.target, why);
    }

    // Table codes from `from` up go through the slow path until they are made again.
    void forget_strings(unsigned from, unsigned to) {
        for (unsigned k = from; k < to; ++k) t.strings[k].len = 0;
    }

    // The single-pixel strings of the codes below `clear`, for copying, and no strings above.
    void set_literals(unsigned clear) {
        for (unsigned k = 0; k < literal_count; ++k) t.recent[k] = static_cast<uint8_t>(k);
        t.recent[output_start - 1] = 0;
        for (unsigned k = 0; k < clear; ++k) t.strings[k] = string_ref{k, 1, static_cast<uint8_t>(k), 0};
        forget_strings(clear, static_cast<unsigned>(table_size));
    }

    // Hands the pixels decoded so far to the sink and, once the output reaches move_at,
    // moves the last window of it back to the start: table strings that lie in the window
    // move with it, older ones are forgotten. Returns the output's new end.
    std::size_t make_room(std::size_t end, unsigned first_table_code) {
        hand_over(end);
        if (end < move_at) return end;
        const std::size_t from = end - window_size;
        const std::size_t drop = from - output_start;
        std::memmove(t.recent.data() + output_start, t.recent.data() + from, window_size);
        for (unsigned k = first_table_code; k < static_cast<unsigned>(table_size); ++k) {
            string_ref& s = t.strings[k];
            if (s.len == 0) continue;
            if (s.pos >= from) s.pos = static_cast<uint32_t>(s.pos - drop);
            else s.len = 0;
        }
        handed = output_start + window_size;
        return handed;
    }

    // Gathers sub-blocks behind the bytes still unread from `from` on, each read with one
    // read of its full length, until the next might not fit, the data end or a short
    // block has been read. A short block is used as it stands: the bytes that did not
    // arrive keep the values that the sub-blocks read before it left there. Its fault is
    // due when the codes reach it.
    void stage_blocks(const uint8_t* from) {
        uint8_t* const staged = t.staged.data();
        keep_last_full_block();
        const auto keep = static_cast<std::size_t>(staged + staged_end - from);
        std::memmove(staged, from, keep);
        staged_end = keep;
        while (!ended && staged_end + 255 <= stage_size) {
            const int length = in.byte();
            if (length <= 0) {
                ended = true;
                break;
            }
            const auto count = static_cast<std::size_t>(length);
            uint8_t* const block = staged + staged_end;
            const std::size_t got = in.read(block, count);
            if (got != count) {
                keep_last_full_block();
                std::memcpy(block + got, last_block.data() + got, count - got);
                short_due = true;
                staged_limit = staged_end;
                staged_end += count;
                return;
            }
            // A block of 255 bytes sets every byte a later short block could miss: it is
            // only noted. A shorter one goes into last_block at once.
            if (count == 255) {
                last_full = block;
            } else {
                keep_last_full_block();
                std::memcpy(last_block.data(), block, count);
            }
            staged_end += count;
        }
        staged_limit = staged_end;
    }

    // The latest block of 255 bytes, if noted, into last_block.
    void keep_last_full_block() {
        if (last_full == nullptr) return;
        std::memcpy(last_block.data(), last_full, last_block.size());
        last_full = nullptr;
    }

    // At least `width` bits into codebuf, byte by byte up to the limit, then what is due
    // there: the fault of a short sub-block, or more sub-blocks. False when the data end
    // first; the bits still held are dropped. `end` is the output decoded so far.
    [[gnu::noinline]] bool fill_bits(bit_reader& r, unsigned width, std::size_t end) {
        for (;;) {
            while (r.bitsleft < width && r.in < r.limit) {
                r.codebuf |= static_cast<uint64_t>(*r.in++) << r.bitsleft;
                r.bitsleft += 8;
            }
            if (r.bitsleft >= width) return true;
            if (short_due) {
                short_due = false;
                staged_limit = staged_end;
                r.limit = t.staged.data() + staged_limit;
                report(fault::short_sub_block, end);
                continue;
            }
            if (ended) return false;
            stage_blocks(r.in);
            r.in = t.staged.data();
            r.limit = t.staged.data() + staged_limit;
        }
    }

    // Each byte of a sub-block as the latest sub-block long enough to reach it left it,
    // as far as the blocks are copied here; a short block keeps those where it ends early.
    std::array<uint8_t, 255> last_block{};
    const uint8_t* last_full = nullptr;      // a block of 255 bytes in the stage, not yet copied
};

uint64_t load_le64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// The next code of `width` bits into `code`; false at the end of the data.
[[gnu::always_inline]] inline bool getcode(decoder& d, bit_reader& r, unsigned width, unsigned& code, std::size_t end) {
    if (r.bitsleft < width) {
        if (r.limit - r.in >= 8) {
            r.codebuf |= load_le64(r.in) << r.bitsleft;
            r.in += (63 - r.bitsleft) >> 3;
            r.bitsleft |= 56;
        } else {
            bit_reader t = r;
            const bool more = d.fill_bits(t, width, end);
            r = t;
            if (!more) return false;
        }
    }
    code = static_cast<unsigned>(r.codebuf) & ((1u << width) - 1);
    r.codebuf >>= width;
    r.bitsleft -= width;
    return true;
}

// Expands table code `code` onto the stack below `top`, last colour first, down to its
// first colour; returns the new top, or nullptr when the chain is longer than the stack
// (only from codes beyond the table as built). `first` receives the first colour's code.
uint8_t* walk_string(const lzw_tables& t, unsigned code, unsigned maxcol, uint8_t* top, unsigned& first) {
    const uint8_t* const bottom = t.stack.data();
    while (code > maxcol) {
        if (top == bottom) return nullptr;
        *--top = t.lastchar[code];
        code = t.prefix[code];
    }
    if (top == bottom) return nullptr;
    first = code;
    *--top = static_cast<uint8_t>(code);
    return top;
}

// Copies the string of `len` bytes at `from` to `to`, where `from` + `len` <= `to`:
// output decoded before, or a single-pixel string. Short strings move as one 16-byte
// block (the room behind `to` and behind the single-pixel strings is reserved).
inline void copy_string(uint8_t* to, const uint8_t* from, std::size_t len) {
    if (len <= 16) std::memmove(to, from, 16);
    else std::memcpy(to, from, len);
}

// The decoding loop. Every code goes through the same rules: a clear code restarts the
// table, the end code ends, any other code's string goes to the output and makes the
// next table entry from the previous code's string and this string's first colour.
// Strings come from the recent output while every table code below nextcode was made
// since the last clear code from codes inside the table (`copying`); after a code beyond
// the table, and for code widths below 3 (whose table starts full and skips its first
// entry), every table string is walked through the table until the next clear code.
void decode_codes(decoder& d) {
    lzw_tables& t = d.t;
    const int size_byte = d.in.byte();
    if (size_byte < 0) {
        // No code width at all: reported for the missing byte and for the width it leaves.
        d.report(fault::missing_size_byte, 0);
        d.report(fault::no_code_width, 0);
        return;
    }
    const unsigned initialcodesize = static_cast<unsigned>(size_byte) + 1;
    // Wider codes would put the clear code beyond the string table.
    if (initialcodesize > static_cast<unsigned>(max_codesize)) {
        d.report(fault::code_size_too_wide, 0);
        return;
    }
    if (initialcodesize < 3 || initialcodesize > 9) d.report(fault::unusual_code_size, 0);

    const unsigned clearcode = 1u << (initialcodesize - 1);
    const unsigned endcode = clearcode + 1;
    const unsigned maxcol = clearcode - 1;
    const bool may_copy = initialcodesize >= 3;
    bool copying = may_copy;
    unsigned codesize = initialcodesize;
    unsigned nextcode = clearcode + 2;
    // Before the first clear code the previous string is that of code 0, a single 0
    // just below the output, and oldcode and finchar are 0.
    unsigned oldcode = 0;
    uint8_t finchar = 0;        // the first colour of the latest string
    std::size_t end = output_start;
    std::size_t prev_len = 1;   // the latest string ends at `end`; its length
    d.set_literals(clearcode);
    d.handed = output_start;
    std::size_t due = end + batch_size;   // where the next hand-over (or move) is due
    uint8_t* const bytes = t.recent.data();
    uint8_t* const stack_end = t.stack.data() + t.stack.size();
    bit_reader r{t.staged.data(), t.staged.data(), 0, 0};

    unsigned c = 0;
    for (;;) {
        if (!getcode(d, r, codesize, c, end)) break;
        uint8_t* const to = bytes + end;
        const string_ref s = t.strings[c];
        std::size_t len = s.len;
        uint8_t first = s.first;
        if (len != 0) [[likely]] {
            copy_string(to, bytes + s.pos, len);
        } else if (c == clearcode) [[unlikely]] {
            // The code width and the table start again; repeated clear codes act as one.
            // The first code after them is one pixel (0 when it is not in the table) and
            // makes no entry.
            d.forget_strings(clearcode + 2, nextcode);
            codesize = initialcodesize;
            nextcode = clearcode + 2;
            copying = may_copy;
            do {
                if (!getcode(d, r, codesize, c, end)) break;
            } while (c == clearcode);
            if (c == clearcode || c == endcode) break;
            if (c >= nextcode) c = 0;
            oldcode = c;
            *to = static_cast<uint8_t>(c);
            prev_len = 1;
            finchar = static_cast<uint8_t>(c);
            end += 1;
            if (end >= due) {
                end = d.make_room(end, clearcode + 2);
                due = end + batch_size < move_at ? end + batch_size : move_at;
            }
            continue;
        } else if (c == endcode) [[unlikely]] {
            break;
        } else if (c == nextcode && copying) {
            // The code about to be defined: the previous string and its own first colour.
            copy_string(to, to - prev_len, prev_len);
            to[prev_len] = finchar;
            len = prev_len + 1;
            first = finchar;
        } else [[unlikely]] {
            // Walked through the table: a string that has left the window (then copied
            // from here on), the code about to be defined while walking, and a code
            // beyond the table, after which strings are walked until the next clear code.
            unsigned code = c;
            uint8_t* top = stack_end;
            if (code == nextcode) {
                *--top = finchar;
                code = oldcode;
            } else if (code > nextcode) {
                d.report(fault::code_beyond_table, end);
                if (copying) d.forget_strings(clearcode + 2, static_cast<unsigned>(table_size));
                copying = false;
            }
            unsigned first_code = 0;
            top = walk_string(t, code, maxcol, top, first_code);
            if (top == nullptr) {
                d.report(fault::chain_too_long, end);
                break;
            }
            len = static_cast<std::size_t>(stack_end - top);
            std::memcpy(to, top, len);
            first = static_cast<uint8_t>(first_code);
            if (copying) t.strings[c] = string_ref{static_cast<uint32_t>(end), static_cast<uint16_t>(len), first, 0};
        }
        // The next entry, while the table has room; the codes are one bit wider from the
        // code after the one that reaches 2^codesize, up to 12 bits.
        const unsigned maxcode = 1u << codesize;
        if (nextcode < maxcode) {
            t.strings[nextcode] = string_ref{static_cast<uint32_t>(end - prev_len),
                                             static_cast<uint16_t>(copying ? prev_len + 1 : 0), finchar, 0};
            t.prefix[nextcode] = static_cast<uint16_t>(oldcode);
            t.lastchar[nextcode] = first;
            oldcode = c;
        }
        if (nextcode < static_cast<unsigned>(table_size)) ++nextcode;
        if (nextcode >= maxcode && codesize < static_cast<unsigned>(max_codesize)) ++codesize;
        prev_len = len;
        finchar = first;
        end += len;
        if (end >= due) [[unlikely]] {
            end = d.make_room(end, clearcode + 2);
            due = end + batch_size < move_at ? end + batch_size : move_at;
        }
    }
    d.hand_over(end);
}

}  // namespace

bool decompress(byte_source& in, const pixel_sink& out) {
    std::unique_ptr<lzw_tables, free_deleter> tables(static_cast<lzw_tables*>(std::calloc(1, sizeof(lzw_tables))));
    if (!tables) return false;
    decoder d{*tables, in, out};
    decode_codes(d);
    return true;
}

}  // namespace pictorn
