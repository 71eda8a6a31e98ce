// flatchar: folds code page 437 text to ASCII; main only opens the standard descriptors
// and hands the command line to the driver.
#include "common/standard_descriptors.h"
#include "flatchar/flatchar.h"

int main(int argc, char* argv[]) {
    common::standard_descriptors_open();
    return flatchar::run(argc, argv);
}
