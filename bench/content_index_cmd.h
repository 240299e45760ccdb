// tarnix-bench content-index: the content indexer against recollindex.
#pragma once

// argv holds the arguments after "content-index"; returns the exit status.
int contentIndexCommand(int argc, char** argv);
