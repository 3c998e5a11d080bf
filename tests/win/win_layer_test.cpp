// SPDX-License-Identifier: GPL-3.0-or-later
// Checks the Windows layer on its own; run under wine by run_wine_test.sh.
//
//   win_layer_test.exe [--planted]
//
// --planted: a fake user32.dll has been put beside this executable; it must exist, must not be
// the one load_user32() returns, and a bare-name load here must pick it (else the check proves
// nothing). The report goes to a copy of the original stdout taken before silencing.
// The full-screen check runs as a table over stand-ins for the shell and user32 calls: wine's
// own SHQueryUserNotificationState always says notifications are accepted.
#include "tevaro/platform/win/win_layer.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <iostream>
#include <string>
#include <sys/stat.h>

namespace {

// Drives the Windows layer through four tests and prints one PASS or FAIL line per check, with a
// summary whose failure count decides the exit code. Checks that need a fresh process start this
// same executable again in a child mode and read the answer from its exit code. Report lines go
// through a duplicated descriptor, which main sets up first, so they still arrive after standard
// output has been silenced. The full-screen table swaps the system calls for functions that read
// one shared desktop record, refilled for each row.
const char* const kPlantedMarker = "tevaro_planted_user32_marker";
// Text written after silencing; the script also greps the captured output for it.
const char* const kSilencedText = "TEVARO-SILENCED-OUTPUT";

// Stays -1 until main duplicates descriptor 1, so nothing may call report() or check() earlier.
// The child modes return before that point and answer by exit code alone.
int g_report_fd = -1;
int g_passed = 0;
int g_failed = 0;

// Formats into a fixed buffer and writes it with one unbuffered _write, bypassing stdio, which the
// silencing test redirects. Longer text is cut to fit.
void report(const char* fmt, ...) {
    char line[1024];
    va_list args;
    va_start(args, fmt);
    // The size passed is one less than the buffer, so text ends at 1022 characters at most and the
    // newline at index 1022 still fits. The newline overwrites the terminator, which is fine
    // because _write takes a length.
    const int n = std::vsnprintf(line, sizeof line - 1, fmt, args);
    va_end(args);
    if (n < 0)
        return;
    std::size_t len = std::strlen(line);
    line[len++] = '\n';
    _write(g_report_fd, line, static_cast<unsigned>(len));
}

// Counts the result and carries on, so a failed check does not end the test. Callers that need the
// checked value afterwards must test it again themselves.
void check(bool ok, const char* what) {
    (ok ? g_passed : g_failed)++;
    report("%s: %s", ok ? "PASS" : "FAIL", what);
}

// Converts UTF-16 to UTF-8 in two passes: the first asks for the byte count, the second fills the
// string. The empty case returns early because WideCharToMultiByte treats a zero length as an
// error.
std::string narrow(const std::wstring& w) {
    if (w.empty())
        return {};
    // The length is passed explicitly rather than as -1, so n does not include a terminator and
    // the string gets no stray NUL at its end.
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), &s[0], n, nullptr,
                        nullptr);
    return s;
}

// A null module means the running executable. GetModuleFileNameW returns the buffer size when the
// path was cut, so that value counts as failure along with 0, and both give an empty string.
std::wstring module_path(HMODULE module) {
    wchar_t buf[MAX_PATH * 2];
    const DWORD n = GetModuleFileNameW(module, buf, MAX_PATH * 2);
    return (n == 0 || n >= MAX_PATH * 2) ? std::wstring() : std::wstring(buf, n);
}

