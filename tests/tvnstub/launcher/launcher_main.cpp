// The main of the launcher's test programs: the tests in a world of processes of their own.
#include <gtest/gtest.h>

#include "own_processes.h"

int main(int argc, char** argv) {
    const launcher_fixture::own_processes processes(argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
