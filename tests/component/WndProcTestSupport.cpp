// SPDX-License-Identifier: MIT
// Pieces shared by the subclassing tests, and the helper-process mode of ForeignWindow.
#include "WndProcTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kelvo::testing {

// Reads a window's procedure and properties for the subclass tests, builds the expected report
// text and provides a window owned by another process. For the last, the constructor starts this
// same executable with a filter for the disabled server test and polls until a window with the
// agreed title appears. The title travels in an environment variable, which must be set before the
// child is created because the child inherits a copy. The destructor posts WM_CLOSE, which leads
// the child through WM_DESTROY to the end of its message loop.
WNDPROC ProcedureA(HWND window) {
    return reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC));
}

Snapshot TakeSnapshot(HWND window) {
    return {true, GetPropA(window, OldWndProc) != nullptr, GetPropA(window, ObjectPtr) != nullptr,
            ProcedureA(window)};
}

std::string ExpectedFailureText(const std::string& hexHandle) {
    return "Error subclassing window &H" + hexHandle + "\r\n\r\nErr# 0: ";
}

std::string Hex(HWND window) {
    // Large enough, since unsigned long has 32 bits on Windows and so gives at most eight digits.
    // A null handle gives "0".
    char text[16];
    std::snprintf(text, sizeof text, "%lX",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)));
    return text;
}

ForeignWindow::ForeignWindow() {
    // The process id keeps test programs that run at the same time from finding each other's
    // windows.
    const std::string title = "KelvoForeignWindow-" + std::to_string(GetCurrentProcessId());
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string command = std::string("\"") + exe +
                          "\" --gtest_also_run_disabled_tests "
                          "--gtest_filter=ForeignWindowServer.DISABLED_Serve";
    // The handle must be inheritable for the child to write to it; this keeps the child's test
    // output out of the parent's.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE nul =
        CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = nul;
    SetEnvironmentVariableA("KELVO_FOREIGN_WINDOW_TITLE", title.c_str());
    const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process_);
    SetEnvironmentVariableA("KELVO_FOREIGN_WINDOW_TITLE", nullptr);
    CloseHandle(nul);
    if (!started) return;
    // Waits about ten seconds at most, 1000 tries with 10 ms between them; window_ stays null if
    // nothing appears.
    for (int i = 0; i < 1000 && !window_; ++i) {
        window_ = FindWindowA(nullptr, title.c_str());
        if (!window_) Sleep(10);
    }
}

ForeignWindow::~ForeignWindow() {
    if (!process_.hProcess) return;
    if (window_) PostMessageA(window_, WM_CLOSE, 0, 0);
    // Gives the child ten seconds to leave by itself before it is ended by force.
    if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0) {
        TerminateProcess(process_.hProcess, 1);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

namespace {

LRESULT CALLBACK ForeignProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(window, message, wParam, lParam);
}

// The child's side of ForeignWindow: shows a window under the title it is given until it is
// closed. Disabled, so that only the parent's explicit filter runs it.
TEST(ForeignWindowServer, DISABLED_Serve) {
    const char* title = std::getenv("KELVO_FOREIGN_WINDOW_TITLE");
    if (!title) GTEST_SKIP() << "run by ForeignWindow only";
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = ForeignProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "KelvoForeignWindow";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, "KelvoForeignWindow", title, WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                  100, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
}

}  // namespace
}  // namespace kelvo::testing
