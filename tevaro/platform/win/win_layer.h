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

// The name of the kernel object that marks the companion of a user's session: in the session's
// own namespace, so other users' sessions each run their own.
inline constexpr const wchar_t* INSTANCE_MUTEX_NAME = L"Local\\TevaroCompanion";

// Takes the named mutex for the rest of the run: true when this process now owns it, also when
// its last owner ended without letting it go (it crashed); false when a live process owns it.
// Owned by the calling thread, which must live as long as the claim should: the main thread.
bool claim_single_instance(const wchar_t* name);

} // namespace tevaro::win

#endif // _WIN32
