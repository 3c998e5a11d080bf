// SPDX-License-Identifier: GPL-3.0-or-later
// Windows-only services for the companion window, kept free of Qt.
#pragma once

#ifdef _WIN32

namespace tevaro::platform::win {

// Points stdout and stderr (C streams, descriptors 1 and 2, and the process's standard handles)
// at the null device. Leaves both unchanged and returns false if the device cannot be opened.
bool silence_standard_output();

// The system user32, never a copy found beside the program. Loaded once and kept for the run;
// nullptr on failure.
void* load_user32();

// The system shell32, likewise; nullptr on failure.
void* load_shell32();

using AsyncKeyStateFn = short(__stdcall*)(int);

// GetAsyncKeyState from the module given by load_user32(); nullptr on failure.
AsyncKeyStateFn resolve_async_key_state(void* user32);

// Tells the shell the companion window is not a full-screen application, so the taskbar is not
// hidden for it. Returns whether the property was set.
bool mark_not_fullscreen(void* hwnd);

// What the full-screen check asks of the system, as the system's own calls take them (handles
// as void*): SHQueryUserNotificationState writes a QUERY_USER_NOTIFICATION_STATE and returns an
// HRESULT; GetMonitorInfoW fills a MONITORINFO.
struct FullScreenCalls {
    long(__stdcall* notification_state)(int* state) = nullptr;
    void*(__stdcall* foreground_window)() = nullptr;
    void*(__stdcall* monitor_from_window)(void* hwnd, unsigned long flags) = nullptr;
    int(__stdcall* monitor_info)(void* monitor, void* info) = nullptr;
};

// The calls from the system shell32 and user32; any of them null where it cannot be had.
FullScreenCalls system_full_screen_calls();

// The values of QUERY_USER_NOTIFICATION_STATE.
enum NotificationState : int {
    QUNS_NOT_PRESENT = 1, // the screen is locked or a screen saver runs
    QUNS_BUSY = 2,        // a full-screen application runs, or presentation settings apply
    QUNS_RUNNING_D3D_FULL_SCREEN = 3,
    QUNS_PRESENTATION_MODE = 4,
    QUNS_ACCEPTS_NOTIFICATIONS = 5,
    QUNS_QUIET_TIME = 6, // the first hour after a new user's first sign-in
    QUNS_APP = 7,        // a Windows Store app runs
};

// Whether the shell's state is one of full-screen work: busy, full-screen Direct3D or
// presentation mode. The others, locked screens and quiet time too, are not.
bool is_full_screen_state(int state);

// A screen's area in the system's device pixels: left and top inclusive, right and bottom not.
struct ScreenRect {
    long left = 0;
    long top = 0;
    long right = 0;
    long bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
};

// The screen that full-screen work covers now: the whole monitor of the foreground window
// while the shell says full-screen work runs, else an empty area. Empty also where a call is
// missing or fails, where no window has the foreground, and where the foreground window is
// `own` (the overlay, never anyone's work): nothing is hidden for what cannot be told.
ScreenRect full_screen_area(const FullScreenCalls& calls, void* own);

// The name of the kernel object that marks the companion of a user's session: in the session's
// own namespace, so other users' sessions each run their own.
inline constexpr const wchar_t* INSTANCE_MUTEX_NAME = L"Local\\TevaroCompanion";

// Takes the named mutex for the rest of the run: true when this process now owns it, also when
// its last owner ended without letting it go (it crashed); false when a live process owns it.
// Owned by the calling thread, which must live as long as the claim should: the main thread.
bool claim_single_instance(const wchar_t* name);

} // namespace tevaro::platform::win

#endif // _WIN32
