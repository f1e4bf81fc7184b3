// SPDX-License-Identifier: MIT
// The scripts and the handler that follows them: IContextMenu3 over a table of items. A
// command's offset is its place among the script's commands; popups and separators have none.
#include "ScriptedMenu.h"

#include <cstdlib>
#include <cwchar>
#include <new>

#include "ComObject.h"

namespace kelvo::testfolder {

using namespace kelvo::testing;

namespace {

// Builds a context menu from a constant table and records what a host does with it. ScriptNamed or
// BackgroundScript picks the table and CreateScriptedMenu wraps it in a handler; QueryContextMenu
// inserts the items and remembers the first identifier, and the menu messages later use that to
// find the item again. InvokeCommand carries out nothing but a log entry. The log belongs to the
// process and outlives the handlers, so its counters are raised with interlocked calls. A script's
// fault makes the handler crash, exit or sleep at a chosen point.
TestFolderLog processLog;

// The commands' offsets are first 0, subone 1 and subtwo 2; &More has no verb and so no offset.
// Rows marked as in the submenu must directly follow their popup.
constexpr ScriptItem OnDemandItems[] = {
    {ItemKind::Command, L"&First", "first", 0, false},
    {ItemKind::OnDemandPopup, L"&More", nullptr, 0, false},
    {ItemKind::Command, L"Sub &One", "subone", 0, true},
    {ItemKind::Command, L"Sub &Two", "subtwo", 0, true},
};
// Six commands with the offsets 0 to 5: the separator takes none, so checked is 3 although it
// stands at index 4.
constexpr ScriptItem BitmapItems[] = {
    {ItemKind::Bitmap, L"&Bitmap", "bitmap", 0, false},
    {ItemKind::CallbackBitmap, L"&Drawn", "drawn", 0, false},
    {ItemKind::OwnerDrawn, L"owner", "ownerdrawn", 0, false},
    {ItemKind::Separator, nullptr, nullptr, 0, false},
    {ItemKind::Command, L"&Checked", "checked", MFS_CHECKED, false},
    {ItemKind::Command, L"&Disabled", "disabled", MFS_DISABLED | MFS_GRAYED, false},
    {ItemKind::Command, L"&Default", "default", MFS_DEFAULT, false},
};
// The same shape as the on-demand table, but this popup is filled during QueryContextMenu itself.
constexpr ScriptItem BackgroundItems[] = {
    {ItemKind::Command, L"&Background", "background", 0, false},
    {ItemKind::Separator, nullptr, nullptr, 0, false},
    {ItemKind::Popup, L"&Sort by", nullptr, 0, false},
    {ItemKind::Command, L"&Name", "sortname", 0, true},
    {ItemKind::Command, L"&Size", "sortsize", 0, true},
};
constexpr ScriptItem PlainItems[] = {{ItemKind::Command, L"&Plain", "plain", 0, false}};
constexpr ScriptItem CrashItems[] = {{ItemKind::Command, L"&Crash", "crash", 0, false}};
constexpr ScriptItem ExitItems[] = {{ItemKind::Command, L"&Exit", "exit", 0, false}};
constexpr ScriptItem SleptItems[] = {{ItemKind::Command, L"&Slept", "slept", 0, false}};

// N is deduced from the array, so a script's count always agrees with its table.
template <size_t N>
constexpr Script ScriptOf(const wchar_t* name, const ScriptItem (&items)[N], Fault fault) {
    return Script{name, items, static_cast<int>(N), fault};
}

// The names' scripts, in the order of TestFolderNames.
const Script NamedScripts[] = {
    ScriptOf(L"ondemand", OnDemandItems, Fault::None),
    ScriptOf(L"bitmaps", BitmapItems, Fault::None),
    ScriptOf(L"crash-query", CrashItems, Fault::CrashInQuery),
    ScriptOf(L"exit-on-submenu", OnDemandItems, Fault::ExitOnSubmenu),
    ScriptOf(L"crash-invoke", CrashItems, Fault::CrashInInvoke),
    ScriptOf(L"exit-invoke", ExitItems, Fault::ExitInInvoke),
    ScriptOf(L"sleep-query", SleptItems, Fault::SleepInQuery),
};
// Only the number of entries is compared; a wrong order or a misspelt name would still compile.
static_assert(sizeof NamedScripts / sizeof NamedScripts[0] ==
                  sizeof TestFolderNames / sizeof TestFolderNames[0],
              "a script for each name the folder lists");
// Has no name because it is not looked up: ScriptNamed returns it when no name matches.
const Script PlainScript = ScriptOf(nullptr, PlainItems, Fault::None);
const Script Background = ScriptOf(L"background", BackgroundItems, Fault::None);

// The verb decides, not the kind, so bitmap and owner-drawn items count as commands too. A new
// command row without a verb would get no offset.
bool IsCommand(const ScriptItem& item) { return item.verb != nullptr; }

// An access violation that the compiler keeps: a write through a volatile null pointer.
void Crash() {
    volatile int* volatile target = nullptr;
    *target = 0;
}

DWORD SleepMilliseconds() {
    char text[32] = {};
    const DWORD length = GetEnvironmentVariableA(TestFolderSleepVariable, text, sizeof text);
    // The function returns 0 for a variable that is unset or empty, and the size it needs when the
    // buffer is too small. Both cases use the default.
    if (length == 0 || length >= sizeof text) return TestFolderDefaultSleepMs;
    // Text that does not start with a number gives 0, hence no real pause.
    return static_cast<DWORD>(std::strtoul(text, nullptr, 10));
}

// One bitmap for the process, never deleted: a menu that a host keeps after the handler went
// still shows it.
HBITMAP SharedBitmap() {
    // The static's initialiser runs once, even when several threads ask at the same time.
    static const HBITMAP bitmap = [] {
        DWORD pixels[16 * 16];
        // A 32-bit bitmap's pixel is 0x00RRGGBB.
        const DWORD pixel = (GetRValue(TestFolderBitmapColour) << 16) |
                            (GetGValue(TestFolderBitmapColour) << 8) |
                            GetBValue(TestFolderBitmapColour);
        for (DWORD& p : pixels) p = pixel;
        return CreateBitmap(16, 16, 1, 32, pixels);
    }();
    return bitmap;
}

// Copies `text` into a buffer of `chars` characters, cut and terminated; false when none fits.
template <typename Char, typename Source>
bool CopyCut(Char* buffer, UINT chars, const Source* text) {
    // Without room for the terminator nothing is written.
    if (!buffer || chars == 0) return false;
    UINT i = 0;
    // The bound i + 1 keeps the last place for the terminator: with 4 characters of room, "copy"
    // becomes "cop".
    for (; i + 1 < chars && text[i]; ++i) buffer[i] = static_cast<Char>(text[i]);
    buffer[i] = 0;
    return true;
}

// QueryContextMenu has to come first: until then firstId_ is 0 and there is no on-demand menu, so
// identifiers in messages cannot be matched properly. The object starts with one reference, which
// belongs to its creator.
class ScriptedMenu final : public ComObject<IContextMenu3> {
  public:
    // The script is kept by reference and must outlive the handler, which the constant scripts of
    // this namespace do. The names are copied, and cut if they are too long.
    ScriptedMenu(const Script& script, const wchar_t* itemNames) : script_(script) {
        CopyCut(items_, TestFolderItemsChars, itemNames);
        InterlockedIncrement(&processLog.handlersMade);
    }
    ~ScriptedMenu() override { InterlockedIncrement(&processLog.handlersReleased); }

