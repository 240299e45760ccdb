// What assistive technology sees of check boxes and checkable tool buttons
// (the settings window's tab buttons): their text and state, and a Toggle or
// Press action that clicks them. Qt's own Toggle only flips the state, so
// nothing listening for the click (the one signal the forms save on, and the
// tab switch) ever heard of it: a box changed by a screen reader stayed
// unsaved and a tab was marked while another stayed shown.
//
// Main thread only; installed once, before the first such widget is asked
// for its interface.
#pragma once

namespace tarnix::forms {

void useClickingToggles();

}  // namespace tarnix::forms