std::wstring directory_of(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Trailing separators are stripped so the result has the same form as directory_of(), which cuts
// before the last slash. On failure the result is empty.
std::wstring system_directory() {
    wchar_t buf[MAX_PATH];
    const UINT n = GetSystemDirectoryW(buf, MAX_PATH);
    std::wstring dir = (n == 0 || n >= MAX_PATH) ? std::wstring() : std::wstring(buf, n);
    while (!dir.empty() && (dir.back() == L'\\' || dir.back() == L'/'))
        dir.pop_back();
    return dir;
}

// Compares by ordinal value, ignoring case, so the user's locale has no effect. An empty first
// path never matches, which keeps two failed lookups from passing as the same directory.
bool same_path_ignoring_case(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The step through void* avoids the compiler's warning about casting between unrelated function
// pointer types. The caller must name the exact signature and calling convention, and gets null if
// the export is absent.
template <typename Fn> Fn proc(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Child mode: what a bare-name load resolves to here. 0 = the planted copy, 1 = another module,
// 2 = nothing loaded.
int bare_load_child() {
    // No path is given on purpose: the loader's own search order is what this mode measures. The
    // marker export then tells the copies apart, as only the planted one has it.
    HMODULE m = LoadLibraryW(L"user32.dll");
    if (!m)
        return 2;
    return GetProcAddress(m, kPlantedMarker) ? 0 : 1;
}

// Runs this executable again with args and returns its exit code, or -1.
int run_child(const std::wstring& args) {
    // The executable path is quoted in the command line so that spaces in it do not split argv[0].
    // args is appended as it stands, so a value containing spaces would arrive as several
    // arguments.
    std::wstring exe = module_path(nullptr);
    std::wstring cmd = L"\"" + exe + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it gets the string's own mutable buffer
    // rather than a constant.
    if (!CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return -1;
    // The code starts as -1 and is replaced only when the child ends within 60 seconds. A child
    // that hangs is terminated and still yields -1, which matches none of the codes the callers
    // expect (0, 10 and 11).
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, 99);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

// Child mode: claims the named mutex, then ends without releasing it, as a crash would leave it.
// Exit code 10 when this process got the claim, 11 when another process holds it.
int claim_child(const char* name) {
    // Widens each char separately, which is right for ASCII only. The names from test_mutex_name()
    // are ASCII, so they survive the trip through the command line.
    const std::wstring wide(name, name + std::strlen(name));
    return tevaro::platform::win::claim_single_instance(wide.c_str()) ? 10 : 11;
}

// One name per run, so that runs side by side in one wine prefix do not meet.
std::wstring test_mutex_name(const wchar_t* what) {
    return L"Local\\TevaroTest." + std::to_wstring(GetCurrentProcessId()) + L"." + what;
}

// Cuts each wide character to one char, so it is only for text known to be ASCII, such as the
// mutex names. Paths go through narrow() instead.
std::string narrow_ascii(const std::wstring& w) {
    return std::string(w.begin(), w.end());
}

// Takes one name through each state a claim can meet: held by a live process, abandoned by a dead
// one, and gone altogether. The order of claims within each group matters, as each check relies on
// who owns the mutex after the previous one.
void test_single_instance() {
    // Held here: a later process is turned away.
    const std::wstring held = test_mutex_name(L"held");
    check(tevaro::platform::win::claim_single_instance(held.c_str()),
          "the first claim of a name succeeds");
    check(run_child(L"--claim " + held) == 11, "a second process's claim of that name fails");

    // Its owner ended without letting go while this process kept the object open (so it
    // lives on, abandoned): the next claim gets it.
    const std::wstring abandoned = test_mutex_name(L"abandoned");
    // Created with FALSE, so this process has a handle but no ownership. Without that handle the
    // object would vanish when the child exits, and the next claim would make a new mutex instead
    // of meeting an abandoned one.
    HANDLE keep = CreateMutexW(nullptr, FALSE, abandoned.c_str());
    check(keep != nullptr, "a handle on the second name, keeping its object alive");
    check(run_child(L"--claim " + abandoned) == 10, "a child's claim of the second name succeeds");
    check(tevaro::platform::win::claim_single_instance(abandoned.c_str()),
          "a claim after its owner ended without releasing it succeeds (abandoned)");
    // Shows that the claim above took real ownership of the abandoned mutex: the child must get
    // 11, not 10.
    check(run_child(L"--claim " + abandoned) == 11, "and a later process is then turned away");
    if (keep)
        CloseHandle(keep);

    // Its owner ended and nobody kept the object: a fresh one.
    const std::wstring gone = test_mutex_name(L"gone");
    check(run_child(L"--claim " + gone) == 10, "a child's claim of the third name succeeds");
    // With no handle left anywhere, Windows destroys the mutex when the first child ends, so the
    // second child creates it anew and gets 10 as well.
    check(run_child(L"--claim " + gone) == 10, "so does the next child's, after it ended");
    report("  names: %s, %s, %s", narrow_ascii(held).c_str(), narrow_ascii(abandoned).c_str(),
           narrow_ascii(gone).c_str());
}

// Has to run before anything else loads user32, because the loader reuses a module that is already
// in the process. With planted set, it also proves that the planted copy would be picked by a
// plain load.
void test_user32(bool planted) {
    // The test does not import user32, so nothing but load_user32() can have loaded it.
    const bool preloaded = GetModuleHandleW(L"user32.dll") != nullptr;
    if (planted)
        check(!preloaded, "user32 not yet loaded before load_user32 (so the plant has a chance)");

    HMODULE user32 = static_cast<HMODULE>(tevaro::platform::win::load_user32());
    check(user32 != nullptr, "load_user32 returns a module");
    check(tevaro::platform::win::load_user32() == user32,
          "load_user32 returns the same module again");

    const std::wstring path = user32 ? module_path(user32) : std::wstring();
    const std::wstring sysdir = system_directory();
    report("  module: %s", narrow(path).c_str());
    report("  system: %s", narrow(sysdir).c_str());
    check(same_path_ignoring_case(directory_of(path), sysdir),
          "user32 module lies in the system directory");

    if (planted) {
        const std::wstring plant = directory_of(module_path(nullptr)) + L"\\user32.dll";
        report("  planted: %s", narrow(plant).c_str());
        check(GetFileAttributesW(plant.c_str()) != INVALID_FILE_ATTRIBUTES,
              "planted user32.dll exists beside the test");
        check(!same_path_ignoring_case(path, plant), "load_user32 did not take the planted path");
        check(user32 && !GetProcAddress(user32, kPlantedMarker),
              "load_user32 module is not the planted code");
        // A child is needed because user32 is already loaded here, and a bare-name LoadLibraryW
        // would just return that module without searching.
        const int child = run_child(L"--bare-load");
        report("  bare-name load in a child: %s", child == 0   ? "picked the planted copy"
                                                  : child == 1 ? "picked another copy"
                                                               : "failed");
        check(child == 0, "control: a bare-name load here does pick the planted copy");
    }

    tevaro::platform::win::AsyncKeyStateFn key_state =
        tevaro::platform::win::resolve_async_key_state(user32);
    check(key_state != nullptr, "resolve_async_key_state resolves GetAsyncKeyState");
    if (key_state) {
        const short esc = key_state(VK_ESCAPE);
        report("  GetAsyncKeyState(27) = 0x%04x", static_cast<unsigned short>(esc));
        // The top bit of the result means the key is down now. The low bits say something else and
        // are left out of the check.
        check((esc & 0x8000) == 0, "Escape reads as not held");
    }
    check(tevaro::platform::win::resolve_async_key_state(nullptr) == nullptr,
          "resolve_async_key_state(nullptr) is nullptr");
    check(!tevaro::platform::win::mark_not_fullscreen(nullptr),
          "mark_not_fullscreen(nullptr) fails");

    if (!user32)
        return;
    using CreateWindowExWFn = HWND(WINAPI*)(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int,
                                            HWND, HMENU, HINSTANCE, LPVOID);
    using GetPropWFn = HANDLE(WINAPI*)(HWND, LPCWSTR);
    using RemovePropWFn = HANDLE(WINAPI*)(HWND, LPCWSTR);
    using DestroyWindowFn = BOOL(WINAPI*)(HWND);
    // These are looked up at run time because linking to them would import user32, and the loader
    // would then map it before main starts, spoiling the load test above.
    auto create = proc<CreateWindowExWFn>(user32, "CreateWindowExW");
    auto get_prop = proc<GetPropWFn>(user32, "GetPropW");
    auto remove_prop = proc<RemovePropWFn>(user32, "RemovePropW");
    auto destroy = proc<DestroyWindowFn>(user32, "DestroyWindow");
    check(create && get_prop && remove_prop && destroy, "window functions resolve from user32");
    if (!(create && get_prop && remove_prop && destroy))
        return;

    // A message-only window needs no desktop, so it works with no display.
    HWND hwnd = create(0, L"STATIC", L"tevaro-test", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                       GetModuleHandleW(nullptr), nullptr);
    check(hwnd != nullptr, "CreateWindowExW gives a window");
    if (!hwnd)
        return;
    // The baseline: without it, the read-back below could not show that the property came from
    // mark_not_fullscreen().
    check(get_prop(hwnd, L"NonRudeHWND") == nullptr, "NonRudeHWND absent before marking");
    check(tevaro::platform::win::mark_not_fullscreen(hwnd), "mark_not_fullscreen returns true");
    check(get_prop(hwnd, L"NonRudeHWND") == reinterpret_cast<HANDLE>(static_cast<INT_PTR>(TRUE)),
          "GetPropW reads NonRudeHWND back as TRUE");
    // A window's properties should be removed before it is destroyed, so the property goes first.
    remove_prop(hwnd, L"NonRudeHWND");
    destroy(hwnd);
}

// The full-screen check's stand-ins for the system: what the shell says and which window has
// the foreground, on a desktop of two monitors side by side. Windows and monitors are tokens
// the stand-ins alone know; the layer only passes them on.
namespace standin {

// The defaults describe a desktop where the shell call succeeds with state 0 and there is no
// foreground window. Assigning {} brings them back between rows.
struct Desktop {
    long result = S_OK; // SHQueryUserNotificationState's return
    int state = 0;      // what it writes
    void* foreground = nullptr;
    bool info_fails = false;
    void* asked_for = nullptr; // the window MonitorFromWindow was last asked about
};
Desktop g_desktop;

// Distinct made-up values that are only compared, never dereferenced or handed to the real system.
void* const kLeftWindow = reinterpret_cast<void*>(static_cast<INT_PTR>(0x1010));
void* const kRightWindow = reinterpret_cast<void*>(static_cast<INT_PTR>(0x1020));
void* const kOverlay = reinterpret_cast<void*>(static_cast<INT_PTR>(0x1030));
void* const kLeftMonitor = reinterpret_cast<void*>(static_cast<INT_PTR>(0x2010));
void* const kRightMonitor = reinterpret_cast<void*>(static_cast<INT_PTR>(0x2020));
const RECT kLeftArea{0, 0, 1920, 1080};
// Measures 1280 x 1024 (3200 - 1920 by 824 + 200) and starts at a negative top. An answer that
// mixes up edges with sizes, or assumes an origin of 0,0, cannot match it.
const RECT kRightArea{1920, -200, 3200, 824};

// Writes the state even when the result is a failure, so the failing rows show whether the layer
// checks the result before it believes the state.
long __stdcall notification_state(int* state) {
    *state = g_desktop.state;
    return g_desktop.result;
}
void* __stdcall foreground_window() {
    return g_desktop.foreground;
}
void* __stdcall monitor_from_window(void* hwnd, unsigned long) {
    // Remembered so that the test can check which window was asked about, not just which area came
    // back.
    g_desktop.asked_for = hwnd;
    // The overlay spans both; the system names the one it overlaps most.
    return hwnd == kRightWindow ? kRightMonitor : kLeftMonitor;
}
int __stdcall monitor_info(void* monitor, void* info) {
    auto* mi = static_cast<MONITORINFO*>(info);
    // Like the real call, it refuses a structure whose cbSize was not set to the expected size, so
    // a caller that forgets to fill it in gets no area.
    if (g_desktop.info_fails || mi->cbSize != sizeof(MONITORINFO))
        return FALSE;
    mi->rcMonitor = monitor == kRightMonitor ? kRightArea : kLeftArea;
    mi->rcWork = mi->rcMonitor;
    // Makes the work area differ from the monitor: 1040 against 1080 at the bottom on the left
    // one. A layer that returned rcWork would fail the comparison.
    mi->rcWork.bottom -= 40; // a taskbar
    mi->dwFlags = monitor == kLeftMonitor ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

tevaro::platform::win::FullScreenCalls calls() {
    tevaro::platform::win::FullScreenCalls c;
    c.notification_state = notification_state;
    c.foreground_window = foreground_window;
    c.monitor_from_window = monitor_from_window;
    c.monitor_info = monitor_info;
    return c;
}

} // namespace standin

struct FullScreenRow {
    const char* name;
    long result;
    int state;
    void* foreground;
    bool info_fails;
    bool shell_call_missing;
    RECT expected; // all zero: nothing covered
};

void test_full_screen() {
    using namespace tevaro::platform::win;
    const RECT none{0, 0, 0, 0};
    const RECT left = standin::kLeftArea;
    const RECT right = standin::kRightArea;
    void* const on_left = standin::kLeftWindow;
    void* const on_right = standin::kRightWindow;
    const FullScreenRow rows[] = {
        {"QUNS_NOT_PRESENT", S_OK, tevaro::platform::win::QUNS_NOT_PRESENT, on_left, false, false,
         none},
        {"QUNS_BUSY", S_OK, tevaro::platform::win::QUNS_BUSY, on_left, false, false, left},
        {"QUNS_RUNNING_D3D_FULL_SCREEN", S_OK, tevaro::platform::win::QUNS_RUNNING_D3D_FULL_SCREEN,
         on_left, false, false, left},
        {"QUNS_PRESENTATION_MODE", S_OK, tevaro::platform::win::QUNS_PRESENTATION_MODE, on_left,
         false, false, left},
        {"QUNS_ACCEPTS_NOTIFICATIONS", S_OK, tevaro::platform::win::QUNS_ACCEPTS_NOTIFICATIONS,
         on_left, false, false, none},
        {"QUNS_QUIET_TIME", S_OK, tevaro::platform::win::QUNS_QUIET_TIME, on_left, false, false,
         none},
        {"QUNS_APP", S_OK, tevaro::platform::win::QUNS_APP, on_left, false, false, none},
        {"state 0, outside the values", S_OK, 0, on_left, false, false, none},
        {"QUNS_BUSY, foreground on the right screen", S_OK, tevaro::platform::win::QUNS_BUSY,
         on_right, false, false, right},
        {"QUNS_RUNNING_D3D_FULL_SCREEN, foreground on the right screen", S_OK,
         tevaro::platform::win::QUNS_RUNNING_D3D_FULL_SCREEN, on_right, false, false, right},
        {"call fails (E_FAIL), state written busy", E_FAIL, tevaro::platform::win::QUNS_BUSY,
         on_left, false, false, none},
        {"call fails (E_NOTIMPL), state written D3D", E_NOTIMPL,
         tevaro::platform::win::QUNS_RUNNING_D3D_FULL_SCREEN, on_right, false, false, none},
        {"call succeeds with S_FALSE, QUNS_BUSY", S_FALSE, tevaro::platform::win::QUNS_BUSY,
         on_left, false, false, left},
        {"shell call missing", S_OK, tevaro::platform::win::QUNS_BUSY, on_left, false, true, none},
        {"QUNS_BUSY, the foreground window is our own overlay", S_OK,
         tevaro::platform::win::QUNS_BUSY, standin::kOverlay, false, false, none},
        {"QUNS_RUNNING_D3D_FULL_SCREEN, no foreground window", S_OK,
         tevaro::platform::win::QUNS_RUNNING_D3D_FULL_SCREEN, nullptr, false, false, none},
        {"QUNS_BUSY, monitor info fails", S_OK, tevaro::platform::win::QUNS_BUSY, on_left, true,
         false, none},
    };
    for (const FullScreenRow& row : rows) {
        // Clears asked_for along with the rest, so a window remembered from the previous row
        // cannot satisfy this row's check.
        standin::g_desktop = {};
        standin::g_desktop.result = row.result;
        standin::g_desktop.state = row.state;
        standin::g_desktop.foreground = row.foreground;
        standin::g_desktop.info_fails = row.info_fails;
        FullScreenCalls calls = standin::calls();
        if (row.shell_call_missing)
            calls.notification_state = nullptr;
        const ScreenRect got = full_screen_area(calls, standin::kOverlay);
        // An all-zero rectangle has no width, so it stands for "nothing covered": 0 > 0 is false,
        // while the right monitor gives 3200 > 1920.
        const bool expect_covered = row.expected.right > row.expected.left;
        const bool ok = expect_covered
                            ? got.left == row.expected.left && got.top == row.expected.top &&
                                  got.right == row.expected.right &&
                                  got.bottom == row.expected.bottom && !got.empty()
                            : got.empty();
        char what[256];
        // Prints the position and then the size, so a correct row for the right monitor reads
        // 1920,-200 1280x1024.
        std::snprintf(what, sizeof what, "full screen [%s]: %s (got %ld,%ld %ldx%ld)", row.name,
                      expect_covered ? "the foreground window's whole monitor" : "nothing covered",
                      got.left, got.top, got.right - got.left, got.bottom - got.top);
        check(ok, what);
        if (expect_covered) {
            std::snprintf(what, sizeof what,
                          "full screen [%s]: the monitor asked for is the "
                          "foreground window's",
                          row.name);
            check(standin::g_desktop.asked_for == row.foreground, what);
        }
    }

    // The system's own calls: each one found, and the shell answering with one of its states.
    const FullScreenCalls system = system_full_screen_calls();
    check(system.notification_state && system.foreground_window && system.monitor_from_window &&
              system.monitor_info,
          "the full-screen calls resolve from the system shell32 and user32");
    if (system.notification_state) {
        // Starts at 0, which lies outside the known states, so a call that reports success without
        // writing a state fails the range check below.
        int state = 0;
        const long result = system.notification_state(&state);
        report("  SHQueryUserNotificationState: 0x%08lx, state %d",
               static_cast<unsigned long>(result), state);
        check(SUCCEEDED(result) && state >= tevaro::platform::win::QUNS_NOT_PRESENT &&
                  state <= tevaro::platform::win::QUNS_APP,
              "the system's SHQueryUserNotificationState answers with a known state");
    }
}

// Size of what fd refers to when it is a disk file, else -1.
long long disk_size(int fd) {
    // Consoles, pipes and the null device have no size that grows with writing, so they give -1
    // and the caller skips the comparison.
    if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) != FILE_TYPE_DISK)
        return -1;
    struct _stati64 st;
    return _fstati64(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Writes through the Win32 standard handle, without the C runtime. The handle is fetched on each
// call, so it is the one in force after silencing. A short write counts as failure.
bool write_handle(DWORD which, const std::string& text) {
    DWORD written = 0;
    return WriteFile(GetStdHandle(which), text.data(), static_cast<DWORD>(text.size()), &written,
                     nullptr) &&
           written == text.size();
}

// Silences the process, then writes by every route it knows: stdio, iostreams, raw descriptors and
// Win32 handles. Each write must succeed while the original files stay the same size. The
// silencing is not undone, so later tests run with it in place.
void test_silence(int saved_err_fd) {
    // The duplicate still refers to the original file after descriptor 1 is redirected, so its
    // size shows whether anything leaked through.
    const long long out_before = disk_size(g_report_fd);
    const long long err_before = disk_size(saved_err_fd);

    const bool silenced = tevaro::platform::win::silence_standard_output();

    // Results are gathered first so that no report line lands between the two size samples.
    const std::string text = std::string(kSilencedText) + "\n";
    const int printf_rc = std::printf("%s via printf\n", kSilencedText);
    // printf may only fill a buffer, so the flush is what forces the write and brings out any
    // error.
    const bool printf_ok = printf_rc > 0 && std::fflush(stdout) == 0 && !std::ferror(stdout);
    const int fprintf_rc = std::fprintf(stderr, "%s via fprintf(stderr)\n", kSilencedText);
    const bool fprintf_ok = fprintf_rc > 0 && std::fflush(stderr) == 0 && !std::ferror(stderr);
    std::cout << kSilencedText << " via std::cout" << std::endl;
    const bool cout_ok = std::cout.good();
    std::cerr << kSilencedText << " via std::cerr" << std::endl;
    const bool cerr_ok = std::cerr.good();
    const int n = static_cast<int>(text.size());
    const bool write1_ok = _write(1, text.data(), static_cast<unsigned>(n)) == n;
    const bool write2_ok = _write(2, text.data(), static_cast<unsigned>(n)) == n;
    const bool handle_out_ok = write_handle(STD_OUTPUT_HANDLE, text);
    const bool handle_err_ok = write_handle(STD_ERROR_HANDLE, text);
    // The null device counts as a character device, whereas the disk file or pipe of a captured
    // run does not.
    const DWORD type1 = GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(1)));
    const DWORD type2 = GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(2)));

    const long long out_after = disk_size(g_report_fd);
    const long long err_after = disk_size(saved_err_fd);

    check(silenced, "silence_standard_output returns true");
    check(printf_ok, "printf succeeds after silencing");
    check(fprintf_ok, "fprintf(stderr) succeeds after silencing");
    check(cout_ok, "std::cout stays good after silencing");
    check(cerr_ok, "std::cerr stays good after silencing");
    check(write1_ok, "write(1) writes everything after silencing");
    check(write2_ok, "write(2) writes everything after silencing");
    check(handle_out_ok, "WriteFile on the standard output handle succeeds");
    check(handle_err_ok, "WriteFile on the standard error handle succeeds");
    check(type1 == FILE_TYPE_CHAR && type2 == FILE_TYPE_CHAR,
          "descriptors 1 and 2 now refer to a character device");

    if (out_before >= 0)
        check(out_after == out_before, "nothing reached the original stdout file");
    else
        report("  skip: original stdout is not a file; the script checks the capture");
    if (err_before >= 0)
        check(err_after == err_before, "nothing reached the original stderr file");
    else
        report("  skip: original stderr is not a file; the script checks the capture");
}

} // namespace

