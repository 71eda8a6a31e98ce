#include "common/standard_descriptors.h"
#include "linemend/linemend.h"

int main(int argc, char* argv[]) {
    common::standard_descriptors_open();
    return linemend::run(argc, argv);
}
