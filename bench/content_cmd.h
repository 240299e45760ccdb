// tarnix-bench content: content-match latencies over a generated text store.
#pragma once

// argv holds the arguments after "content"; returns the exit status.
int contentCommand(int argc, char** argv);