int main(int argc, char** argv) {
    bool planted = false;
    for (int i = 1; i < argc; ++i) {
        // The child modes return at once, before any descriptor is duplicated or test is run, so
        // their exit codes mean only what run_child() expects.
        if (std::strcmp(argv[i], "--bare-load") == 0)
            return bare_load_child();
        if (std::strcmp(argv[i], "--claim") == 0 && i + 1 < argc)
            return claim_child(argv[i + 1]);
        if (std::strcmp(argv[i], "--planted") == 0)
            planted = true;
    }

    // Copies of the original outputs survive the silencing; the report goes to the stdout copy.
    std::fflush(stdout);
    // Must come before test_silence(), since afterwards descriptor 1 no longer leads to the
    // original output.
    g_report_fd = _dup(1);
    const int saved_err_fd = _dup(2);
    if (g_report_fd < 0 || saved_err_fd < 0)
        return 2;
    _setmode(g_report_fd, _O_BINARY); // plain LF, so the summary line parses cleanly

    // The order matters: test_user32() goes first because it needs user32 not yet loaded, and the
    // full-screen test resolves calls from that library. The tests after the silencing also show
    // that reporting still works.
    test_user32(planted);
    test_silence(saved_err_fd);
    test_single_instance();
    test_full_screen();

    report("%d passed, %d failed", g_passed, g_failed);
    // 0 means all checks passed and 1 that at least one failed; 2, returned above, means the
    // outputs could not be duplicated and no test ran.
    return g_failed == 0 ? 0 : 1;
}
