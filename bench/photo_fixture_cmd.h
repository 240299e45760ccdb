// tarnix-bench photos --fixture DIR: the picture detectors and the text
// reading over a labelled fixture (bench/testdata/photos).
#pragma once

#include <string>

// Returns the exit status.
int photoFixtureCommand(const std::string& folder);
