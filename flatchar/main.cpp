/*
 * Passes the command line to run, whose exit code becomes the process's status.
 */
#include "flatchar/flatchar.h"

int main(int argc, char* argv[]) { return flatchar::run(argc, argv); }
