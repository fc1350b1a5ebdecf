// A guard for the display mode, outside the show's own process.
//
// The end hooks put a switched display mode back, and so does the handler
// of a fatal signal; a process killed outright (SIGKILL) runs neither. So at
// the start a small guard process is forked, and before the switch it saves
// the X screen's RandR configuration. When the show's process dies without
// having said that the mode is back, the guard's pipe closes and the guard
// puts the saved configuration back. Where no mode is switched it is never
// asked to save, and it just ends with the show.
#pragma once

// Forks the guard. Call while the process has a single thread.
void StartModeGuard();

// Has the guard save the current configuration of the X display named by
// DISPLAY; true once it has. False without a guard or an X display.
bool ModeGuardSave();

// The mode is back: the guard forgets what it saved.
void ModeGuardRestored();
