// SPDX-License-Identifier: MIT
// Stand-ins for the parts of the shell and of the menu system that the menu tests need to fault
// or watch: a context-menu handler under the test's control, a folder that wraps a real one, an
// allocator that can refuse, and a platform that hands them out and records the menu calls.
// Everything records what it was given, in one shared event log where order matters.
#pragma once

#include <shlobj.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform.h"

namespace kelvo::testing {

// What happened, in order, across the fakes.
struct Event {
    enum Kind { Subclass, Unsubclass, Parsed, Allocated, Freed, Tracked, Invoked, MenuDestroyed };
    Kind kind;
    const void* pointer = nullptr;
};
using EventLog = std::vector<Event>;

std::vector<uint8_t> ListBytes(const ITEMIDLIST* list);  // terminator included; empty for null

// A context-menu handler that puts the commands it is told into the menu and records each call.
// It lives on the test's stack: `references` must come back to 1.
class FakeMenuHandler final : public IContextMenu3 {
  public:
    struct Command {
        UINT offset = 0;  // identifier idCmdFirst + offset, or the raw identifier (ignoresRange)
        std::wstring text;
        std::vector<Command> submenu;  // non-empty: a popup item holding these commands
        std::string verb;              // its canonical verb, in both forms; may be empty
        std::wstring helpText;         // given in the forms of `helpForms`
        std::set<UINT> helpForms;      // GCS_HELPTEXTW, GCS_HELPTEXTA; none: E_NOTIMPL, as Wine's
    };
    std::vector<Command> commands = {{0, L"&Open", {}, "open"}, {1, L"&Copy", {}, "copy"}};
    bool ignoresRange = false;  // numbers its commands by `offset` alone, as a faulty handler may
    bool offersContextMenu2 = true;
    bool offersContextMenu3 = false;
    HRESULT queryResult = S_OK;  // a failure adds no items
    HRESULT invokeResult = S_OK;
    // GetCommandString answers these verb forms (GCS_VERBW, GCS_VERBA) and fails the others;
    // help texts follow each command's `helpForms`.
    std::set<UINT> verbForms = {GCS_VERBW, GCS_VERBA};
    HRESULT commandStringResult = S_OK;  // a failure is returned for every form
    EventLog* log = nullptr;

    struct Query {
        HMENU menu;
        UINT index, first, last, flags;
        // It was the handler of the thread's shown menu, and took the menu's messages, at the time.
        bool wasActive;
    };
    std::vector<Query> queries;
    struct Invocation {
        CMINVOKECOMMANDINFO record;
        bool wasActive;
        bool menuAlive;  // the menu it filled still existed
    };
    std::vector<Invocation> invocations;
    struct CommandStringCall {
        UINT_PTR offset;
        UINT form;
        bool reservedNull;
    };
    std::vector<CommandStringCall> commandStringCalls;
    int handledMessages = 0;
    LONG references = 1;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override { return --references; }
    STDMETHODIMP QueryContextMenu(HMENU menu, UINT index, UINT first, UINT last,
                                  UINT flags) override;
    STDMETHODIMP InvokeCommand(CMINVOKECOMMANDINFO* info) override;
    STDMETHODIMP GetCommandString(UINT_PTR offset, UINT form, UINT* reserved, CHAR* buffer,
                                  UINT capacity) override;
    STDMETHODIMP HandleMenuMsg(UINT, WPARAM, LPARAM) override {
        ++handledMessages;
        return S_OK;
    }
    STDMETHODIMP HandleMenuMsg2(UINT, WPARAM, LPARAM, LRESULT*) override {
        ++handledMessages;
        return S_OK;
    }

  private:
    bool IsActive() const;
    const Command* CommandAt(UINT offset, const std::vector<Command>& within) const;
};

// How wrapped folders behave, shared by the desktop wrapper and every folder bound through it.
struct FolderScript {
    // Handed out by GetUIObjectOf and CreateViewObject instead of the shell's.
    IContextMenu* handler = nullptr;
    HRESULT uiResult = S_OK;            // GetUIObjectOf's result (with `handler` or the shell's)
    bool failBind = false;              // BindToObject fails
    std::set<std::wstring> unparsable;  // ParseDisplayName fails for these paths
    // Replaces the parsed list of a path (allocated with CoTaskMemAlloc); null: the shell's.
    std::function<ITEMIDLIST*(const std::wstring& path)> parseOverride;
    std::optional<HRESULT> compareResult;  // CompareIDs answers this instead of the shell
    EventLog* log = nullptr;