    STDMETHODIMP QueryContextMenu(HMENU menu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast,
                                  UINT flags) override {
        InterlockedIncrement(&processLog.queries);
        // Written ahead of the faults, so a query that sleeps is already counted while it does.
        processLog.lastQueryFlags = flags;
        if (script_.fault == Fault::CrashInQuery) Crash();
        if (script_.fault == Fault::SleepInQuery) {
            processLog.lastSleepMs = SleepMilliseconds();
            Sleep(processLog.lastSleepMs);
        }

        const int commands = CommandCount();
        // A handler adds nothing when the range cannot hold all of its commands, or when only
        // the default item is asked for (these scripts' menus need a host that shows them).
        if ((flags & CMF_DEFAULTONLY) || idCmdLast < idCmdFirst ||
            idCmdLast - idCmdFirst < static_cast<UINT>(commands - 1)) {
            // Success with a count of 0. With 3 commands from identifier 100 the last must be at
            // least 102; 101 leaves a difference of 1, which is less than 2, and nothing is added.
            // A last identifier below the first is tested separately, since the unsigned
            // subtraction would wrap to a huge range.
            return MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_NULL, 0);
        }
        // Set only once the range is accepted. Every later translation from an identifier to an
        // item starts from this number.
        firstId_ = idCmdFirst;
        // A handler may be queried again for another menu, so the popup of the previous one is
        // forgotten and may be filled anew.
        onDemandMenu_ = nullptr;
        filled_ = false;
        UINT position = indexMenu;
        HMENU submenu = nullptr;
        for (int i = 0; i < script_.count; ++i) {
            const ScriptItem& item = script_.items[i];
            if (item.inSubmenu) {
                // An on-demand popup's items wait for its WM_INITMENUPOPUP.
                if (submenu && submenu != onDemandMenu_) Insert(submenu, Count(submenu), i);
                // An item of a submenu does not advance the position in the outer menu.
                continue;
            }
            if (item.kind == ItemKind::Popup || item.kind == ItemKind::OnDemandPopup) {
                // Once inserted, the submenu belongs to the outer menu and is destroyed with it,
                // so the handler does not destroy it.
                submenu = CreatePopupMenu();
                if (item.kind == ItemKind::OnDemandPopup) {
                    // The handle recognises the popup when it opens, and the index tells
                    // OnInitMenuPopup where its items begin in the table.
                    onDemandMenu_ = submenu;
                    onDemandPopup_ = i;
                }
                InsertPopup(menu, position++, item, submenu);
            } else {
                Insert(menu, position++, i);
            }
        }
        // The low word tells the host how many identifiers are taken. On-demand commands are
        // included although they are not inserted yet: the first script reports 3 with only first
        // in the menu, which keeps the identifiers of subone and subtwo reserved.
        return MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_NULL, commands);
    }

