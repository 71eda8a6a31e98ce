/* A library without code of its own: a file that carries resources only (a version
   resource of a tool the shell cannot start, or the launcher's resources). */
int tvnstub_resources_only;
