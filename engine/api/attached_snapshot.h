// The snapshot of an engine in attach mode: the writer (the main program)
// replaces "snapshot.trnx" and tells the attached engine (the helper's) to
// map the new one.
#pragma once

#include "api/engine.h"
#include "core/error.h"

namespace tarnix {

// Maps "snapshot.trnx" of the engine's index folder (checksum verified) and,
// unless it is the generation and size already published, publishes it as
// the index's new base; readers of the old generation keep it until they
// unpin it. NoSnapshot without an index folder; the mapping's error (for
// example FileNotFound, CorruptSnapshot) otherwise. Sets `changed` when a
// new generation was published.
Status remapSnapshot(Engine& engine, bool& changed);

}  // namespace tarnix
