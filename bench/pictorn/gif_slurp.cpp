// gif_slurp: reads a GIF file with giflib's DGifSlurp and writes nothing: the peer of
// pictorn's decoding alone, for bench/pictorn.sh. Exit code 0 when giflib read the file.
#include <cstdio>

#include <gif_lib.h>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gif_slurp file.gif\n");
        return 2;
    }
    int error = 0;
    GifFileType* gif = DGifOpenFileName(argv[1], &error);
    if (gif == nullptr) {
        std::fprintf(stderr, "gif_slurp: %s\n", GifErrorString(error));
        return 1;
    }
    const int read = DGifSlurp(gif);
    const int images = gif->ImageCount;
    if (read != GIF_OK) std::fprintf(stderr, "gif_slurp: %s\n", GifErrorString(gif->Error));
    DGifCloseFile(gif, &error);
    return read == GIF_OK && images >= 1 ? 0 : 1;
}