    STDMETHODIMP InvokeCommand(CMINVOKECOMMANDINFO* info) override {
        // The size is checked before any other field is read, and again below before the larger
        // structure's fields are used.
        if (!info || info->cbSize < sizeof(CMINVOKECOMMANDINFO)) return E_INVALIDARG;
        int index = -1;
        bool byString = false;
        const auto* extended = reinterpret_cast<const CMINVOKECOMMANDINFOEX*>(info);
        if ((info->fMask & CMIC_MASK_UNICODE) && info->cbSize >= sizeof(CMINVOKECOMMANDINFOEX)) {
            // A verb whose value fits in 16 bits is a command offset; anything larger is a pointer
            // to a string.
            byString = !IS_INTRESOURCE(extended->lpVerbW);
            index = byString
                        ? IndexOfVerb(extended->lpVerbW)
                        : IndexOfOffset(LOWORD(reinterpret_cast<ULONG_PTR>(extended->lpVerbW)));
        } else {
            byString = !IS_INTRESOURCE(info->lpVerb);
            index = byString ? IndexOfVerb(info->lpVerb)
                             : IndexOfOffset(LOWORD(reinterpret_cast<ULONG_PTR>(info->lpVerb)));
        }
        // An unknown command leaves here, before the faults and the log, so both happen only for
        // an item that the script really has.
        if (index < 0) return E_INVALIDARG;

        if (script_.fault == Fault::CrashInInvoke) Crash();
        if (script_.fault == Fault::ExitInInvoke) ExitProcess(TestFolderExitCode);

        // The interlocked result gives each call its own number, so two threads cannot write the
        // same record.
        const LONG number = InterlockedIncrement(&processLog.invocationCount) - 1;
        // The count goes on when the array is full, but further calls leave no record; a reader
        // has to limit its index to the array.
        if (number < TestFolderMaxInvocations) {
            TestFolderInvocation& record = processLog.invocations[number];
            CopyCut(record.items, TestFolderItemsChars, items_);
            // The script's own spelling is stored, whether the caller gave an offset or the verb
            // in another case; byString tells the two ways apart.
            CopyCut(record.verb, TestFolderVerbChars, script_.items[index].verb);
            record.offset = OffsetOf(index);
            record.byString = byString ? 1 : 0;
            record.mask = info->fMask;
            record.show = info->nShow;
        }
        return S_OK;
    }

