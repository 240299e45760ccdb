// tarnix-bench search: query latencies on an index built in memory.
#pragma once

// argv holds the arguments after "search"; returns the exit status.
int searchCommand(int argc, char** argv);
