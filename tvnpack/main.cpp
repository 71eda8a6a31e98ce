#include "tvnpack/tvnpack.h"

int main(int argc, char* argv[]) { return tvnpack::run(argc, argv); }
