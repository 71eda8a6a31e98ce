// The command line: banner, switches into the settings, usage text, source and
// output names, opening the source, the header check and creating the output;
// then the conversion run.
#pragma once

namespace tetrapal {

// The program: returns the exit status.
int tetrapal_main(int argc, char** argv);

}  // namespace tetrapal
