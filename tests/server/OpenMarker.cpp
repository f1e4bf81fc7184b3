// SPDX-License-Identifier: MIT
// The "open" command of the tests' own file type: a windowless program that leaves PATH.opened
// beside the file it is given, so that a test sees each item opened. A console program would
// bring up a console under Wine, whose window takes the keyboard from the test's menus.
//
//   OpenMarker.exe PATH
#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
    std::wstring path = commandLine;
    if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') {
        path = path.substr(1, path.size() - 2);
    }
    if (path.empty()) return 2;
    HANDLE mark = CreateFileW((path + L".opened").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (mark == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(mark);
    return 0;
}
