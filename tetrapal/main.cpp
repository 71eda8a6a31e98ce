// tetrapal: converts a Targa image into a GIF87a image.
#include "common/standard_descriptors.h"
#include "tetrapal/run/command_line.h"

int main(int argc, char** argv)
{
    common::standard_descriptors_open();
    return tetrapal::tetrapal_main(argc, argv);
}
