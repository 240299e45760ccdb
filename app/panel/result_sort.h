// The four orders of the file results, chosen in the result header.
#pragma once

namespace tarnix::panel {

enum class ResultSort { relevance, name, modified, size };

}  // namespace tarnix::panel
