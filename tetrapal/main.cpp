// tetrapal: converts an uncompressed 24-bit Targa image into a GIF87a image.
#include "tetrapal/run/command_line.h"

int main(int argc, char** argv)
{
    return tetrapal::tetrapal_main(argc, argv);
}
