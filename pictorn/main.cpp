/*
 * Passes the command line to the run function and returns its result as exit status.
 */
#include "pictorn/pictorn.h"

int main(int argc, char* argv[]) { return pictorn::run(argc, argv); }
