/*
 * Passes the command line to linemend::run, whose result becomes the exit status.
 */
#include "linemend/linemend.h"

int main(int argc, char* argv[]) { return linemend::run(argc, argv); }
