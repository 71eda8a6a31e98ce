/* A library that carries nothing but its version information: a file named like the
   packaging tool whose version is new enough, but which the shell cannot start. */
int tvnstub_version_only;
