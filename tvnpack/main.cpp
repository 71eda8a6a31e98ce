#include "common/standard_descriptors.h"
#include "tvnpack/tvnpack.h"

int main(int argc, char* argv[]) {
    common::standard_descriptors_open();
    return tvnpack::run(argc, argv);
}
