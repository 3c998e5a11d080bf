// SPDX-License-Identifier: GPL-3.0-or-later
// Windows-only services for the companion window, kept free of Qt.
#ifdef _WIN32

#include "win_layer.h"

#include "../os/windows_api.h"

#include <cstdio>
#include <io.h>
#include <string>

namespace tevaro::platform::win {

namespace {

// Points a C stream at its descriptor again when start-up left it bound to none (no console).
void rebind_if_unbound(std::FILE* stream, int fd) {
    if (_fileno(stream) != fd)
        std::freopen("NUL", "w", stream);
}

// Function pointers from GetProcAddress come back as FARPROC; one cast, kept in one place.
template <typename Fn> Fn proc_from(void* module, const char* name) {
    if (!module)
        return nullptr;
    FARPROC proc = GetProcAddress(static_cast<HMODULE>(module), name);
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

HMODULE load_from_system_directory(const wchar_t* name) {
    // Preferred: the loader itself restricts the search to System32.
    HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module)
        return module;

    // Loaders without that flag reject it; a full path leaves them nothing to search.
    wchar_t dir[MAX_PATH];
    const UINT len = GetSystemDirectoryW(dir, MAX_PATH);
    if (len == 0 || len >= MAX_PATH)
        return nullptr;
    std::wstring path(dir, len);
    if (path.back() != L'\\')
        path += L'\\';
    path += name;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

} // namespace

bool silence_standard_output() {
    // Open the device first so that a failure leaves both outputs as they were.
    std::FILE* nul = _wfopen(L"NUL", L"wt");
    if (!nul)
        return false;

    std::fflush(stdout);
    std::fflush(stderr);

    const int fd = _fileno(nul);
    const bool out_ok = _dup2(fd, 1) == 0;
    const bool err_ok = _dup2(fd, 2) == 0;
    std::fclose(nul); // descriptors 1 and 2 keep the device open

    // Native writes through the standard handles, and children inheriting them, go quiet too.
    if (out_ok)
        SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
    if (err_ok)
        SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));

    if (out_ok)
        rebind_if_unbound(stdout, 1);
    if (err_ok)
        rebind_if_unbound(stderr, 2);
    return out_ok && err_ok;
}

void* load_user32() {
    // Resolved once; the module stays loaded for the whole run.
    static HMODULE const module = load_from_system_directory(L"user32.dll");
    return module;
}

void* load_shell32() {
    static HMODULE const module = load_from_system_directory(L"shell32.dll");
    return module;
}

AsyncKeyStateFn resolve_async_key_state(void* user32) {
    return proc_from<AsyncKeyStateFn>(user32, "GetAsyncKeyState");
}

bool mark_not_fullscreen(void* hwnd) {
    using SetPropFn = BOOL(WINAPI*)(HWND, LPCWSTR, HANDLE);
    // Taken from the system user32 rather than imported, so the program has no load-time
    // dependency that the search path could satisfy with a planted copy.
    static SetPropFn const set_prop = proc_from<SetPropFn>(load_user32(), "SetPropW");
    if (!set_prop || !hwnd)
        return false;
    return set_prop(static_cast<HWND>(hwnd), L"NonRudeHWND",
                    reinterpret_cast<HANDLE>(static_cast<INT_PTR>(TRUE))) != FALSE;
}

FullScreenCalls system_full_screen_calls() {
    FullScreenCalls calls;
    void* const user32 = load_user32();
    calls.notification_state = proc_from<decltype(calls.notification_state)>(
        load_shell32(), "SHQueryUserNotificationState");
    calls.foreground_window =
        proc_from<decltype(calls.foreground_window)>(user32, "GetForegroundWindow");
    calls.monitor_from_window =
        proc_from<decltype(calls.monitor_from_window)>(user32, "MonitorFromWindow");
    calls.monitor_info = proc_from<decltype(calls.monitor_info)>(user32, "GetMonitorInfoW");
    return calls;
}

bool is_full_screen_state(int state) {
    return state == QUNS_BUSY || state == QUNS_RUNNING_D3D_FULL_SCREEN ||
           state == QUNS_PRESENTATION_MODE;
}

ScreenRect full_screen_area(const FullScreenCalls& calls, void* own) {
    if (!calls.notification_state || !calls.foreground_window || !calls.monitor_from_window ||
        !calls.monitor_info)
        return {};
    int state = 0;
    if (FAILED(calls.notification_state(&state)) || !is_full_screen_state(state))
        return {};
    // The shell says which kind of work, not where: the foreground window's screen is where.
    void* const foreground = calls.foreground_window();
    if (foreground == nullptr || foreground == own)
        return {};
    void* const monitor = calls.monitor_from_window(foreground, MONITOR_DEFAULTTONEAREST);
    if (monitor == nullptr)
        return {};
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!calls.monitor_info(monitor, &info))
        return {};
    return {info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom};
}

bool claim_single_instance(const wchar_t* name) {
    // Created or opened: whether it existed already says nothing of its owner, who may have
    // crashed while a later start still held it open; owning it is what counts.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
    if (mutex == nullptr)
        return true; // nothing to tell by: this one runs
    switch (WaitForSingleObject(mutex, 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED: // its owner ended without releasing it
        return true;     // the handle stays open, and the mutex owned, for the whole run
    default:
        CloseHandle(mutex);
        return false;
    }
}

} // namespace tevaro::platform::win

#endif // _WIN32
