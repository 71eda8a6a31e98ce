#include "pictorn/lzw.h"

#include <cstdio>
#include <cstring>

#include "pictorn/pictorn.h"

namespace pictorn {

uint32_t codebuf = 0;
int16_t bitsleft = 0;
int16_t codesize = 0;
int16_t csmask = 0;
int16_t eodcode = 0;
int16_t eofflag = 0;
std::array<uint8_t, 256> rasterblock{};
int16_t rblen = 0;
int16_t rbp = 0;
std::array<uint16_t, table_size> prefix{};
std::array<uint8_t, table_size> lastchar{};
std::array<uint8_t, table_size> buf{};
uint8_t* bufp = nullptr;

void perr() { ++decoder_errors; std::printf("error\n"); }

namespace {

// The decoder's recent output. A table code made since the last clear code stands for a
// string that was decoded once already, in one piece: the previous code's string and the
// first colour after it. The string is copied from there instead of walked through the
// table, as long as it lies within the last `window_size` pixels. Pixels are handed to the
// writer in batches, and always before a message, so that messages and progress lines
// keep their order. Room for two windows beyond the one kept means the kept window moves
// back to the start once every two windows of output.
constexpr std::size_t window_size = std::size_t{1} << 17;
constexpr std::size_t recent_size = 3 * window_size + table_size + 16;

struct recent_output {
    std::array<uint8_t, recent_size> bytes;
    uint64_t base = 0;           // output position of bytes[0]
    std::size_t end = 0;         // bytes in use
    std::size_t handed = 0;      // bytes already given to the writer
};
recent_output recent;

// Output position, length and first colour of the string of each table code, for
// copying. The first colour is kept so that it need not be read back from the copy.
std::array<uint64_t, table_size> string_pos{};
std::array<uint16_t, table_size> string_len{};
std::array<uint8_t, table_size> string_first{};

void hand_to_writer() {
    if (recent.end > recent.handed)
        putpixels(recent.bytes.data() + recent.handed, static_cast<uint32_t>(recent.end - recent.handed));
    recent.handed = recent.end;
}

// Room for one more string: the oldest pixels beyond the window are let go.
void make_room() {
    if (recent.end + table_size + 16 <= recent.bytes.size()) return;
    hand_to_writer();
    const std::size_t drop = recent.end - window_size;
    std::memmove(recent.bytes.data(), recent.bytes.data() + drop, window_size);
    recent.base += drop;
    recent.end = window_size;
    recent.handed = window_size;
}

// Every message comes after the pixels decoded before it.
void report() {
    hand_to_writer();
    perr();
}

// The next data sub-block: its length byte, then the whole block in one read. False
// when the data end (a zero-length block or the end of the file), with eofflag set.
bool next_block() {
    int length = std::getc(infile.get());
    if (length == EOF || length == 0) {
        eofflag = 1;
        return false;
    }
    rblen = static_cast<int16_t>(length);
    std::size_t got = std::fread(rasterblock.data(), 1, static_cast<std::size_t>(rblen), infile.get());
    // A short block is used as it stands; the bytes that did not arrive keep the
    // previous block's values.
    if (got != static_cast<std::size_t>(rblen)) report();
    rbp = 0;
    return true;
}

// The next code of codesize bits, or eodcode once the data have ended. Codes come from
// the least significant bits of each byte upward and may span sub-blocks; bits still held
// when the data end are dropped.
inline int16_t getcode() {
    if (eofflag != 0) return eodcode;
    if (bitsleft < codesize) {
        if (rbp >= rblen && !next_block()) return eodcode;
        // Take what the sub-block holds up to a full accumulator, at least one code's
        // bits unless the block ends first.
        do {
            codebuf |= static_cast<uint32_t>(rasterblock[static_cast<std::size_t>(rbp)]) << bitsleft;
            rbp = static_cast<int16_t>(rbp + 1);
            bitsleft = static_cast<int16_t>(bitsleft + 8);
        } while (bitsleft <= 24 && rbp < rblen);
        while (bitsleft < codesize) {
            if (rbp >= rblen && !next_block()) return eodcode;
            codebuf |= static_cast<uint32_t>(rasterblock[static_cast<std::size_t>(rbp)]) << bitsleft;
            rbp = static_cast<int16_t>(rbp + 1);
            bitsleft = static_cast<int16_t>(bitsleft + 8);
        }
    }
    int16_t code = static_cast<int16_t>(codebuf & static_cast<uint32_t>(csmask));
    codebuf >>= codesize;
    bitsleft = static_cast<int16_t>(bitsleft - codesize);
    return code;
}

// Copies `len` bytes from `from` to `to`, where `from` + `len` <= `to`: the source is
// output decoded before. Short strings move as one 16-byte block (the room behind `to`
// is reserved by make_room).
inline void copy_string(uint8_t* to, const uint8_t* from, std::size_t len) {
    if (len <= 16) {
        std::memmove(to, from, 16);
    } else {
        std::memcpy(to, from, len);
    }
}

// The decoding loop; returns at the end code, the end of the data, or a chain longer
// than the stack.
void decode_codes() {
    int16_t oldcode = 0;
    int16_t finchar = 0;

    int size_byte = std::getc(infile.get());
    if (size_byte == EOF) {
        // No code width at all: reported for the missing byte and for the width it leaves.
        perr();
        perr();
        return;
    }
    const int16_t initialcodesize = static_cast<int16_t>(size_byte + 1);
    codesize = initialcodesize;
    if (codesize < 3 || codesize > 9) perr();
    // Wider codes would put the clear code beyond the string table.
    if (codesize > max_codesize) return;

    const int16_t clearcode = static_cast<int16_t>(1 << (codesize - 1));
    // Codes below the clear code are single pixels, whatever the colour table's size.
    const int16_t maxcol = static_cast<int16_t>(clearcode - 1);
    eodcode = static_cast<int16_t>(clearcode + 1);
    int16_t nextcode = static_cast<int16_t>(clearcode + 2);
    int16_t maxcode = static_cast<int16_t>(2 * clearcode);
    csmask = static_cast<int16_t>(maxcode - 1);
    uint8_t* const stack_end = buf.data() + buf.size();
    bufp = stack_end;

    // Strings are copied only while every table code below nextcode was made since the
    // last clear code from codes inside the table. Before the first clear code, after a
    // code beyond the table, and with code widths below 3 (whose first entry is skipped)
    // they are walked through the table.
    bool copying = false;
    uint64_t prev_pos = 0;    // output position, length and first colour of the previous
    uint16_t prev_len = 0;    // code's string
    uint8_t prev_first = 0;

    int16_t c = getcode();
    if (c == eodcode) return;
    for (;;) {
        make_room();
        uint8_t* const to = recent.bytes.data() + recent.end;
        const uint64_t pos = recent.base + recent.end;
        if (c == clearcode) {
            codesize = initialcodesize;
            nextcode = static_cast<int16_t>(clearcode + 2);
            maxcode = static_cast<int16_t>(1 << codesize);
            csmask = static_cast<int16_t>(maxcode - 1);
            do {
                c = getcode();
            } while (c == clearcode);
            if (c == eodcode) return;
            if (c >= nextcode) c = 0;
            oldcode = c;
            finchar = c;
            copying = initialcodesize >= 3;
            *to = static_cast<uint8_t>(c);
            recent.end += 1;
            prev_pos = pos;
            prev_len = 1;
            prev_first = static_cast<uint8_t>(c);
        } else {
            uint16_t len = 0;
            if (copying && c <= maxcol) {
                finchar = c;
                *to = static_cast<uint8_t>(c);
                len = 1;
            } else if (copying && c < nextcode && string_pos[static_cast<std::size_t>(c)] >= recent.base) {
                const std::size_t k = static_cast<std::size_t>(c);
                len = string_len[k];
                copy_string(to, recent.bytes.data() + (string_pos[k] - recent.base), len);
                finchar = string_first[k];
            } else if (copying && c == nextcode && prev_pos >= recent.base) {
                // The code about to be defined: the previous string and its own first colour.
                const uint8_t* from = recent.bytes.data() + (prev_pos - recent.base);
                copy_string(to, from, prev_len);
                to[prev_len] = prev_first;
                len = static_cast<uint16_t>(prev_len + 1);
                finchar = prev_first;
            } else {
                // The string is expanded onto the stack last colour first; `top` is
                // bufp, held in a local while the walk runs.
                uint8_t* top = stack_end;
                int16_t code = c;
                if (code == nextcode) {
                    *--top = static_cast<uint8_t>(finchar);
                    code = oldcode;
                } else if (code > nextcode) {
                    report();
                    copying = false;
                }
                // Walk the string back to its first colour; a chain longer than the
                // stack (only from codes beyond the table as built) ends decoding.
                while (code > maxcol) {
                    if (top == buf.data()) {
                        report();
                        return;
                    }
                    *--top = lastchar[static_cast<std::size_t>(code)];
                    code = static_cast<int16_t>(prefix[static_cast<std::size_t>(code)]);
                }
                if (top == buf.data()) {
                    report();
                    return;
                }
                finchar = code;
                *--top = static_cast<uint8_t>(code);
                // Pop the whole stack, first colour first.
                bufp = top;
                len = static_cast<uint16_t>(stack_end - bufp);
                std::memcpy(to, bufp, len);
                bufp = stack_end;
            }
            recent.end += len;

            if (nextcode < maxcode) {
                const std::size_t k = static_cast<std::size_t>(nextcode);
                prefix[k] = static_cast<uint16_t>(oldcode);
                lastchar[k] = static_cast<uint8_t>(finchar);
                string_pos[k] = prev_pos;
                string_len[k] = static_cast<uint16_t>(prev_len + 1);
                string_first[k] = prev_first;
                oldcode = c;
            }
            prev_pos = pos;
            prev_len = len;
            prev_first = static_cast<uint8_t>(finchar);
            if (nextcode < table_size) nextcode = static_cast<int16_t>(nextcode + 1);
            if (nextcode >= maxcode && codesize < max_codesize) {
                codesize = static_cast<int16_t>(codesize + 1);
                maxcode = static_cast<int16_t>(maxcode * 2);
                csmask = static_cast<int16_t>(maxcode - 1);
            }
        }
        if (recent.end - recent.handed >= table_size) hand_to_writer();
        c = getcode();
        if (c == eodcode) return;
    }
}

}  // namespace

void decompress() {
    codebuf = 0;
    cur_x = 0;
    eofflag = 0;
    bitsleft = 0;
    rblen = 0;
    rbp = 0;
    recent.base = 0;
    recent.end = 0;
    recent.handed = 0;
    decode_codes();
    hand_to_writer();
}

}  // namespace pictorn
