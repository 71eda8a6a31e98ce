// giflib cross-check.
#include "gif_check.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/peers.h"

#ifdef HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace tetrafix {

#ifdef HAVE_GIFLIB

namespace {

struct memory_source {
    const std::string* bytes;
    std::size_t pos;
};

int read_memory(GifFileType* gif, GifByteType* buf, int n)
{
    auto* src = static_cast<memory_source*>(gif->UserData);
    const std::size_t left = src->bytes->size() - src->pos;
    // At the end of the data this gives a short count, down to 0, which giflib takes as a failed
    // read.
    const std::size_t take = std::min(left, static_cast<std::size_t>(n));
    std::memcpy(buf, src->bytes->data() + src->pos, take);
    src->pos += take;
    return static_cast<int>(take);
}

}  // namespace

bool have_giflib()
{
    return true;
}

decoded_gif giflib_decode(const std::string& bytes)
{
    decoded_gif out;
    // Only pointers are passed on, so src and bytes must both live until the file is closed.
    memory_source src{&bytes, 0};
    int err = 0;
    GifFileType* gif = DGifOpen(&src, read_memory, &err);
    if (gif == nullptr) {
        out.error = GifErrorString(err);
        return out;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        // Read the error before closing, because DGifCloseFile frees gif.
        out.error = GifErrorString(gif->Error);
        DGifCloseFile(gif, &err);
        return out;
    }
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    out.image_count = gif->ImageCount;
    // A GIF may lack a global colour table; colors then stays empty.
    if (gif->SColorMap != nullptr) {
        for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
            out.colors.push_back(gif->SColorMap->Colors[i].Red);
            out.colors.push_back(gif->SColorMap->Colors[i].Green);
            out.colors.push_back(gif->SColorMap->Colors[i].Blue);
        }
    }
    if (gif->ImageCount > 0) {
        const SavedImage& im = gif->SavedImages[0];
        const auto n = static_cast<std::size_t>(im.ImageDesc.Width * im.ImageDesc.Height);
        // RasterBits has one byte per pixel and is freed on closing, hence the copy.
        out.pixels.assign(im.RasterBits, im.RasterBits + n);
    }
    // Set last, so ok is true only when every field has been filled.
    out.ok = true;
    DGifCloseFile(gif, &err);
    return out;
}

#else

bool have_giflib()
{
    return false;
}

decoded_gif giflib_decode(const std::string&)
{
    decoded_gif out;
    out.error = "built without giflib";
    return out;
}

#endif

void expect_giflib_matches(const std::string& gif, const reference& ref)
{
    if (!have_giflib()) {
        PEER_LIBRARY_MISSING("libgif-dev");
    }
    ASSERT_EQ(ref.status, 0) << "the in-process conversion failed";
    const decoded_gif d = giflib_decode(gif);
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.image_count, 1);
    ASSERT_EQ(static_cast<std::size_t>(d.height), ref.rows.size());
    std::vector<uint8_t> want;
    // The decoder returns one flat array, so the reference rows are joined in order before
    // comparing.
    for (const auto& row : ref.rows) want.insert(want.end(), row.begin(), row.end());
    EXPECT_EQ(d.pixels, want) << "decoded indices differ from the conversion pass's rows";
    const std::size_t table = 3u << ref.bits;
    // Keeps the iterator range below inside the palette; 6 bits need 3 << 6 = 192 bytes.
    ASSERT_LE(table, ref.palette.size());
    EXPECT_EQ(d.colors, std::vector<uint8_t>(ref.palette.begin(),
                                             ref.palette.begin() + static_cast<long>(table)));
}

}  // namespace tetrafix
