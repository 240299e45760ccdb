// tarnix-bench semantic: the vector store's size on disk and sem: scan times.
#pragma once

// argv holds the arguments after "semantic"; returns the exit status.
int semanticCommand(int argc, char** argv);