    STDMETHODIMP GetCommandString(UINT_PTR offset, UINT type, UINT* /*reserved*/, LPSTR name,
                                  UINT chars) override {
        // The limit is tested before the cast: on 64-bit Windows 0x100000001 would otherwise
        // shrink to offset 1 and name a real command.
        const int index = offset <= 0xFFFF ? IndexOfOffset(static_cast<UINT>(offset)) : -1;
        if (index < 0) return E_INVALIDARG;
        const char* verb = script_.items[index].verb;
        char help[TestFolderVerbChars + 16] = "Help for ";
        // "Help for " is 9 characters long and the verb is written over its terminator, so first
        // gives "Help for first". The 16 extra characters of the buffer leave room for the prefix.
        CopyCut(help + 9, TestFolderVerbChars, verb);
        const bool wide = (type & GCS_UNICODE) != 0;
        const char* text = nullptr;
        // With the Unicode bit masked off, each case serves both the ANSI and the wide request;
        // the bit only decides how the text is copied.
        switch (type & ~GCS_UNICODE) {
            case GCS_VERBA:
                text = verb;
                break;
            case GCS_HELPTEXTA:
                text = help;
                break;
            case GCS_VALIDATEA:
                // The offset was already found above, which is the whole answer; the buffer is not
                // touched and may be null.
                return S_OK;
            default:
                return E_INVALIDARG;
        }
        const bool copied = wide ? CopyCut(reinterpret_cast<wchar_t*>(name), chars, text)
                                 : CopyCut(name, chars, text);
        return copied ? S_OK : E_INVALIDARG;
    }

    // The older method has no place for a message result, so it passes null and only the HRESULT
    // reaches the caller.
    STDMETHODIMP HandleMenuMsg(UINT message, WPARAM wParam, LPARAM lParam) override {
        return HandleMenuMsg2(message, wParam, lParam, nullptr);
    }

    STDMETHODIMP HandleMenuMsg2(UINT message, WPARAM wParam, LPARAM lParam,
                                LRESULT* result) override {
        LRESULT answer = 0;
        // S_FALSE stands for a message that the handler does not take, including one about an item
        // that is not its own.
        HRESULT handled = S_FALSE;
        switch (message) {
            case WM_INITMENUPOPUP:
                handled = OnInitMenuPopup(reinterpret_cast<HMENU>(wParam));
                break;
            case WM_MEASUREITEM:
                handled = OnMeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
                // The message's own result is TRUE when the item was measured; drawing below works
                // the same way.
                answer = handled == S_OK;
                break;
            case WM_DRAWITEM:
                handled = OnDrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
                answer = handled == S_OK;
                break;
            case WM_MENUCHAR:
                // Here the method fills in the answer itself, because it has to carry a position
                // as well as an action.
                handled = OnMenuChar(LOWORD(wParam), reinterpret_cast<HMENU>(lParam), &answer);
                break;
            default:
                break;
        }
        if (result) *result = answer;
        return handled;
    }

  private:
    void* InterfaceFor(REFIID iid) override {
        const bool known = iid == IID_IUnknown || iid == IID_IContextMenu ||
                           iid == IID_IContextMenu2 || iid == IID_IContextMenu3;
        // The interfaces form a single line of inheritance ending in IContextMenu3, so one pointer
        // serves for all four identifiers.
        return known ? static_cast<IContextMenu3*>(this) : nullptr;
    }

    static int Count(HMENU menu) { return GetMenuItemCount(menu); }

    int CommandCount() const {
        int commands = 0;
        for (int i = 0; i < script_.count; ++i) commands += IsCommand(script_.items[i]);
        return commands;
    }
    // Counts the commands before the row: for index 3 of the on-demand table these are first and
    // subone, so subtwo gets 2.
    int OffsetOf(int index) const {
        int offset = 0;
        for (int i = 0; i < index; ++i) offset += IsCommand(script_.items[i]);
        return offset;
    }
    // The inverse of OffsetOf: offset 2 in that table skips the popup and arrives at index 3. An
    // offset past the last command gives -1.
    int IndexOfOffset(UINT offset) const {
        for (int i = 0, seen = 0; i < script_.count; ++i) {
            if (!IsCommand(script_.items[i])) continue;
            if (static_cast<UINT>(seen++) == offset) return i;
        }
        return -1;
    }
    // Takes the caller's verb in either character width. Only the caller's letters are lowered, so
    // the verbs in the tables must be written in lower case.
    template <typename Char>
    int IndexOfVerb(const Char* verb) const {
        for (int i = 0; i < script_.count; ++i) {
            const char* own = script_.items[i].verb;
            if (!own) continue;
            size_t c = 0;
            while (own[c] && verb[c] &&
                   towlower(static_cast<wint_t>(verb[c])) == static_cast<wint_t>(own[c])) {
                ++c;
            }
            // Both strings must end together; otherwise "sub" would match subone.
            if (!own[c] && !verb[c]) return i;
        }
        return -1;
    }
    // The script item a menu identifier stands for, of the kind asked; -1 for another.
    int IndexOfId(UINT id, ItemKind kind) const {
        // Without this test the subtraction would wrap around for identifiers below the handler's
        // range.
        if (id < firstId_) return -1;
        const int index = IndexOfOffset(id - firstId_);
        return index >= 0 && script_.items[index].kind == kind ? index : -1;
    }

