#include "pictorn/lzw.h"

#include <cstdio>
#include <cstring>

#include "pictorn/pictorn.h"

namespace pictorn {

int16_t eofflag = 0;
std::array<uint8_t, 256> rasterblock{};
int16_t rblen = 0;
std::array<uint16_t, table_size> prefix{};
std::array<uint8_t, table_size> lastchar{};
std::array<uint8_t, table_size> buf{};
uint8_t* bufp = nullptr;
std::array<uint64_t, fault_kinds> fault_counts{};

void perr(fault why) {
    ++fault_counts[static_cast<std::size_t>(why)];
    std::printf("error\n");
}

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
// Pixels are handed to the writer in batches, and always before a message, so that
// messages and progress lines keep their order. Room for two windows beyond the one kept
// means the kept window moves back to the start once every two windows of output.
constexpr std::size_t literal_count = 2048;              // codes below the widest clear code
constexpr std::size_t output_start = literal_count + 16;
constexpr std::size_t window_size = std::size_t{1} << 17;
constexpr std::size_t move_at = output_start + 3 * window_size;
constexpr std::size_t batch_size = 16384;
// Beyond move_at: the longest string one code can produce, and the 16 bytes that short
// copies write past it.
constexpr std::size_t recent_size = move_at + table_size + 32;

struct recent_output {
    std::array<uint8_t, recent_size> bytes{};
    std::size_t handed = 0;      // bytes before this index are with the writer (or not pixels)
};
recent_output recent;

// Where the string of each code lies in the recent output: its index there, its length
// and its first colour. A length of 0 sends the code to the slow path: the clear and end
// codes, codes not yet defined, and strings that have left the window.
struct string_ref {
    uint32_t pos;
    uint16_t len;
    uint8_t first;
    uint8_t unused;
};
std::array<string_ref, table_size> strings{};

void hand_to_writer(std::size_t end) {
    if (end > recent.handed)
        putpixels(recent.bytes.data() + recent.handed, static_cast<uint32_t>(end - recent.handed));
    recent.handed = end;
}

// Every message comes after the pixels decoded before it; `end` is the output decoded so far.
void report(fault why, std::size_t end) {
    hand_to_writer(end);
    perr(why);
}

// Table codes from `from` up go through the slow path until they are made again.
void forget_strings(unsigned from, unsigned to) {
    for (unsigned k = from; k < to; ++k) strings[k].len = 0;
}

// The single-pixel strings of the codes below `clear`, for copying, and no strings above.
void set_literals(unsigned clear) {
    for (unsigned k = 0; k < literal_count; ++k) recent.bytes[k] = static_cast<uint8_t>(k);
    recent.bytes[output_start - 1] = 0;
    for (unsigned k = 0; k < clear; ++k)
        strings[k] = string_ref{k, 1, static_cast<uint8_t>(k), 0};
    forget_strings(clear, static_cast<unsigned>(table_size));
}

// Hands the pixels decoded so far to the writer and, once the output reaches move_at,
// moves the last window of it back to the start: table strings that lie in the window
// move with it, older ones are forgotten. Returns the output's new end.
std::size_t make_room(std::size_t end, unsigned first_table_code) {
    hand_to_writer(end);
    if (end < move_at) return end;
    const std::size_t from = end - window_size;
    const std::size_t drop = from - output_start;
    std::memmove(recent.bytes.data() + output_start, recent.bytes.data() + from, window_size);
    for (unsigned k = first_table_code; k < static_cast<unsigned>(table_size); ++k) {
        string_ref& s = strings[k];
        if (s.len == 0) continue;
        if (s.pos >= from) s.pos = static_cast<uint32_t>(s.pos - drop);
        else s.len = 0;
    }
    recent.handed = output_start + window_size;
    return recent.handed;
}

// Where the next hand-over (or move) is due for output ending at `end`.
std::size_t check_at(std::size_t end) { return end + batch_size < move_at ? end + batch_size : move_at; }

// ---- Reading codes ------------------------------------------------------------------
//
// The data sub-blocks are gathered, without their length bytes, in `staged`; codes are
// read from there through a 64-bit accumulator that takes up to eight bytes at a time.

constexpr std::size_t stage_size = 16384;

struct staged_data {
    std::array<uint8_t, stage_size> bytes{};
    std::size_t end = 0;        // bytes held
    std::size_t limit = 0;      // the reader goes no further before it handles what is due there
    bool short_due = false;     // limit is where a short sub-block begins: its message is due
};
staged_data staged;

// Gathers sub-blocks behind the bytes still unread from `from` on, each read with one
// read of its full length, until the next might not fit, the data end (eofflag) or a
// short block has been read. A short block is used as it stands: the bytes that did not
// arrive keep the values of the sub-block read before it. Its message is due when the
// codes reach it.
void stage_blocks(const uint8_t* from) {
    const auto keep = static_cast<std::size_t>(staged.bytes.data() + staged.end - from);
    std::memmove(staged.bytes.data(), from, keep);
    staged.end = keep;
    while (eofflag == 0 && staged.end + 255 <= stage_size) {
        const int length = std::getc(infile.get());
        if (length == EOF || length == 0) {
            eofflag = 1;
            break;
        }
        rblen = static_cast<int16_t>(length);
        const auto count = static_cast<std::size_t>(rblen);
        const std::size_t got = std::fread(rasterblock.data(), 1, count, infile.get());
        std::memcpy(staged.bytes.data() + staged.end, rasterblock.data(), count);
        if (got != count) {
            staged.short_due = true;
            staged.limit = staged.end;
            staged.end += count;
            return;
        }
        staged.end += count;
    }
    staged.limit = staged.end;
}

struct bit_reader {
    const uint8_t* in;      // next byte not yet in codebuf
    const uint8_t* limit;   // see staged.limit
    uint64_t codebuf;       // bits taken from the least significant end; bits above
                            // bitsleft are 0 or those of the next bytes
    unsigned bitsleft;
};

bit_reader start_reading() {
    staged.end = 0;
    staged.limit = 0;
    staged.short_due = false;
    return bit_reader{staged.bytes.data(), staged.bytes.data(), 0, 0};
}

// At least `width` bits into codebuf, byte by byte up to the limit, then what is due
// there: the message of a short sub-block, or more sub-blocks. False when the data end
// first; the bits still held are dropped. `end` is the output decoded so far.
[[gnu::noinline]] bool fill_bits(bit_reader& r, unsigned width, std::size_t end) {
    for (;;) {
        while (r.bitsleft < width && r.in < r.limit) {
            r.codebuf |= static_cast<uint64_t>(*r.in++) << r.bitsleft;
            r.bitsleft += 8;
        }
        if (r.bitsleft >= width) return true;
        if (staged.short_due) {
            staged.short_due = false;
            staged.limit = staged.end;
            r.limit = staged.bytes.data() + staged.limit;
            report(fault::short_sub_block, end);
            continue;
        }
        if (eofflag != 0) return false;
        stage_blocks(r.in);
        r.in = staged.bytes.data();
        r.limit = staged.bytes.data() + staged.limit;
    }
}

uint64_t load_le64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// The next code of `width` bits into `code`; false at the end of the data.
[[gnu::always_inline]] inline bool getcode(bit_reader& r, unsigned width, unsigned& code, std::size_t end) {
    if (r.bitsleft < width) {
        if (r.limit - r.in >= 8) {
            r.codebuf |= load_le64(r.in) << r.bitsleft;
            r.in += (63 - r.bitsleft) >> 3;
            r.bitsleft |= 56;
        } else {
            bit_reader t = r;
            const bool more = fill_bits(t, width, end);
            r = t;
            if (!more) return false;
        }
    }
    code = static_cast<unsigned>(r.codebuf) & ((1u << width) - 1);
    r.codebuf >>= width;
    r.bitsleft -= width;
    return true;
}

// ---- Decoding -----------------------------------------------------------------------

struct decoder {
    bit_reader reader;
    unsigned initialcodesize;
    unsigned clearcode;
    unsigned codesize;
    unsigned nextcode;
    unsigned oldcode;
    unsigned finchar;        // its low 8 bits are the first colour of the latest string
    std::size_t end;         // end of the recent output, where the previous code's
    unsigned prev_len;       // string ends; its length
};

enum class step { done, walk, copy };

// After a clear code: the code width and the table start again.
void restart_table(decoder& d) {
    d.codesize = d.initialcodesize;
    d.nextcode = d.clearcode + 2;
}

// Expands table code `code` onto the stack below `top`, last colour first, down to its
// first colour; returns the new top, or nullptr when the chain is longer than the stack
// (only from codes beyond the table as built). `first` receives the first colour's code.
uint8_t* walk_string(unsigned code, unsigned maxcol, uint8_t* top, unsigned& first) {
    while (code > maxcol) {
        if (top == buf.data()) return nullptr;
        *--top = lastchar[code];
        code = prefix[code];
    }
    if (top == buf.data()) return nullptr;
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

// Codes decoded by the rules themselves, every string walked through the table: before
// the first clear code with code widths below 3, and after a code beyond the table,
// until the next clear code. `c` is the code to decode first. Returns copy at a clear
// code after which strings can be copied again.
step walk_codes(decoder& d, unsigned c) {
    const unsigned maxcol = d.clearcode - 1;
    uint8_t* const stack_end = buf.data() + buf.size();
    for (;;) {
        if (d.end >= move_at) d.end = make_room(d.end, d.clearcode + 2);
        uint8_t* const to = recent.bytes.data() + d.end;
        if (c == d.clearcode) {
            restart_table(d);
            do {
                if (!getcode(d.reader, d.codesize, c, d.end)) return step::done;
            } while (c == d.clearcode);
            if (c == d.clearcode + 1) return step::done;
            if (c >= d.nextcode) c = 0;
            d.oldcode = c;
            d.finchar = c;
            *to = static_cast<uint8_t>(c);
            d.prev_len = 1;
            d.end += 1;
            if (d.initialcodesize >= 3) return step::copy;
        } else {
            uint8_t* top = stack_end;
            unsigned code = c;
            if (code == d.nextcode) {
                *--top = static_cast<uint8_t>(d.finchar);
                code = d.oldcode;
            } else if (code > d.nextcode) {
                report(fault::code_beyond_table, d.end);
            }
            top = walk_string(code, maxcol, top, d.finchar);
            if (top == nullptr) {
                report(fault::chain_too_long, d.end);
                return step::done;
            }
            bufp = top;
            const auto len = static_cast<std::size_t>(stack_end - bufp);
            std::memcpy(to, bufp, len);
            bufp = stack_end;
            d.prev_len = static_cast<unsigned>(len);
            d.end += len;
            // The codes are one bit wider from the code after the one that reaches
            // 2^codesize, up to 12 bits.
            const unsigned maxcode = 1u << d.codesize;
            if (d.nextcode < maxcode) {
                prefix[d.nextcode] = static_cast<uint16_t>(d.oldcode);
                lastchar[d.nextcode] = static_cast<uint8_t>(d.finchar);
                d.oldcode = c;
            }
            if (d.nextcode < static_cast<unsigned>(table_size)) ++d.nextcode;
            if (d.nextcode >= maxcode && d.codesize < static_cast<unsigned>(max_codesize)) ++d.codesize;
        }
        if (!getcode(d.reader, d.codesize, c, d.end) || c == d.clearcode + 1) return step::done;
    }
}

// Codes decoded by copying strings from the recent output: the same rules, while every
// table code below nextcode was made since the last clear code (or the start) from codes
// inside the table. The state is held in locals for the loop and put back in `d` around
// whatever leaves it. Returns walk, with the code in `c`, at a code beyond the table.
step copy_codes(decoder& d, unsigned& c) {
    bit_reader r = d.reader;
    const unsigned clearcode = d.clearcode;
    unsigned codesize = d.codesize;
    unsigned nextcode = d.nextcode;
    unsigned oldcode = d.oldcode;
    std::size_t end = d.end;
    unsigned prev_len = d.prev_len;
    uint8_t prev_first = static_cast<uint8_t>(d.finchar);
    std::size_t due = check_at(end);
    uint8_t* const bytes = recent.bytes.data();

    const auto put_back = [&]() {
        d.reader = r;
        d.codesize = codesize;
        d.nextcode = nextcode;
        d.oldcode = oldcode;
        d.finchar = prev_first;
        d.end = end;
        d.prev_len = prev_len;
    };

    for (;;) {
        if (!getcode(r, codesize, c, end)) break;
        uint8_t* const to = bytes + end;
        const string_ref s = strings[c];
        std::size_t len = s.len;
        uint8_t first = s.first;
        if (len != 0) {
            copy_string(to, bytes + s.pos, len);
        } else if (c == nextcode) {
            // The code about to be defined: the previous string and its own first colour.
            copy_string(to, to - prev_len, prev_len);
            to[prev_len] = prev_first;
            len = prev_len + 1;
            first = prev_first;
        } else if (c == clearcode) {
            forget_strings(clearcode + 2, nextcode);
            codesize = d.initialcodesize;
            nextcode = clearcode + 2;
            do {
                if (!getcode(r, codesize, c, end)) break;
            } while (c == clearcode);
            if (c == clearcode || c == clearcode + 1) break;
            if (c >= nextcode) c = 0;
            oldcode = c;
            *to = static_cast<uint8_t>(c);
            prev_len = 1;
            prev_first = static_cast<uint8_t>(c);
            end += 1;
            continue;
        } else if (c == clearcode + 1) {
            break;
        } else if (c > nextcode) {
            put_back();
            return step::walk;
        } else {
            // A table string that has left the window: walked through the table, and
            // from now on copied from here.
            unsigned first_code = 0;
            uint8_t* const stack_end = buf.data() + buf.size();
            uint8_t* top = walk_string(c, clearcode - 1, stack_end, first_code);
            if (top == nullptr) {
                report(fault::chain_too_long, end);
                break;
            }
            len = static_cast<std::size_t>(stack_end - top);
            std::memcpy(to, top, len);
            first = static_cast<uint8_t>(first_code);
            strings[c] = string_ref{static_cast<uint32_t>(end), static_cast<uint16_t>(len), first, 0};
        }
        // Below 12 bits the codes widen as soon as nextcode reaches 2^codesize, so that
        // nextcode < 2^codesize until the table is full.
        if (nextcode < static_cast<unsigned>(table_size)) {
            strings[nextcode] = string_ref{static_cast<uint32_t>(end - prev_len), static_cast<uint16_t>(prev_len + 1), prev_first, 0};
            prefix[nextcode] = static_cast<uint16_t>(oldcode);
            lastchar[nextcode] = first;
            oldcode = c;
            ++nextcode;
            if (nextcode == 1u << codesize && codesize < static_cast<unsigned>(max_codesize)) ++codesize;
        }
        prev_len = static_cast<unsigned>(len);
        prev_first = first;
        end += len;
        if (end >= due) {
            end = make_room(end, clearcode + 2);
            due = check_at(end);
        }
    }
    put_back();
    return step::done;
}

// The decoding loop; returns at the end code, the end of the data, or a chain longer
// than the stack.
void decode_codes() {
    const int size_byte = std::getc(infile.get());
    if (size_byte == EOF) {
        // No code width at all: reported for the missing byte and for the width it leaves.
        perr(fault::missing_size_byte);
        perr(fault::no_code_width);
        return;
    }
    decoder d{};
    d.initialcodesize = static_cast<unsigned>(size_byte) + 1;
    // Wider codes would put the clear code beyond the string table.
    if (d.initialcodesize > static_cast<unsigned>(max_codesize)) {
        perr(fault::code_size_too_wide);
        return;
    }
    if (d.initialcodesize < 3 || d.initialcodesize > 9) perr(fault::unusual_code_size);

    d.clearcode = 1u << (d.initialcodesize - 1);
    d.codesize = d.initialcodesize;
    d.nextcode = d.clearcode + 2;
    d.reader = start_reading();
    // Before the first clear code the previous string is that of code 0, a single 0
    // just below the output, and oldcode and finchar are 0.
    d.end = output_start;
    d.prev_len = 1;
    set_literals(d.clearcode);
    recent.handed = output_start;

    unsigned c = 0;
    // Code widths below 3 start with a full table, whose first entry is skipped: their
    // strings do not follow one another in the output and are always walked.
    step next = d.initialcodesize >= 3 ? step::copy : step::walk;
    if (next == step::walk) {
        if (!getcode(d.reader, d.codesize, c, d.end) || c == d.clearcode + 1) return;
    }
    for (;;) {
        if (next == step::copy) {
            next = copy_codes(d, c);
        } else {
            next = walk_codes(d, c);
            if (next == step::copy) forget_strings(d.clearcode + 2, static_cast<unsigned>(table_size));
        }
        if (next == step::done) break;
    }
    hand_to_writer(d.end);
}

}  // namespace

void decompress() {
    cur_x = 0;
    eofflag = 0;
    rblen = 0;
    fault_counts.fill(0);
    bufp = buf.data() + buf.size();
    decode_codes();
}

}  // namespace pictorn
