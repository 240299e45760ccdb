// tarnix-bench photos: the photo search over a real engine and picture tree.
#pragma once

// argv holds the arguments after "photos"; returns the exit status.
int photosCommand(int argc, char** argv);
