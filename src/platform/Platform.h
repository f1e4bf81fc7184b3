// SPDX-License-Identifier: MIT
// The narrow layer through which the component reaches the Windows shell and user interface:
// exactly the operations it calls. The base class forwards each one to the real system; a test
// derives from it, overrides the operations it wants to fault, and installs its object with
// ScopedPlatform for the test's duration. Interface methods of the shell's own objects (folders,
// handlers, the allocator) are reached through those objects; tests stand in for them by handing
// out objects of their own from these operations.
#pragma once

#include <windows.h>
#include <shlobj.h>

namespace kelvo {

class Platform {
public:
    virtual ~Platform() = default;

    // Shell.
    virtual HRESULT SHGetDesktopFolder(IShellFolder** folder);
    virtual HRESULT SHGetMalloc(IMalloc** allocator);

    // Screen metrics: the screen's twips per pixel, each axis read on its own.
    virtual HRESULT ScreenTwipsPerPixelX(double* twipsPerPixel);
    virtual HRESULT ScreenTwipsPerPixelY(double* twipsPerPixel);

    // Windows.
    virtual BOOL ClientToScreen(HWND window, POINT* point);
    virtual LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
    virtual LONG_PTR GetWindowLongPtrA(HWND window, int index);
    virtual LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam,
                                    LPARAM lParam);
    virtual HANDLE GetPropA(HWND window, LPCSTR name);
    virtual BOOL SetPropA(HWND window, LPCSTR name, HANDLE value);
    virtual HANDLE RemovePropA(HWND window, LPCSTR name);
    virtual int MessageBoxA(HWND owner, LPCSTR text, LPCSTR title, UINT style);
    virtual BOOL IsWindow(HWND window);
    virtual DWORD GetWindowThreadProcessId(HWND window, DWORD* processId);
    virtual HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x,
                                 int y, int width, int height, HWND parent, HMENU menu,
                                 HINSTANCE instance, void* parameter);
    virtual BOOL DestroyWindow(HWND window);
    virtual BOOL SetForegroundWindow(HWND window);

    // The mouse cursor's position on the screen.
    virtual BOOL GetCursorPos(POINT* point);

    // Keyboard: a key's state as this thread's input stands (negative while it is held).
    virtual SHORT GetKeyState(int virtualKey);

    // Keeps the module that holds the component loaded until the process ends.
    virtual void PinComponentModule();

    // Menus.
    virtual HMENU CreatePopupMenu();
    virtual BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info);
    virtual BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
    virtual BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                                const RECT* ignored);
    virtual BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOA info);
    virtual BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info);
    virtual BOOL DestroyMenu(HMENU menu);
    virtual int GetMenuItemCount(HMENU menu);
    virtual UINT GetMenuItemID(HMENU menu, int position);
    virtual BOOL DeleteMenu(HMENU menu, UINT item, UINT flags);
};

// The platform in force: the real one unless a test has installed another.
Platform& CurrentPlatform();

// Installs `replacement` for its lifetime (process-wide) and then puts back what was before.
class ScopedPlatform {
public:
    explicit ScopedPlatform(Platform& replacement);
    ~ScopedPlatform();
    ScopedPlatform(const ScopedPlatform&) = delete;
    ScopedPlatform& operator=(const ScopedPlatform&) = delete;

private:
    Platform* previous_;
};

}  // namespace kelvo
