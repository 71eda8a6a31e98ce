// linemend: gives every lone carriage return a line feed; main only opens the standard
// descriptors and hands the command line to the driver.
#include "common/standard_descriptors.h"
#include "linemend/linemend.h"

int main(int argc, char* argv[]) {
    common::standard_descriptors_open();
    return linemend::run(argc, argv);
}
