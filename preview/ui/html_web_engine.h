// Lets the program show HTML previews in the web engine. Only the program
// links this (the engine is large and, once linked, keeps a shared GL
// context for the whole process); tests and tools show pages in the text
// browser.
#pragma once

namespace tarnix::preview {

// Call once in main, before the application object exists.
void useWebEngineForHtml();

}  // namespace tarnix::preview
