// SPDX-License-Identifier: GPL-3.0-or-later
// Windows side of the end-to-end tests under wine, built with mingw-w64 and run in the test's
// prefix. Its modes:
//   wine_helper clicks LOG X Y W H   a plain window at (X, Y), W x H, that appends a line to LOG
//                                     for each left click ("click X Y" in screen coordinates),
//                                     once shown ("shown X Y W H") and when it gets the focus.
//   wine_helper overlay              finds the top-level window of a running tevaro.exe and
//                                     prints its NonRudeHWND property and extended styles.
//   wine_helper fonts                prints each font family that has a character map but no
//                                     outline metrics, as GDI reports them.
//   wine_helper monitors             prints each monitor as Windows reports it, the primary
//                                     first: "monitor X Y W H" and "work X Y W H" (the part
//                                     the taskbar leaves free), then "virtual X Y W H".
// Mode "clicks" writes to a file: a GUI program's standard output is not a dependable channel.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <set>
#include <string>

namespace {

std::FILE* g_log = nullptr;

void log_line(const char* fmt, int a, int b, int c = 0, int d = 0) {
    if (!g_log)
        return;
    std::fprintf(g_log, fmt, a, b, c, d);
    std::fputc('\n', g_log);
    std::fflush(g_log);
}

LRESULT CALLBACK clicks_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_LBUTTONDOWN: {
        POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
        ClientToScreen(hwnd, &p);
        log_line("click %d %d", p.x, p.y);
        return 0;
    }
    case WM_SETFOCUS:
        log_line("focus %d %d", 0, 0);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

int run_clicks(const char* log_path, int x, int y, int w, int h) {
    g_log = std::fopen(log_path, "a");
    if (!g_log)
        return 2;
    HINSTANCE inst = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = clicks_proc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // A flat colour the tests can find under the overlay: (32, 160, 64).
    wc.hbrBackground = CreateSolidBrush(RGB(32, 160, 64));
    wc.lpszClassName = L"TevaroWineClicks";
    if (!RegisterClassW(&wc))
        return 2;
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"tevaro-wine-clicks", WS_POPUP | WS_VISIBLE,
                                x, y, w, h, nullptr, nullptr, inst, nullptr);
    if (!hwnd)
        return 2;
    UpdateWindow(hwnd);
    RECT r{};
    GetWindowRect(hwnd, &r);
    log_line("shown %d %d %d %d", r.left, r.top, r.right - r.left, r.bottom - r.top);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

struct Found {
    HWND hwnd = nullptr;
    long long area = 0;
};

bool is_tevaro_process(DWORD pid) {
    HANDLE proc = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!proc)
        return false;
    wchar_t path[MAX_PATH];
    DWORD len = MAX_PATH;
    bool match = false;
    if (QueryFullProcessImageNameW(proc, 0, path, &len)) {
        const wchar_t* base = std::wcsrchr(path, L'\\');
        base = base ? base + 1 : path;
        match = _wcsicmp(base, L"tevaro.exe") == 0;
    }
    CloseHandle(proc);
    return match;
}

BOOL CALLBACK each_window(HWND hwnd, LPARAM param) {
    auto* found = reinterpret_cast<Found*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (!IsWindowVisible(hwnd) || !is_tevaro_process(pid))
        return TRUE;
    RECT r{};
    GetWindowRect(hwnd, &r);
    const long long area = static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
    if (area > found->area) {
        found->hwnd = hwnd;
        found->area = area;
    }
    return TRUE;
}

int run_overlay() {
    Found found;
    EnumWindows(each_window, reinterpret_cast<LPARAM>(&found));
    if (!found.hwnd) {
        std::printf("no tevaro window\n");
        return 1;
    }
    const HANDLE prop = GetPropW(found.hwnd, L"NonRudeHWND");
    const LONG_PTR ex = GetWindowLongPtrW(found.hwnd, GWL_EXSTYLE);
    RECT r{};
    GetWindowRect(found.hwnd, &r);
    std::printf("window %ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    std::printf("NonRudeHWND %lld\n", static_cast<long long>(reinterpret_cast<INT_PTR>(prop)));
    std::printf("topmost %d\n", (ex & WS_EX_TOPMOST) != 0);
    std::printf("transparent %d\n", (ex & WS_EX_TRANSPARENT) != 0);
    std::printf("layered %d\n", (ex & WS_EX_LAYERED) != 0);
    std::printf("toolwindow %d\n", (ex & WS_EX_TOOLWINDOW) != 0);
    return 0;
}

int CALLBACK each_family(const LOGFONTW* lf, const TEXTMETRICW*, DWORD, LPARAM param) {
    reinterpret_cast<std::set<std::wstring>*>(param)->insert(lf->lfFaceName);
    return 1;
}

int run_fonts() {
    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTW all{};
    all.lfCharSet = DEFAULT_CHARSET;
    std::set<std::wstring> families;
    EnumFontFamiliesExW(dc, &all, each_family, reinterpret_cast<LPARAM>(&families), 0);
    for (const std::wstring& family : families) {
        LOGFONTW lf{};
        lf.lfHeight = -16;
        lf.lfCharSet = DEFAULT_CHARSET;
        wcsncpy(lf.lfFaceName, family.c_str(), LF_FACESIZE - 1);
        HFONT font = CreateFontIndirectW(&lf);
        HGDIOBJ old = SelectObject(dc, font);
        const DWORD cmap = GetFontData(dc, 0x70616d63 /* "cmap", little-endian */, 0, nullptr, 0);
        if (cmap != GDI_ERROR && GetOutlineTextMetricsW(dc, 0, nullptr) == 0)
            std::printf("%ls\n", family.c_str());
        SelectObject(dc, old);
        DeleteObject(font);
    }
    DeleteDC(dc);
    return 0;
}

BOOL CALLBACK each_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM param) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        const RECT& m = info.rcMonitor;
        const RECT& w = info.rcWork;
        char line[160];
        std::snprintf(line, sizeof line, "monitor %ld %ld %ld %ld\nwork %ld %ld %ld %ld\n",
                      m.left, m.top, m.right - m.left, m.bottom - m.top, w.left, w.top,
                      w.right - w.left, w.bottom - w.top);
        auto* out = reinterpret_cast<std::string*>(param);
        // The primary one first, as the tests list monitors.
        *out = (info.dwFlags & MONITORINFOF_PRIMARY) ? line + *out : *out + line;
    }
    return TRUE;
}

int run_monitors() {
    std::string out;
    if (!EnumDisplayMonitors(nullptr, nullptr, each_monitor, reinterpret_cast<LPARAM>(&out)))
        return 1;
    std::printf("%s", out.c_str());
    std::printf("virtual %d %d %d %d\n", GetSystemMetrics(SM_XVIRTUALSCREEN),
                GetSystemMetrics(SM_YVIRTUALSCREEN), GetSystemMetrics(SM_CXVIRTUALSCREEN),
                GetSystemMetrics(SM_CYVIRTUALSCREEN));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], "clicks") == 0)
        return run_clicks(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                          std::atoi(argv[6]));
    if (argc == 2 && std::strcmp(argv[1], "overlay") == 0)
        return run_overlay();
    if (argc == 2 && std::strcmp(argv[1], "fonts") == 0)
        return run_fonts();
    if (argc == 2 && std::strcmp(argv[1], "monitors") == 0)
        return run_monitors();
    std::fprintf(stderr, "usage: wine_helper clicks LOG X Y W H | overlay | fonts | monitors\n");
    return 2;
}