    void Insert(HMENU menu, int position, int index) {
        const ScriptItem& item = script_.items[index];
        MENUITEMINFOW info = {};
        info.cbSize = sizeof info;
        if (item.kind == ItemKind::Separator) {
            info.fMask = MIIM_FTYPE;
            info.fType = MFT_SEPARATOR;
        } else {
            info.fMask = MIIM_ID | MIIM_STRING | MIIM_FTYPE | MIIM_STATE;
            info.fType = MFT_STRING;
            info.fState = item.state;
            // With the first identifier 100, subtwo gets 102 whether it is inserted at once or
            // when its popup opens, because the number comes from the table and not from the menu.
            info.wID = firstId_ + static_cast<UINT>(OffsetOf(index));
            info.dwTypeData = const_cast<wchar_t*>(item.text);
        }
        switch (item.kind) {
            case ItemKind::Bitmap:
                info.fMask |= MIIM_BITMAP;
                info.hbmpItem = SharedBitmap();
                break;
            case ItemKind::CallbackBitmap:
                info.fMask |= MIIM_BITMAP;
                // Makes the menu ask its owner to measure and draw the bitmap; the host has to
                // pass those messages on to HandleMenuMsg or HandleMenuMsg2.
                info.hbmpItem = HBMMENU_CALLBACK;
                break;
            case ItemKind::OwnerDrawn:
                info.fMask |= MIIM_DATA;
                // Replaces the string type, so the menu draws nothing here and sees no access key;
                // OnMenuChar supplies one.
                info.fType = MFT_OWNERDRAW;
                info.dwItemData = TestFolderOwnerItemData;
                break;
            default:
                break;
        }
        // TRUE makes the number a position; with FALSE it would be read as an item's identifier.
        InsertMenuItemW(menu, static_cast<UINT>(position), TRUE, &info);
    }

    static void InsertPopup(HMENU menu, UINT position, const ScriptItem& item, HMENU submenu) {
        MENUITEMINFOW info = {};
        info.cbSize = sizeof info;
        // No MIIM_ID here: a popup takes no identifier from the range, in step with its having no
        // offset.
        info.fMask = MIIM_STRING | MIIM_FTYPE | MIIM_STATE | MIIM_SUBMENU;
        info.fType = MFT_STRING;
        info.fState = item.state;
        info.hSubMenu = submenu;
        info.dwTypeData = const_cast<wchar_t*>(item.text);
        InsertMenuItemW(menu, position, TRUE, &info);
    }

    HRESULT OnInitMenuPopup(HMENU popup) {
        // Other popups, the outer menu among them, are left to whoever else handles them.
        if (!onDemandMenu_ || popup != onDemandMenu_) return S_FALSE;
        // Counts every opening of the popup, while submenuFills counts only the time its items
        // were inserted.
        InterlockedIncrement(&processLog.submenuInits);
        if (script_.fault == Fault::ExitOnSubmenu) ExitProcess(TestFolderExitCode);
        // The popup's items stay in it after it closes, so a second opening would add them twice.
        if (filled_) return S_OK;
        // Starts behind the popup's own row and ends at the first row outside the submenu: for
        // &More at index 1 these are the rows 2 and 3.
        for (int i = onDemandPopup_ + 1; i < script_.count && script_.items[i].inSubmenu; ++i) {
            Insert(popup, Count(popup), i);
        }
        filled_ = true;
        InterlockedIncrement(&processLog.submenuFills);
        return S_OK;
    }

