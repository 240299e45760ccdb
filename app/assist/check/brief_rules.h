// The brief reader's shared patterns (not part of its interface): each is
// compiled once, on first use, and shared read-only by every thread.
#pragma once

#include "assist/check/check_pattern.h"

namespace tarnix::assist::check_rules {

const CheckPattern& listMarker();
const CheckPattern& cuePattern();
const CheckPattern& imperativePattern();

}  // namespace tarnix::assist::check_rules
