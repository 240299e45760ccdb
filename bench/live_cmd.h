// tarnix-bench live: how fast changes on disk reach the index, and what the
// watcher costs while files are written.
#pragma once

// argv holds the arguments after "live"; returns the exit status.
int liveCommand(int argc, char** argv);