    // How the handler measures and draws an item of its own drawing, and what it counts.
    struct DrawnLook {
        ItemKind kind;
        SIZE size;
        COLORREF colour;
        // Pointers to members, so that one measuring and one drawing method can raise the counter
        // that belongs to the item's kind.
        LONG TestFolderLog::*measures;
        LONG TestFolderLog::*draws;
    };
    // The look of the item with menu identifier `id`; null for an item the menu draws itself.
    const DrawnLook* LookOf(UINT id) const {
        // Static, because the caller gets a pointer into this table.
        static constexpr DrawnLook Looks[] = {
            {ItemKind::CallbackBitmap, TestFolderDrawnSize, TestFolderDrawnColour,
             &TestFolderLog::drawnMeasures, &TestFolderLog::drawnDraws},
            {ItemKind::OwnerDrawn, TestFolderOwnerSize, TestFolderOwnerColour,
             &TestFolderLog::ownerMeasures, &TestFolderLog::ownerDraws},
        };
        for (const DrawnLook& look : Looks) {
            if (IndexOfId(id, look.kind) >= 0) return &look;
        }
        return nullptr;
    }

    HRESULT OnMeasureItem(MEASUREITEMSTRUCT* measure) {
        const DrawnLook* look =
            measure && measure->CtlType == ODT_MENU ? LookOf(measure->itemID) : nullptr;
        if (!look) return S_FALSE;
        InterlockedIncrement(&(processLog.*look->measures));
        measure->itemWidth = static_cast<UINT>(look->size.cx);
        measure->itemHeight = static_cast<UINT>(look->size.cy);
        return S_OK;
    }

    HRESULT OnDrawItem(const DRAWITEMSTRUCT* draw) {
        const DrawnLook* look = draw && draw->CtlType == ODT_MENU ? LookOf(draw->itemID) : nullptr;
        if (!look) return S_FALSE;
        InterlockedIncrement(&(processLog.*look->draws));
        // If no brush can be made the area stays unpainted, but the message still counts as
        // handled and is in the log.
        if (HBRUSH brush = CreateSolidBrush(look->colour)) {
            FillRect(draw->hDC, &draw->rcItem, brush);
            DeleteObject(brush);
        }
        return S_OK;
    }

    // 'o' chooses the owner-drawn item, which has no access key the menu could see.
    HRESULT OnMenuChar(WCHAR typed, HMENU menu, LRESULT* answer) {
        // Counts every key that reaches the handler, also those it does not take.
        InterlockedIncrement(&processLog.menuChars);
        if (towlower(typed) != L'o') return S_FALSE;
        for (int position = 0; position < Count(menu); ++position) {
            // GetMenuItemID gives 0xFFFFFFFF for an item that opens a submenu; IndexOfId finds no
            // command that far from the first identifier, so popups are passed over.
            if (IndexOfId(GetMenuItemID(menu, position), ItemKind::OwnerDrawn) >= 0) {
                *answer = MAKELRESULT(position, MNC_EXECUTE);
                return S_OK;
            }
        }
        return S_FALSE;
    }

    const Script& script_;
    wchar_t items_[TestFolderItemsChars] = {};
    UINT firstId_ = 0;
    HMENU onDemandMenu_ = nullptr;
    int onDemandPopup_ = -1;
    bool filled_ = false;
};

}  // namespace

// The comparison ignores case. Any name outside the list gets the plain script, so the result is
// always usable.
const Script& ScriptNamed(const wchar_t* name) {
    for (const Script& script : NamedScripts) {
        if (lstrcmpiW(script.name, name) == 0) return script;
    }
    return PlainScript;
}

const Script& BackgroundScript() { return Background; }

TestFolderLog& ProcessLog() { return processLog; }

HRESULT CreateScriptedMenu(const Script& script, const wchar_t* itemNames, REFIID iid,
                           void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Without nothrow a lack of memory would throw an exception across the COM boundary instead of
    // giving an HRESULT.
    auto* menu = new (std::nothrow) ScriptedMenu(script, itemNames);
    if (!menu) return E_OUTOFMEMORY;
    const HRESULT result = menu->QueryInterface(iid, object);
    // Gives up the creator's reference. After a successful query the caller's reference keeps the
    // object alive; after a failed one this deletes it, and *object stays null.
    menu->Release();
    return result;
}

}  // namespace kelvo::testfolder
