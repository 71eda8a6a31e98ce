#include "pictorn/lzw.h"

#include <cstdio>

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

void perr() { std::printf("error\n"); }

namespace {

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
    if (got != static_cast<std::size_t>(rblen)) perr();
    rbp = 0;
    return true;
}

// getcode, in a form the decoding loop inlines. Codes come from the least significant
// bits of each byte upward and may span sub-blocks; bits still held when the data end
// are dropped.
inline int16_t next_code() {
    if (eofflag != 0) return eodcode;
    while (bitsleft < codesize) {
        if (rbp >= rblen && !next_block()) return eodcode;
        codebuf |= static_cast<uint32_t>(rasterblock[static_cast<std::size_t>(rbp)]) << bitsleft;
        rbp = static_cast<int16_t>(rbp + 1);
        bitsleft = static_cast<int16_t>(bitsleft + 8);
    }
    int16_t code = static_cast<int16_t>(codebuf & static_cast<uint32_t>(csmask));
    codebuf >>= codesize;
    bitsleft = static_cast<int16_t>(bitsleft - codesize);
    return code;
}

}  // namespace

int16_t getcode() { return next_code(); }

void decompress() {
    codebuf = 0;
    cur_x = 0;
    int16_t oldcode = 0;
    int16_t finchar = 0;
    eofflag = 0;
    bitsleft = 0;
    rblen = 0;
    rbp = 0;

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

    int16_t c = next_code();
    if (c == eodcode) return;
    for (;;) {
        if (c == clearcode) {
            codesize = initialcodesize;
            nextcode = static_cast<int16_t>(clearcode + 2);
            maxcode = static_cast<int16_t>(1 << codesize);
            csmask = static_cast<int16_t>(maxcode - 1);
            do {
                c = next_code();
            } while (c == clearcode);
            if (c == eodcode) return;
            if (c >= nextcode) c = 0;
            oldcode = c;
            finchar = c;
            putpixel(c);
        } else {
            // The string is expanded onto the stack last colour first; `top` is bufp,
            // held in a local while the walk runs.
            uint8_t* top = stack_end;
            int16_t code = c;
            if (code == nextcode) {
                // The code about to be defined: the previous string and its own first colour.
                *--top = static_cast<uint8_t>(finchar);
                code = oldcode;
            } else if (code > nextcode) {
                perr();
            }
            // Walk the string back to its first colour; a chain longer than the stack
            // (only from codes beyond the table as built) ends decoding.
            while (code > maxcol) {
                if (top == buf.data()) {
                    perr();
                    bufp = stack_end;
                    return;
                }
                *--top = lastchar[static_cast<std::size_t>(code)];
                code = static_cast<int16_t>(prefix[static_cast<std::size_t>(code)]);
            }
            if (top == buf.data()) {
                perr();
                bufp = stack_end;
                return;
            }
            finchar = code;
            *--top = static_cast<uint8_t>(code);
            // Pop the whole stack into the writer, first colour first.
            bufp = top;
            putpixels(bufp, static_cast<uint32_t>(stack_end - bufp));
            bufp = stack_end;

            if (nextcode < maxcode) {
                prefix[static_cast<std::size_t>(nextcode)] = static_cast<uint16_t>(oldcode);
                lastchar[static_cast<std::size_t>(nextcode)] = static_cast<uint8_t>(finchar);
                oldcode = c;
            }
            if (nextcode < table_size) nextcode = static_cast<int16_t>(nextcode + 1);
            if (nextcode >= maxcode && codesize < max_codesize) {
                codesize = static_cast<int16_t>(codesize + 1);
                maxcode = static_cast<int16_t>(maxcode * 2);
                csmask = static_cast<int16_t>(maxcode - 1);
            }
        }
        c = next_code();
        if (c == eodcode) return;
    }
}

}  // namespace pictorn
