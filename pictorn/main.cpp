/*
 * Calls standard_descriptors_open before the driver opens any file; run's result becomes the exit
 * status.
 */
#include "common/standard_descriptors.h"
#include "pictorn/pictorn.h"

int main(int argc, char* argv[]) {
    common::standard_descriptors_open();
    return pictorn::run(argc, argv);
}