    std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> comparisons;
    struct UIRequest {
        HWND owner;
        std::vector<std::vector<uint8_t>> items;
        IID iid;
        UINT reservedValue;
    };
    std::vector<UIRequest> uiRequests;
    struct ViewRequest {
        HWND owner;
        IID iid;
    };
    std::vector<ViewRequest> viewRequests;  // CreateViewObject's
};

// An IShellFolder that forwards to a real folder and follows a FolderScript.
Microsoft::WRL::ComPtr<IShellFolder> WrapFolder(Microsoft::WRL::ComPtr<IShellFolder> inner,
                                                FolderScript& script);

// The task allocator, optionally refusing every allocation; logs blocks allocated and freed.
class FakeMalloc final : public IMalloc {
  public:
    bool refuse = false;
    EventLog* log = nullptr;
    LONG references = 1;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override { return --references; }
    STDMETHODIMP_(void*) Alloc(SIZE_T bytes) override;
    STDMETHODIMP_(void*) Realloc(void* block, SIZE_T bytes) override;
    STDMETHODIMP_(void) Free(void* block) override;
    STDMETHODIMP_(SIZE_T) GetSize(void* block) override;
    STDMETHODIMP_(int) DidAlloc(void* block) override;
    STDMETHODIMP_(void) HeapMinimize() override {}
};

// The platform with the fakes above and records of the menu calls. Unset options leave the real
// system in place.
class FakePlatform : public Platform {
  public:
    bool wrapDesktop = false;  // SHGetDesktopFolder hands out the real desktop, wrapped
    FolderScript folders;
    IMalloc* allocator = nullptr;  // SHGetMalloc hands this out
    std::optional<double> twipsPerPixelX, twipsPerPixelY;
    HRESULT twipsResult = S_OK;  // a failure is returned by both reads
    int twipsReadsX = 0, twipsReadsY = 0;
    bool refuseMenu = false;  // CreatePopupMenu returns 0
    // A scripted choice instead of the real menu loop: given the menu, returns the identifier.
    std::function<UINT(HMENU)> track;
    // Stands in for GetMenuItemInfoA when set.
    std::function<BOOL(HMENU, UINT, BOOL, MENUITEMINFOA*)> menuItemInfo;
    // GetKeyState reports these keys held and every other one up; unset: the real keyboard.
    std::optional<std::set<int>> keysDown;
    struct KeyRead {
        int key;
        bool down;
    };
    std::vector<KeyRead> keyReads;  // what GetKeyState answered, in order
    EventLog log;

    struct Insertion {
        UINT item;
        BOOL byPosition;
        MENUITEMINFOA info;
        std::string text;
    };
    std::vector<Insertion> insertions;
    struct Tracking {
        HMENU menu;
        UINT flags;
        int x, y, reserved;
        HWND owner;
        bool rectGiven;
        LONG rectFirstLong;
    };
    std::vector<Tracking> trackings;
    struct ItemInfoRead {
        UINT item;
        BOOL byPosition;
        MENUITEMINFOA info;  // as it came in
        bool bufferZeroed;
    };
    std::vector<ItemInfoRead> itemInfoReads;
    std::vector<POINT> clientToScreenPoints;  // as they came in
    std::set<HMENU> liveMenus;                // made and not yet destroyed
    int menusMade = 0;

    HRESULT SHGetDesktopFolder(IShellFolder** folder) override;
    HRESULT SHGetMalloc(IMalloc** out) override;
    HRESULT ScreenTwipsPerPixelX(double* value) override;
    HRESULT ScreenTwipsPerPixelY(double* value) override;
    BOOL ClientToScreen(HWND window, POINT* point) override;
    LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) override;
    SHORT GetKeyState(int key) override;
    HMENU CreatePopupMenu() override;
    BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info) override;
    BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                        const RECT* ignored) override;
    BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOA info) override;
    BOOL DestroyMenu(HMENU menu) override;
};

// The identifier of the item with this text anywhere in the menu (submenus included), or 0.
UINT FindCommand(HMENU menu, const std::wstring& text);

}  // namespace kelvo::testing
