// Windows-only services for the companion window, kept free of Qt.
#pragma once

#ifdef _WIN32

namespace tevaro::win {

// Points stdout and stderr (C streams, descriptors 1 and 2, and the process's standard handles)
// at the null device. Leaves both unchanged and returns false if the device cannot be opened.
bool silence_standard_output();

// The system user32, never a copy found beside the program. Loaded once and kept for the run;
// nullptr on failure.
void* load_user32();

using AsyncKeyStateFn = short(__stdcall*)(int);

// GetAsyncKeyState from the module given by load_user32(); nullptr on failure.
AsyncKeyStateFn resolve_async_key_state(void* user32);

// Tells the shell the companion window is not a full-screen application, so the taskbar is not
// hidden for it. Returns whether the property was set.
bool mark_not_fullscreen(void* hwnd);

} // namespace tevaro::win

#endif // _WIN32
