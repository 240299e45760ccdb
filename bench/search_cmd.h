// tarnix-bench search: query latencies on an index built in memory, opened
// from a snapshot, or made from the program's settings while it reconciles.
#pragma once

// argv holds the arguments after "search"; returns the exit status.
int searchCommand(int argc, char** argv);

#include <string>
#include <vector>

struct Query;

// The searches on a writable engine made from the program's settings file,
// started while its start-up reconcile runs (search_settings_cmd.cpp).
int searchWithSettings(const std::string& dir, const std::vector<Query>& queries,
                       const std::string& settingsPath, int runs, bool each, int gapMs);
