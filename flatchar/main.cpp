#include "common/standard_descriptors.h"
#include "flatchar/flatchar.h"

int main(int argc, char* argv[]) {
    common::standard_descriptors_open();
    return flatchar::run(argc, argv);
}
