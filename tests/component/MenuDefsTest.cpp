// SPDX-License-Identifier: MIT
// ShowShellMenu and MenuItemText: the records handed to the menu system and the handler, the
// added items, how a choice is sorted into the flags and handed back, the shown menu and the
// menu on every road. A stand-in handler and a scripted menu loop show what the real shell cannot
// be made to do; the real shell's menu under Wine shows the layout and the place on the screen.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ExpectedEdition.h"
#include "Flags.h"
#include "MallocSpy.h"
#include "MenuDriver.h"
#include "MenuChoice.h"
#include "MenuTracking.h"
#include "ModuleState.h"
#include "Platform.h"
#include "ShellFakes.h"
#include "TempFolder.h"
#include "mMenuDefs.h"
#include "mShellDefs.h"
#include "mWndProc.h"

namespace kelvo {
namespace {

using Microsoft::WRL::ComPtr;
using testing::Event;
using testing::FakeMenuHandler;
using testing::FakePlatform;
using testing::FindCommand;
using testing::MenuDriver;

// Tests also pass a plain 1 for these switches, which must count as off; a boolean would hide that
// difference.
constexpr VARIANT_BOOL On = -1;
constexpr VARIANT_BOOL Off = 0;
// Put into every flag before a call, so that a flag left unwritten can be told from one written.
constexpr int16_t Unwritten = 1;

using testing::Flags;
// Values stand in the order newTab, burn, paste, del, cut, copy. So {-1, 1, 0, 0, 0, 0} reads as
// New Tab set, Burn left unwritten and the four shell flags cleared.
constexpr Flags AllUnwritten{1, 1, 1, 1, 1, 1};

// The thread's state, which each request of a test is given, as an entry point gives it.
ModuleState& State() { return *CurrentModuleState(); }

// Reads the state of the thread that runs the test. A test that hands ShowShellMenu a ModuleState
// of its own has to look into that one instead.
Flags CurrentFlags() {
    const core::CommandFlags& f = CurrentModuleState()->flags;
    return {f.NewTabClick, f.BurnCDClick, f.PasteClick, f.DeleteClick, f.CutClick, f.CopyClick};
}

void PresetFlags(int16_t value) {
    core::CommandFlags& f = CurrentModuleState()->flags;
    f.NewTabClick = f.BurnCDClick = f.PasteClick = f.DeleteClick = f.CutClick = f.CopyClick = value;
}

// Cuts each wide character to one byte, which loses those beyond that range. It serves failure
// messages alone; comparisons are made on the wide text.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Runs each test against a fake platform and a fake handler, with the real desktop folder wrapped
// so that its requests are recorded. A test sets the handler's commands and the scripted choice,
// calls ShowShellMenu, then reads what the fakes recorded and what the thread's state holds. Every
// flag starts as Unwritten, and TearDown checks that nothing was left behind.
class MenuDefsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // OLE is initialized once for the whole suite and must be balanced by the OleUninitialize
        // of TearDownTestSuite on the same thread.
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        testing::WarmUpShell();
    }
    static void TearDownTestSuite() { OleUninitialize(); }

    void SetUp() override {
        owner_ = testing::TestOwnerWindow();
        ASSERT_NE(owner_, nullptr) << "no display?";
        ComPtr<IShellFolder> desktop;
        ASSERT_EQ(SHGetDesktopFolder(&desktop), S_OK);
        // Requests made through the wrapped folder are recorded in `platform_.folders`, which also
        // supplies the handler set on the next line. Tests that need another handler replace that
        // pointer.
        folder_ = testing::WrapFolder(desktop, platform_.folders);
        platform_.folders.handler = &handler_;
        PresetFlags(Unwritten);
    }

    void TearDown() override {
        // These hold after every test, whichever road it took: no shown menu is still entered in
        // the state, each popup made was destroyed, and the handler is back at the one reference
        // that it starts with.
        EXPECT_EQ(CurrentModuleState()->shownMenu, nullptr);
        EXPECT_TRUE(platform_.liveMenus.empty()) << "a menu was not destroyed";
        EXPECT_EQ(handler_.references, 1) << "a handler reference was kept";
    }

    // Shows the menu for two made-up items at (40, 30) with a scripted choice.
    bool Show(VARIANT_BOOL newTab, VARIANT_BOOL burn) {
        const ITEMIDLIST* lists[] = {reinterpret_cast<const ITEMIDLIST*>(itemA_),
                                     reinterpret_cast<const ITEMIDLIST*>(itemB_)};
        return ShowShellMenu(State(), owner_, folder_.Get(), 2, lists, POINT{40, 30}, newTab, burn);
    }

    // The menu loop chooses the item with this text (0 when there is none).
    void ChooseText(const std::wstring& text) {
        // The text is looked up only when the menu is tracked, because the items do not exist
        // until the request has built them. A result of 0 is what a dismissed menu gives, so a
        // misspelt text shows up as a dismissal.
        platform_.track = [text](HMENU menu) { return FindCommand(menu, text); };
    }
    void ChooseId(UINT id) {
        // The identifier is returned without a look at the menu, so a test can also choose one
        // that no item bears, such as an added item's identifier while both switches are off.
        platform_.track = [id](HMENU) { return id; };
    }

    // The handler was handed exactly one command, with this integer verb, or none (NotInvoked).
    static constexpr int NotInvoked = -1;
    // Counts the invocations since the list was last cleared, so a test that shows several menus
    // clears it between them. The verb is the command's offset, not its menu identifier:
    // identifier 1002 is verb 1.
    void ExpectInvoked(int verb) {
        if (verb == NotInvoked) {
            EXPECT_TRUE(handler_.invocations.empty());
            return;
        }
        ASSERT_EQ(handler_.invocations.size(), 1u);
        EXPECT_EQ(handler_.invocations[0].record.lpVerb, MAKEINTRESOURCEA(verb));
    }

    // Item lists made by hand: a two-byte length that counts itself, the data, then a zero length
    // that ends the list. Here 5 is 2 bytes of length and the 3 letters; in the next list 4 is 2
    // and 2.
    static constexpr uint8_t itemA_[] = {5, 0, 'a', 'b', 'c', 0, 0};
    static constexpr uint8_t itemB_[] = {4, 0, 'x', 'y', 0, 0};

    HWND owner_ = nullptr;
    FakePlatform platform_;
    // Must stay below `platform_`: members are destroyed in reverse order, so the scope ends while
    // the platform it refers to still exists. `folder_` comes last and is therefore released
    // before the handler and the platform.
    ScopedPlatform scoped_{platform_};
    FakeMenuHandler handler_;
    ComPtr<IShellFolder> folder_;
};

// Follows one complete request, the choice of "&Copy" with both switches on, and checks each
// record on its way: the request to the folder, the query to the handler, the two insertions, the
// tracking, the read of the chosen text and the invocation.
TEST_F(MenuDefsTest, HandsTheSystemAndTheHandlerTheirRecords) {
    platform_.keysDown.emplace();  // no key held: the plain records
    ChooseText(L"&Copy");
    ASSERT_TRUE(Show(On, On));

    ASSERT_EQ(platform_.folders.uiRequests.size(), 1u);
    const auto& request = platform_.folders.uiRequests[0];
    EXPECT_EQ(request.owner, owner_);
    // Compared byte for byte with the terminators included, so a list that was cut short or run
    // together with the next one would show.
    EXPECT_EQ(request.items, (std::vector<std::vector<uint8_t>>{
                                 std::vector<uint8_t>(std::begin(itemA_), std::end(itemA_)),
                                 std::vector<uint8_t>(std::begin(itemB_), std::end(itemB_))}));
    EXPECT_EQ(request.iid, IID_IContextMenu);
    EXPECT_EQ(request.reservedValue, 0u);

    // The handler numbers its commands above both added items.
    ASSERT_EQ(handler_.queries.size(), 1u);
    const FakeMenuHandler::Query& query = handler_.queries[0];
    EXPECT_EQ(query.index, 0u);
    // One above 1000, the higher of the two added identifiers. The upper bound in the next line is
    // the largest value of int16_t, the type in which MenuItemText takes an identifier.
    EXPECT_EQ(query.first, 1001u);
    EXPECT_EQ(query.last, 32767u);
    EXPECT_EQ(query.flags, static_cast<UINT>(CMF_EXPLORE));
    EXPECT_TRUE(query.wasActive);

    // Burn goes in first, so New Tab ends on top.
    ASSERT_EQ(platform_.insertions.size(), 2u);
    const struct {
        UINT id;
        const char* text;
        UINT length;
    } added[] = {{1000, "&Burn to CD/DVD", 15}, {100, "Open in New &Tab", 16}};
    // Both go in at position 0, so the second insertion pushes the first one down. The lengths
    // count the ampersand and leave out the terminator: "&Burn to CD/DVD" is 15 characters.
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(added[i].text);
        const FakePlatform::Insertion& insertion = platform_.insertions[i];
        EXPECT_EQ(insertion.item, 0u);
        EXPECT_TRUE(insertion.byPosition);
        EXPECT_EQ(insertion.info.cbSize, testing::ExpectedMenuItemInfoSize);
        EXPECT_EQ(insertion.info.fMask, 0x12u);
        EXPECT_EQ(insertion.info.fType, 0u);
        EXPECT_EQ(insertion.info.fState, 0u);
        EXPECT_EQ(insertion.info.wID, added[i].id);
        EXPECT_EQ(insertion.info.hSubMenu, nullptr);
        EXPECT_EQ(insertion.info.hbmpChecked, nullptr);
        EXPECT_EQ(insertion.info.hbmpUnchecked, nullptr);
        EXPECT_EQ(insertion.info.dwItemData, 0u);
        EXPECT_EQ(insertion.text, added[i].text);
        EXPECT_EQ(insertion.info.cch, added[i].length);
    }

    ASSERT_EQ(platform_.trackings.size(), 1u);
    const FakePlatform::Tracking& tracking = platform_.trackings[0];
    // The popup that is tracked must be the very one that the handler filled.
    EXPECT_EQ(tracking.menu, query.menu);
    EXPECT_EQ(tracking.flags, 0x102u);
    EXPECT_EQ(tracking.x, 40);
    EXPECT_EQ(tracking.y, 30);
    EXPECT_EQ(tracking.reserved, 0);
    EXPECT_EQ(tracking.owner, owner_);
    EXPECT_TRUE(tracking.rectGiven);
    EXPECT_EQ(tracking.rectFirstLong, 0);

    ASSERT_EQ(platform_.itemInfoReads.size(), 1u);
    const FakePlatform::ItemInfoRead& read = platform_.itemInfoReads[0];
    // The chosen item's text is read by identifier, not by position: "&Copy" has offset 1, which
    // gives 1002. The buffer size of 256 includes the terminator.
    EXPECT_EQ(read.item, 1001u + 1);
    EXPECT_FALSE(read.byPosition);
    EXPECT_EQ(read.info.cbSize, testing::ExpectedMenuItemInfoSize);
    EXPECT_EQ(read.info.fMask, static_cast<UINT>(MIIM_TYPE));
    EXPECT_EQ(read.info.fType, 0u);
    EXPECT_EQ(read.info.wID, 0u);
    EXPECT_EQ(read.info.cch, 256u);
    EXPECT_TRUE(read.bufferZeroed);

    ASSERT_EQ(handler_.invocations.size(), 1u);
    const FakeMenuHandler::Invocation& invocation = handler_.invocations[0];
    EXPECT_EQ(invocation.record.cbSize, testing::ExpectedInvokeCommandInfoSize);
    EXPECT_EQ(invocation.record.fMask, 0u);
    EXPECT_EQ(invocation.record.hwnd, owner_);
    EXPECT_EQ(invocation.record.lpVerb, MAKEINTRESOURCEA(1));  // "&Copy" is the second command
    EXPECT_EQ(invocation.record.lpParameters, nullptr);
    EXPECT_EQ(invocation.record.lpDirectory, nullptr);
    EXPECT_EQ(invocation.record.nShow, SW_SHOWNORMAL);
    EXPECT_EQ(invocation.record.dwHotKey, 0u);
    EXPECT_EQ(invocation.record.hIcon, nullptr);
    EXPECT_TRUE(invocation.wasActive);
    EXPECT_TRUE(invocation.menuAlive);

    // The command runs before the menu goes.
    std::vector<Event::Kind> order;
    // The log holds the tracking and the destruction but not the invocation; that the command ran
    // between the two is shown by `menuAlive` above.
    for (const Event& event : platform_.log) order.push_back(event.kind);
    EXPECT_EQ(order, (std::vector<Event::Kind>{Event::Tracked, Event::MenuDestroyed}));
    EXPECT_EQ(platform_.menusMade, 1);
}

TEST_F(MenuDefsTest, SwitchesPutTheirItemsAboveTheHandlers) {
    struct Case {
        VARIANT_BOOL newTab, burn;
        std::vector<std::wstring> texts;
    };
    // The expected texts are the whole menu from top to bottom, so a wrong order fails as surely
    // as a missing item.
    const Case cases[] = {
        {On, On, {L"Open in New &Tab", L"&Burn to CD/DVD", L"&Open", L"&Copy"}},
        {On, Off, {L"Open in New &Tab", L"&Open", L"&Copy"}},
        {Off, On, {L"&Burn to CD/DVD", L"&Open", L"&Copy"}},
        {Off, Off, {L"&Open", L"&Copy"}},
        {1, 1, {L"&Open", L"&Copy"}},  // only -1 is true
        {1, On, {L"&Burn to CD/DVD", L"&Open", L"&Copy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "newTab " << c.newTab << ", burn " << c.burn);
        std::vector<std::wstring> seen;
        // The entries have to be read inside the tracking call, since the popup is destroyed
        // before Show returns. The 0 given back dismisses the menu, which is why Show is expected
        // to return false.
        platform_.track = [&seen](HMENU menu) {
            for (const testing::MenuEntry& entry : testing::ReadMenuEntries(menu)) {
                seen.push_back(entry.text);
            }
            return 0u;
        };
        EXPECT_FALSE(Show(c.newTab, c.burn));
        EXPECT_EQ(seen, c.texts);
    }
}

TEST_F(MenuDefsTest, ChoiceIsSortedIntoTheFlagsAndHandedBack) {
    // Commands at offsets 99 and 999 would have borne 100 and 1000 had the handler been numbered
    // from 1: they are still the handler's own.
    handler_.commands = {
        {0, L"&Open", {}},
        {1, L"&Copy", {}},
        {2, L"&Paste", {}},
        {3, L"&Delete", {}},
        {4, L"Cu&t", {}},
        {5, L"Cut", {}},
        {6, L"&copy", {}},
        {7, L"&Copy ", {}},
        {99, L"Hundredth", {}},
        {999, L"Thousandth", {}},
        {0, L"&More", {{20, L"Cu&t", {}}}},
    };
    struct Case {
        const char* name;
        UINT id;  // the chosen identifier
        bool chosen;
        Flags flags;
        int verb;
    };
    // A dismissal writes no flag. An added item sets its own flag, clears the four shell flags and
    // leaves the other added item's flag unwritten. A handler's command writes all six, and the
    // text must match exactly: "Cut", "&copy" and "&Copy " leave every flag at 0, yet their
    // commands still run.
    const Case cases[] = {
        {"dismissed", 0, false, AllUnwritten, NotInvoked},
        {"Open in New Tab", 100, true, {-1, 1, 0, 0, 0, 0}, NotInvoked},
        {"Burn to CD/DVD", 1000, true, {1, -1, 0, 0, 0, 0}, NotInvoked},
        {"&Copy", 1001 + 1, true, {0, 0, 0, 0, 0, -1}, 1},
        {"&Paste", 1001 + 2, true, {0, 0, -1, 0, 0, 0}, 2},
        {"&Delete", 1001 + 3, true, {0, 0, 0, -1, 0, 0}, 3},
        {"Cu&t", 1001 + 4, true, {0, 0, 0, 0, -1, 0}, 4},
        {"Cut without the marker", 1001 + 5, true, {0, 0, 0, 0, 0, 0}, 5},
        {"&copy in other capitals", 1001 + 6, true, {0, 0, 0, 0, 0, 0}, 6},
        {"&Copy with a trailing blank", 1001 + 7, true, {0, 0, 0, 0, 0, 0}, 7},
        {"offset 99", 1001 + 99, true, {0, 0, 0, 0, 0, 0}, 99},
        {"offset 999", 1001 + 999, true, {0, 0, 0, 0, 0, 0}, 999},
        {"Cu&t in a submenu", 1001 + 20, true, {0, 0, 0, 0, -1, 0}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both resets are needed in each pass: flags left by the previous case would look written
        // by this one, and its invocation would be counted again.
        PresetFlags(Unwritten);
        handler_.invocations.clear();
        ChooseId(c.id);
        EXPECT_EQ(Show(On, On), c.chosen);
        EXPECT_EQ(CurrentFlags(), c.flags);
        ExpectInvoked(c.verb);
    }
}

TEST_F(MenuDefsTest, ShellCommandsAreKnownByTheirVerbAsWellAsTheirText) {
    handler_.commands = {
        {0, L"&Open", {}, "open"},           {1, L"&Copy", {}, "copy"},
        {2, L"&Supprimer", {}, "delete"},    {3, L"C&ut", {}, "cut"},
        {4, L"&Einf\u00fcgen", {}, "PASTE"}, {5, L"&Kopieren", {}, "copy"},
        {6, L"&Kopieren", {}, ""},
    };
    // Aggregate initialization goes in member order, so a case that sets `commandStringResult` has
    // to spell out the verb forms before it. This name stands for the default there.
    const std::set<UINT> bothForms = {GCS_VERBW, GCS_VERBA};
    struct Case {
        const char* name;
        UINT id;
        Flags flags;
        int verb;  // handed to InvokeCommand
        bool verbAsked;
        std::set<UINT> verbForms = {GCS_VERBW, GCS_VERBA};
        HRESULT commandStringResult = S_OK;
    };
    // The same command at offset 5 is run three ways. With GetCommandString failing, neither text
    // nor verb is known and all flags are 0; with only the wide or only the ANSI form answered,
    // the copy flag is set, so either form is enough.
    const Case cases[] = {
        {"English text", 1001 + 1, {0, 0, 0, 0, 0, -1}, 1, true},
        {"another language's text, verb delete", 1001 + 2, {0, 0, 0, -1, 0, 0}, 2, true},
        {"Wine's C&ut", 1001 + 3, {0, 0, 0, 0, -1, 0}, 3, true},
        {"a verb in capitals", 1001 + 4, {0, 0, -1, 0, 0, 0}, 4, true},
        {"no verb", 1001 + 6, {0, 0, 0, 0, 0, 0}, 6, true},
        {"another verb", 1001 + 0, {0, 0, 0, 0, 0, 0}, 0, true},
        {"GetCommandString fails", 1001 + 5, {0, 0, 0, 0, 0, 0}, 5, true, bothForms, E_FAIL},
        {"only the wide form answered", 1001 + 5, {0, 0, 0, 0, 0, -1}, 5, true, {GCS_VERBW}},
        {"only the ANSI form answered", 1001 + 5, {0, 0, 0, 0, 0, -1}, 5, true, {GCS_VERBA}},
        // The text still counts when the handler knows no verb.
        {"English text, verbs fail", 1001 + 1, {0, 0, 0, 0, 0, -1}, 1, true, bothForms, E_NOTIMPL},
        {"an added item", 100, {-1, 1, 0, 0, 0, 0}, NotInvoked, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresetFlags(Unwritten);
        handler_.invocations.clear();
        handler_.commandStringCalls.clear();
        handler_.verbForms = c.verbForms;
        handler_.commandStringResult = c.commandStringResult;
        ChooseId(c.id);
        EXPECT_TRUE(Show(On, Off));
        EXPECT_EQ(CurrentFlags(), c.flags);
        ExpectInvoked(c.verb);
        // An added item belongs to no handler, so choosing one must not lead to a question about a
        // verb.
        EXPECT_EQ(!handler_.commandStringCalls.empty(), c.verbAsked);
        for (const FakeMenuHandler::CommandStringCall& call : handler_.commandStringCalls) {
            // The handler knows its commands by offset, so the question for identifier 1003 must
            // carry 2. For the added item there is no call to compare, and the subtraction is
            // never reached.
            EXPECT_EQ(call.offset, c.id - 1001) << "asked only of the chosen command";
            EXPECT_TRUE(call.form == GCS_VERBW || call.form == GCS_VERBA) << call.form;
            EXPECT_TRUE(call.reservedNull);
        }
    }
}

// Here the handler's raw offset is the identifier in the menu, so what it adds can lie below,
// above or on top of the identifiers that the request uses. Both switches are off, so every item
// in the menu is the handler's own.
TEST_F(MenuDefsTest, IdentifiersOfAHandlerThatIgnoresItsRange) {
    // Numbered by the raw offset: such a handler can put anything into the menu.
    handler_.ignoresRange = true;
    handler_.commands = {{40000, L"&Copy", {}, "copy"},   {70000, L"&Copy", {}, "copy"},
                         {500, L"&Delete", {}, "delete"}, {100, L"&Copy", {}, "copy"},
                         {1002, L"&Copy", {}, "copy"},    {65536 + 1002, L"Wide", {}, "copy"}};
    struct Case {
        const char* name;
        UINT id;
        Flags flags;
        int verb;
    };
    // An integer verb holds 16 bits, at most 65535. 40000 - 1001 = 38999 fits and is invoked;
    // 70000 - 1001 = 68999 does not. 65536 + 1002 = 66538 gives the offset 65537, also too large.
    // 500 lies below 1001 and would give a negative offset.
    const Case cases[] = {
        // Beyond 16 bits: still a command (invoked), but its text cannot be looked up, nor is
        // its verb asked: outside its range the handler is not to be trusted with the offset.
        {"above idCmdLast", 40000, {0, 0, 0, 0, 0, 0}, 40000 - 1001},
        // Its offset does not fit an integer verb: nothing can name it to the handler.
        {"beyond the integer verbs", 70000, {0, 0, 0, 0, 0, 0}, NotInvoked},
        // Cut to 16 bits it would name the "&Copy" at 1002.
        {"65536 above a command", 65536 + 1002, {0, 0, 0, 0, 0, 0}, NotInvoked},
        // Below idCmdFirst it has no offset: sorted by its text, never invoked.
        {"below idCmdFirst", 500, {0, 0, 0, -1, 0, 0}, NotInvoked},
        // Cannot be told from the added item that bears the same identifier.
        {"on an added item's identifier", 100, {-1, 1, 0, 0, 0, -1}, NotInvoked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresetFlags(Unwritten);
        handler_.invocations.clear();
        ChooseId(c.id);
        // True in every case, even where no command could be invoked: the return value says that
        // an item was chosen, not that something ran.
        EXPECT_TRUE(Show(Off, Off));
        EXPECT_EQ(CurrentFlags(), c.flags);
        ExpectInvoked(c.verb);
        EXPECT_TRUE(handler_.commandStringCalls.empty());
    }
}

// Checks how far a request gets when a step fails, and that it cleans up from there. The defaults
// of Case describe a successful "&Copy"; each case below names only what it changes.
TEST_F(MenuDefsTest, FailuresAndDismissal) {
    struct Case {
        const char* name;
        HRESULT uiResult = S_OK;
        bool refuseMenu = false;
        HRESULT queryResult = S_OK;
        HRESULT invokeResult = S_OK;
        bool contextMenu2 = true;
        bool contextMenu3 = false;
        UINT choice = 1001 + 1;  // "&Copy"
        // What follows.
        bool chosen = true;
        int menusMade = 1;
        bool queried = true;
        bool tracked = true;
        bool invoked = true;
        Flags flags = {0, 0, 0, 0, 0, -1};
    };
    Case uiFails{"GetUIObjectOf fails"};
    uiFails.uiResult = E_FAIL;
    // No popup has been made yet, which shows that the handler is asked for first and the menu
    // created only once there is one.
    uiFails.chosen = false, uiFails.menusMade = 0, uiFails.queried = false;
    uiFails.tracked = false, uiFails.invoked = false, uiFails.flags = AllUnwritten;
    Case noMenu{"CreatePopupMenu gives 0"};
    noMenu.refuseMenu = true;
    noMenu.chosen = false, noMenu.menusMade = 0, noMenu.queried = false;
    noMenu.tracked = false, noMenu.invoked = false, noMenu.flags = AllUnwritten;
    Case queryFails{"QueryContextMenu fails"};
    queryFails.queryResult = E_FAIL;
    // `menusMade` and `queried` keep their defaults: the popup was made and the handler asked, so
    // the popup has to be destroyed although it was never shown.
    queryFails.chosen = false, queryFails.tracked = false, queryFails.invoked = false;
    queryFails.flags = AllUnwritten;
    Case invokeFails{"InvokeCommand fails"};
    // Nothing else changes, so a failed command still counts as chosen and its flag stays written.
    invokeFails.invokeResult = E_FAIL;
    Case noSecond{"handler without IContextMenu2"};
    noSecond.contextMenu2 = false;
    Case dismissed{"dismissed"};
    dismissed.choice = 0;
    dismissed.chosen = false, dismissed.invoked = false, dismissed.flags = AllUnwritten;
    Case successCode{"GetUIObjectOf gives S_FALSE"};
    // S_FALSE is a success code, so the request must go on just as it does with S_OK; a comparison
    // with S_OK alone would stop it.
    successCode.uiResult = S_FALSE;

    std::vector<Case> cases = {uiFails,  noMenu,    queryFails, invokeFails,
                               noSecond, dismissed, successCode};
    // Every road again with a handler that offers IContextMenu3 as well.
    for (size_t i = 0, plain = cases.size(); i < plain; ++i) {
        // A copy, not a reference: push_back may move the vector's storage and leave a reference
        // into it dangling.
        Case withThird = cases[i];
        withThird.contextMenu3 = true;
        cases.push_back(withThird);
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(c.contextMenu3 ? "with IContextMenu3" : "without IContextMenu3");
        // A fresh platform and handler for each case, in place of the fixture's, so that the
        // counts below start at nothing. The wrapped folder is declared after both and so is
        // released before them.
        FakePlatform platform;
        ScopedPlatform scoped(platform);
        FakeMenuHandler handler;
        platform.folders.handler = &handler;
        platform.folders.uiResult = c.uiResult;
        platform.refuseMenu = c.refuseMenu;
        platform.track = [&](HMENU) { return c.choice; };
        handler.queryResult = c.queryResult;
        handler.invokeResult = c.invokeResult;
        handler.offersContextMenu2 = c.contextMenu2;
        handler.offersContextMenu3 = c.contextMenu3;
        ComPtr<IShellFolder> desktop;
        ASSERT_EQ(SHGetDesktopFolder(&desktop), S_OK);
        ComPtr<IShellFolder> folder = testing::WrapFolder(desktop, platform.folders);
        PresetFlags(Unwritten);

        const ITEMIDLIST* lists[] = {reinterpret_cast<const ITEMIDLIST*>(itemA_)};
        EXPECT_EQ(ShowShellMenu(State(), owner_, folder.Get(), 1, lists, POINT{0, 0}, On, Off),
                  c.chosen);
        // Made menus are counted apart from live ones: a failed query has made 1 and must have 0
        // alive.
        EXPECT_EQ(platform.menusMade, c.menusMade);
        EXPECT_TRUE(platform.liveMenus.empty());
        EXPECT_EQ(handler.queries.size(), c.queried ? 1u : 0u);
        EXPECT_EQ(platform.trackings.size(), c.tracked ? 1u : 0u);
        EXPECT_EQ(handler.invocations.size(), c.invoked ? 1u : 0u);
        EXPECT_EQ(CurrentFlags(), c.flags);
        EXPECT_EQ(CurrentModuleState()->shownMenu, nullptr);
        EXPECT_EQ(handler.references, 1);
        // The menu's messages reach the handler through either interface it offers.
        for (const FakeMenuHandler::Query& query : handler.queries) {
            // Either interface is enough for the menu to count as active. Only a handler that
            // offers neither, the case without IContextMenu2 in its first round, is asked and
            // invoked without it.
            EXPECT_EQ(query.wasActive, c.contextMenu2 || c.contextMenu3);
        }
        for (const FakeMenuHandler::Invocation& invocation : handler.invocations) {
            EXPECT_EQ(invocation.wasActive, c.contextMenu2 || c.contextMenu3);
        }
    }
}

// Sends menu messages to the owner window from within the scripted loop, as the system does while
// a real menu is open, and counts those that reach the handler.
TEST_F(MenuDefsTest, TheOwnerWindowHandsTheHandlerItsMessagesWhileTrackedAndNoneAfter) {
    ASSERT_TRUE(SubclassWindow(owner_, MenuOwnerWndProc));
    for (bool contextMenu3 : {false, true}) {
        SCOPED_TRACE(contextMenu3 ? "with IContextMenu3" : "without IContextMenu3");
        // An outer request's shown menu is put back as the request ends.
        MenuRequest outerRequest;
        ShownMenu outer;
        outer.request = &outerRequest;
        // The address of a local is entered in the thread's state, so it has to be taken out again
        // before this pass of the loop ends.
        CurrentModuleState()->shownMenu = &outer;

        handler_.offersContextMenu3 = contextMenu3;
        handler_.handledMessages = 0;
        int handledDuringTracking = 0;
        int menuCharsDuringTracking = 0;
        platform_.track = [&](HMENU menu) {
            SendMessageA(owner_, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
            handledDuringTracking = handler_.handledMessages;
            // Only IContextMenu3 answers a character typed in the menu.
            SendMessageA(owner_, WM_MENUCHAR, 'k', reinterpret_cast<LPARAM>(menu));
            // The count also holds the WM_INITMENUPOPUP sent just before. Taking that off leaves
            // the typed character alone: 2 - 1 = 1 with IContextMenu3, 1 - 1 = 0 without it.
            menuCharsDuringTracking = handler_.handledMessages - handledDuringTracking;
            return 0u;
        };
        EXPECT_FALSE(Show(Off, Off));
        EXPECT_EQ(handledDuringTracking, 1);
        EXPECT_EQ(menuCharsDuringTracking, contextMenu3 ? 1 : 0);
        EXPECT_EQ(CurrentModuleState()->shownMenu, &outer);
        // Takes the outer menu out before the next message is sent, so that the window finds no
        // shown menu at all; it is also what TearDown expects.
        CurrentModuleState()->shownMenu = nullptr;

        // Once the menu is gone its handler hears nothing more.
        const int handled = handler_.handledMessages;
        SendMessageA(owner_, WM_INITMENUPOPUP, 0, 0);
        EXPECT_EQ(handler_.handledMessages, handled);
        EXPECT_EQ(handler_.references, 1);
    }
    EXPECT_TRUE(UnsubclassWindow(owner_));
}

// A handler whose IContextMenu2 is a tear-off: an object of its own, with its own count, that may
// be used only while a reference to it is held.
class TearOffHandler final : public IContextMenu {
  public:
    class TearOff final : public IContextMenu2 {
      public:
        // Begins at 0 because nobody holds the tear-off until QueryInterface hands it out. Release
        // never deletes: the tear-off is a member of the handler, so its counts can still be read
        // once all references are gone.
        LONG references = 0;
        int callsAfterRelease = 0;

        STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
            if (iid == IID_IUnknown || iid == IID_IContextMenu || iid == IID_IContextMenu2) {
                *object = static_cast<IContextMenu2*>(this);
                AddRef();
                return S_OK;
            }
            *object = nullptr;
            return E_NOINTERFACE;
        }
        STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
        STDMETHODIMP_(ULONG) Release() override { return --references; }
        STDMETHODIMP QueryContextMenu(HMENU menu, UINT, UINT first, UINT, UINT) override {
            Used();
            AppendMenuW(menu, MF_STRING, first, L"&Open");
            // A successful QueryContextMenu returns the highest offset used plus one in the code
            // part of the HRESULT. The one command has offset 0, so the code is 1.
            return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 1);
        }
        STDMETHODIMP InvokeCommand(CMINVOKECOMMANDINFO*) override {
            Used();
            return S_OK;
        }
        STDMETHODIMP GetCommandString(UINT_PTR, UINT, UINT*, CHAR*, UINT) override {
            return E_NOTIMPL;
        }
        STDMETHODIMP HandleMenuMsg(UINT, WPARAM, LPARAM) override {
            Used();
            return S_OK;
        }

      private:
        void Used() {
            // A use without a reference is counted rather than failed on the spot, and the test
            // reads the total at the end. With a real tear-off such a call would go into a freed
            // object.
            if (references == 0) ++callsAfterRelease;
        }
    };

    TearOff tearOff;
    LONG references = 1;
    // Raised only by the handler's own InvokeCommand, not by the tear-off's, so the count tells
    // through which interface the command went.
    int invocations = 0;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        // The reference is counted on the tear-off, not on the handler. Each must therefore be
        // released through its own pointer, and the test checks the two counts apart.
        if (iid == IID_IContextMenu2) return tearOff.QueryInterface(iid, object);
        if (iid == IID_IUnknown || iid == IID_IContextMenu) {
            *object = static_cast<IContextMenu*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override { return --references; }
    STDMETHODIMP QueryContextMenu(HMENU menu, UINT, UINT first, UINT, UINT) override {
        AppendMenuW(menu, MF_STRING, first, L"&Open");
        return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 1);
    }
    STDMETHODIMP InvokeCommand(CMINVOKECOMMANDINFO*) override {
        ++invocations;
        return S_OK;
    }
    STDMETHODIMP GetCommandString(UINT_PTR, UINT, UINT*, CHAR*, UINT) override { return E_NOTIMPL; }
};

TEST_F(MenuDefsTest, ANestedRequestsMenuLeavesTheOuterMenuItsHandler) {
    // A request made from the menu's loop ends with its own menu; the outer menu still hands its
    // messages to its own tear-off, and its command goes through the IContextMenu, never through
    // a released tear-off.
    TearOffHandler handler;
    platform_.folders.handler = &handler;
    int depth = 0;
    HRESULT outerMessage = E_FAIL;
    platform_.track = [&](HMENU) {
        // The outer loop enters with depth 0 and leaves it at 1. The nested request made by the
        // next line comes in with 1, leaves 2 and is dismissed here, which ends the recursion.
        if (depth++ > 0) return 0u;  // the nested menu is dismissed
        EXPECT_FALSE(Show(Off, Off));
        // Read after the nested request has ended: the state must name the outer menu again, and
        // the message sent to it must still reach a tear-off that is held.
        const ShownMenu* shown = CurrentModuleState()->shownMenu;
        if (shown && shown->menu) {
            outerMessage = shown->menu->SendHandlerMessage(WM_INITMENUPOPUP, 0, 0, nullptr);
        }
        // 1001 is offset 0, the handler's "&Open". It is chosen in the outer menu, so exactly one
        // invocation is expected.
        return 1001u;
    };
    EXPECT_TRUE(Show(Off, Off));
    EXPECT_EQ(depth, 2);
    EXPECT_EQ(outerMessage, S_OK);
    EXPECT_EQ(handler.invocations, 1);
    EXPECT_EQ(handler.tearOff.callsAfterRelease, 0);
    // The tear-off ends at 0 and the handler at its first reference of 1: both requests gave back
    // all that they took.
    EXPECT_EQ(handler.tearOff.references, 0);
    EXPECT_EQ(handler.references, 1);
}

// A menu shown, or built on one thread and carried out on another, records its choice in the
// state it is given, never in that of whichever thread runs it.
TEST_F(MenuDefsTest, AChoiceGoesIntoTheStateGivenNotTheRunningThreads) {
    const ITEMIDLIST* lists[] = {reinterpret_cast<const ITEMIDLIST*>(itemA_)};
    // A state apart from the thread's own. The choice has to appear here while the thread's state,
    // filled with Unwritten by SetUp, stays as it was.
    ModuleState shownIn;
    ChooseText(L"&Copy");
    EXPECT_TRUE(ShowShellMenu(shownIn, owner_, folder_.Get(), 1, lists, POINT{0, 0}, Off, Off));
    EXPECT_STREQ(shownIn.chosen.verb, L"copy");
    EXPECT_EQ(shownIn.flags.CopyClick, -1);
    EXPECT_EQ(shownIn.shownMenu, nullptr);
    EXPECT_STREQ(State().chosen.verb, L"") << "the thread's own state was written";
    EXPECT_EQ(CurrentFlags(), AllUnwritten);

    MenuRequest request;
    request.folder = folder_.Get();
    request.itemCount = 1;
    request.itemLists = lists;
    BuiltMenuRef menu;
    // Build stops before the menu is shown, so the popup exists without a choice having been made;
    // the test picks the item itself in the lines below.
    ASSERT_EQ(BuiltMenu::Build(nullptr, request, nullptr, &menu), S_OK);
    ChosenItem item;
    item.commandId = FindCommand(menu->Popup(), L"&Open");
    ModuleState carriedOutIn;
    // Starts as true so that the check after the join fails if the thread never got as far as
    // writing it.
    bool otherThreadsStateWritten = true;
    std::thread other([&] {
        CarryOutChoice(*menu.Get(), item, nullptr, HeldKeys{}, carriedOutIn);
        // Has to be asked on this thread, since CurrentModuleState answers for the thread that
        // calls it. The discard comes after, once the state has been read.
        otherThreadsStateWritten = CurrentModuleState()->chosen.verb[0] != L'\0';
        DiscardThreadModuleState();
    });
    // The results are plain locals that the thread writes; only after the join may they be read
    // here without a race.
    other.join();
    EXPECT_STREQ(carriedOutIn.chosen.verb, L"open");
    EXPECT_STREQ(carriedOutIn.chosen.text, L"&Open");
    EXPECT_FALSE(otherThreadsStateWritten);
    EXPECT_STREQ(State().chosen.verb, L"");
    // The first invocation is the "&Copy" shown above, the second the "&Open" carried out on the
    // other thread, which is offset 0.
    ASSERT_EQ(handler_.invocations.size(), 2u);
    EXPECT_EQ(handler_.invocations[1].record.lpVerb, MAKEINTRESOURCEA(0));
}

// ---------------------------------------------------------------------------------------------
// MenuItemText

class MenuItemTextTest : public ::testing::Test {
  protected:
    // Builds a real menu with one item of each kind that the lookup can meet. MF_POPUP hands the
    // submenu over to `menu_`, so the DestroyMenu in TearDown destroys both.
    void SetUp() override {
        menu_ = CreatePopupMenu();
        HMENU sub = CreatePopupMenu();
        AppendMenuA(sub, MF_STRING, 31, "Inner &item");
        AppendMenuA(menu_, MF_STRING, 11, "&Copy");
        AppendMenuA(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "&More");
        MENUITEMINFOA separator = {};
        separator.cbSize = sizeof separator;
        separator.fMask = MIIM_FTYPE | MIIM_ID;
        separator.fType = MFT_SEPARATOR;
        separator.wID = 12;
        InsertMenuItemA(menu_, 2, TRUE, &separator);
        // Longer than the 256-character buffer, so the lookup must give 255 characters and leave
        // one place for the terminator.
        AppendMenuA(menu_, MF_STRING, 13, std::string(300, 'x').c_str());
        AppendMenuA(menu_, MF_BITMAP, 14, reinterpret_cast<const char*>(HBMMENU_POPUP_CLOSE));
        // A single byte above ASCII, whose meaning depends on the ANSI code page; the test
        // compares it only where that page is 1252.
        AppendMenuA(menu_, MF_STRING, 15, "Caf\xe9");
        AppendMenuA(menu_, MF_STRING, 32767, "Last");
    }
    void TearDown() override { DestroyMenu(menu_); }

    static std::wstring Text(HMENU menu, int16_t id) {
        const MenuText text = MenuItemText(menu, id);
        // Builds the string from the reported length, so a wrong length shows even where the
        // characters are right.
        return std::wstring(text.chars, text.length);
    }

    HMENU menu_ = nullptr;
};

TEST_F(MenuItemTextTest, FindsItemsByIdentifierAnywhereInTheMenu) {
    struct Case {
        int16_t id;
        std::wstring text;
    };
    // A text that is empty, an item without text and an identifier that is not in the menu all
    // give the same empty result; the caller cannot tell them apart.
    const Case cases[] = {
        {11, L"&Copy"},
        {31, L"Inner &item"},           // in the submenu
        {12, L""},                      // a separator
        {14, L""},                      // a bitmap item has no text
        {13, std::wstring(255, L'x')},  // as much as the 256-character buffer holds
        {32767, L"Last"},
        {99, L""},  // no such item
        {0, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Text(menu_, c.id), c.text);
    }
    if (GetACP() == 1252) EXPECT_EQ(Text(menu_, 15), L"Caf\u00e9");  // through the ANSI code page
}

TEST_F(MenuItemTextTest, TakesTheTextFromItsOwnBuffer) {
    // A system that points dwTypeData elsewhere, as it may for items without text, must not
    // change what is read.
    FakePlatform platform;
    ScopedPlatform scoped(platform);
    static char elsewhere[] = "&Paste";
    // Puts "&Copy" into the buffer it was given and only then turns the pointer to "&Paste".
    // Reading through the returned pointer would give the wrong text. Five bytes are copied,
    // without a terminator.
    platform.menuItemInfo = [](HMENU, UINT, BOOL, MENUITEMINFOA* info) -> BOOL {
        std::memcpy(info->dwTypeData, "&Copy", 5);
        info->cch = 5;
        info->dwTypeData = elsewhere;
        return TRUE;
    };
    EXPECT_EQ(Text(menu_, 11), L"&Copy");
    // A failed lookup must give an empty text, not what an earlier call left in a buffer.
    platform.menuItemInfo = [](HMENU, UINT, BOOL, MENUITEMINFOA*) -> BOOL { return FALSE; };
    EXPECT_EQ(Text(menu_, 11), L"");
}

// ---------------------------------------------------------------------------------------------
// The real shell's menu under Wine

TEST_F(MenuDefsTest, RealShellMenuStandsAtThePointWithTheAddedItemsOnTop) {
    testing::TempFolder temp;
    const std::wstring file = temp.AddFile(L"report.txt", "text");
    // GetUIObjectOf takes items relative to their folder, so the file's full list is split into
    // the folder that holds it and the one item within that folder. The owners free both lists at
    // the end of the test.
    ItemIDListOwner absolute(ParsePathToIDList(owner_, file.c_str()));
    ASSERT_TRUE(absolute);
    ComPtr<IShellFolder> parent = BindParentFolder(absolute.Get());
    ASSERT_TRUE(parent);
    const core::Fallible<ITEMIDLIST*> copy = CopyOneItemID(absolute.Get(), -1);
    ASSERT_FALSE(copy.Failed());
    ItemIDListOwner item(copy.value);
    const ITEMIDLIST* lists[] = {item.Get()};

    // The shell's own items, as they stand without the switches.
    const POINT at{testing::TestOwnerOrigin.x + 100, testing::TestOwnerOrigin.y + 50};
    // The shell's own items differ from one system to another, so they are read once without the
    // switches and used below as the expected tail of each menu.
    std::vector<std::wstring> shellItems;
    {
        // The driver has to exist before the menu is shown, because ShowShellMenu does not return
        // until the menu has closed. Finish comes before Seen, so that what the driver saw is
        // complete when it is read.
        MenuDriver driver(MenuDriver::Dismiss());
        EXPECT_FALSE(ShowShellMenu(State(), owner_, parent.Get(), 1, lists, at, Off, Off));
        driver.Finish();
        ASSERT_TRUE(driver.Seen());
        const testing::OpenMenu& menu = *driver.Seen();
        EXPECT_EQ(menu.screenRect.left, at.x);
        EXPECT_EQ(menu.screenRect.top, at.y);
        shellItems = menu.Texts();
        EXPECT_NE(menu.IndexOf(L"&Copy"), -1);
        // The shell's own commands are numbered above the added items.
        for (const testing::MenuEntry& entry : menu.entries) {
            // Separators and items that open a submenu are left out: their identifiers are never
            // chosen as commands.
            if (!entry.separator && !entry.subMenu) {
                EXPECT_GE(entry.id, 1001u) << Narrow(entry.text);
            }
        }
    }

    struct Case {
        VARIANT_BOOL newTab, burn;
        std::vector<std::wstring> added;
    };
    const Case cases[] = {
        {On, On, {L"Open in New &Tab", L"&Burn to CD/DVD"}},
        {On, Off, {L"Open in New &Tab"}},
        {Off, On, {L"&Burn to CD/DVD"}},
        {1, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "newTab " << c.newTab << ", burn " << c.burn);
        MenuDriver driver(MenuDriver::Dismiss());
        EXPECT_FALSE(ShowShellMenu(State(), owner_, parent.Get(), 1, lists, at, c.newTab, c.burn));
        driver.Finish();
        ASSERT_TRUE(driver.Seen());
        std::vector<std::wstring> expected = c.added;
        // The added items come first and the shell's follow unchanged, so the comparison also
        // catches a shell item that was lost or moved.
        expected.insert(expected.end(), shellItems.begin(), shellItems.end());
        EXPECT_EQ(driver.Seen()->Texts(), expected);
    }
    EXPECT_EQ(CurrentFlags(), AllUnwritten);
}

// The request's own parts: query flags, the host's items, rename, what was chosen.

class MenuRequestTest : public MenuDefsTest {
  protected:
    // The request only points to `lists_`, which is why that array is a member of the fixture and
    // not a local: it has to outlive the returned request.
    MenuRequest Request() {
        MenuRequest request;
        request.folder = folder_.Get();
        request.itemCount = 2;
        request.itemLists = lists_;
        request.screenPoint = POINT{40, 30};
        return request;
    }
    // The choice by text, remembering the menu as it stood.
    void ChooseTextAndRead(const std::wstring& text) {
        // Keeps a copy of the entries in `seen_`, since the popup is gone by the time the test
        // looks at them.
        platform_.track = [this, text](HMENU menu) {
            seen_ = testing::ReadMenuEntries(menu);
            return FindCommand(menu, text);
        };
    }
    std::vector<std::wstring> SeenTexts() const {
        std::vector<std::wstring> texts;
        for (const testing::MenuEntry& entry : seen_) texts.push_back(entry.text);
        return texts;
    }
    // A reference into the thread's state, not a copy: the next request shown with that state
    // changes what it reads.
    const ChosenCommand& Chosen() { return CurrentModuleState()->chosen; }

    const ITEMIDLIST* lists_[2] = {reinterpret_cast<const ITEMIDLIST*>(itemA_),
                                   reinterpret_cast<const ITEMIDLIST*>(itemB_)};
    std::vector<testing::MenuEntry> seen_;
};

TEST_F(MenuRequestTest, QueryFlagsFollowTheRequest) {
    struct FlagCase {
        bool explore, rename;
        MenuVerbs verbs;
        UINT expected;
    };
    const FlagCase cases[] = {
        {true, false, MenuVerbs::Normal, CMF_EXPLORE},
        {false, false, MenuVerbs::Normal, CMF_NORMAL},
        {false, true, MenuVerbs::Normal, CMF_CANRENAME},
        {true, true, MenuVerbs::Extended, CMF_EXPLORE | CMF_CANRENAME | CMF_EXTENDEDVERBS},
        {false, false, MenuVerbs::Extended, CMF_EXTENDEDVERBS},
    };
    for (const FlagCase& c : cases) {
        // Cleared in each pass so that the one query expected below is this case's own.
        handler_.queries.clear();
        MenuRequest request = Request();
        request.queryFlags = QueryFlagsFor(c.explore, c.rename, c.verbs);
        ChooseId(0);
        EXPECT_FALSE(ShowShellMenu(State(), owner_, request));
        ASSERT_EQ(handler_.queries.size(), 1u);
        EXPECT_EQ(handler_.queries[0].flags, c.expected);
    }
}

TEST_F(MenuRequestTest, HostItemsStandBetweenTheFixedItemsAndTheShellsAndCarryOutNothing) {
    // An empty text keeps its place and shows nothing; a text may lie beyond the ANSI code page.
    const wchar_t* hostTexts[] = {L"Copy &path", L"", L"\u00C4nderung \u2713"};
    // Host items take their identifiers from their place in the array, counted from 1: the first
    // gets 101, the empty second would be 102 and is left out, the third gets 103. A gap in the
    // texts therefore does not shift the numbers that the host gets back.
    MenuRequest request = Request();
    request.newTabItem = request.burnItem = true;
    request.hostItems = HostItemTexts{hostTexts, 3};
    ChooseTextAndRead(L"\u00C4nderung \u2713");
    EXPECT_TRUE(ShowShellMenu(State(), owner_, request));

    EXPECT_EQ(SeenTexts(),
              (std::vector<std::wstring>{L"Open in New &Tab", L"&Burn to CD/DVD", L"Copy &path",
                                         L"\u00C4nderung \u2713", L"", L"&Open", L"&Copy"}));
    ASSERT_EQ(seen_.size(), 7u);
    EXPECT_EQ(seen_[2].id, 101u);
    EXPECT_EQ(seen_[3].id, 103u);
    EXPECT_TRUE(seen_[4].separator);
    ExpectInvoked(NotInvoked);
    // The place in the host's array counted from 1, with 0 meaning that no host item was chosen.
    EXPECT_EQ(Chosen().hostItem, 3);
    EXPECT_STREQ(Chosen().text, L"\u00C4nderung \u2713");
    EXPECT_STREQ(Chosen().verb, L"");
    EXPECT_EQ(CurrentFlags(), AllUnwritten) << "a host item writes no flag";
}

TEST_F(MenuRequestTest, EmptyHostItemsAloneAddNoSeparator) {
    // A null pointer counts as an empty text. As neither entry shows anything, the separator that
    // would set host items off from the shell's must be missing too.
    const wchar_t* hostTexts[] = {L"", nullptr};
    MenuRequest request = Request();
    request.hostItems = HostItemTexts{hostTexts, 2};
    ChooseTextAndRead(L"&Open");
    EXPECT_TRUE(ShowShellMenu(State(), owner_, request));
    EXPECT_EQ(SeenTexts(), (std::vector<std::wstring>{L"&Open", L"&Copy"}));
}

TEST_F(MenuRequestTest, AShellCommandReportsItsVerbAndTextInEitherForm) {
    struct VerbCase {
        std::set<UINT> forms;
        const wchar_t* verb;
    };
    // The last case answers no verb form at all. The verb is then reported as empty, yet the copy
    // flag is still set, because the text "&Copy" is known by itself.
    const VerbCase cases[] = {
        {{GCS_VERBW, GCS_VERBA}, L"copy"},
        {{GCS_VERBA}, L"copy"},
        {{GCS_VERBW}, L"copy"},
        {{}, L""},
    };
    for (const VerbCase& c : cases) {
        handler_.verbForms = c.forms;
        handler_.invocations.clear();
        PresetFlags(Unwritten);
        ChooseText(L"&Copy");
        EXPECT_TRUE(ShowShellMenu(State(), owner_, Request()));
        EXPECT_STREQ(Chosen().verb, c.verb);
        EXPECT_STREQ(Chosen().text, L"&Copy");
        EXPECT_EQ(Chosen().hostItem, 0);
        EXPECT_EQ(CurrentFlags().copy, core::BooleanTrue);
        ExpectInvoked(1);
    }
}

// Shows the same handler's rename command to three requests: one keeps the command for the host
// and reports it without invoking, one leaves it to the handler, and one removes it from the menu.
TEST_F(MenuRequestTest, RenameIsTheHostsWhenItAskedAndWithheldWhenItDidNot) {
    handler_.commands.push_back({2, L"&Rename", {}, "rename"});

    MenuRequest hostRenames = Request();
    hostRenames.renameByHost = true;
    ChooseTextAndRead(L"&Rename");
    EXPECT_TRUE(ShowShellMenu(State(), owner_, hostRenames));
    ExpectInvoked(NotInvoked);
    EXPECT_STREQ(Chosen().verb, L"rename");
    EXPECT_STREQ(Chosen().text, L"&Rename");

    // A request that keeps no rename of its own hands the command to the handler.
    ChooseText(L"&Rename");
    EXPECT_TRUE(ShowShellMenu(State(), owner_, Request()));
    // Needs no clearing before it, since the first request invoked nothing; the one invocation is
    // this request's, at offset 2.
    ExpectInvoked(2);

    // One that did not ask for rename never shows it, whatever the handler adds.
    handler_.invocations.clear();
    MenuRequest withheld = Request();
    withheld.withholdRename = true;
    ChooseTextAndRead(L"&Copy");
    EXPECT_TRUE(ShowShellMenu(State(), owner_, withheld));
    EXPECT_EQ(SeenTexts(), (std::vector<std::wstring>{L"&Open", L"&Copy"}));
    ExpectInvoked(1);
}

// With an item count of 0 the handler comes from the folder's own view object and not from a
// request for items, and the chosen command may lie in a submenu: "&Folder" is found there and
// invoked by its offset 5.
TEST_F(MenuRequestTest, AFolderMenuComesFromTheFolderItselfAndReportsItsSubmenusVerbs) {
    // As Windows' folder menu holds it: "New" with "Folder" (verb "NewFolder"), and Paste.
    handler_.commands = {{0, L"&Paste", {}, "paste"},
                         {9, L"Ne&w", {{5, L"&Folder", {}, "NewFolder"}}, ""}};
    MenuRequest request = Request();
    request.itemCount = 0;
    request.itemLists = nullptr;
    request.queryFlags = QueryFlagsFor(false, false, MenuVerbs::Extended);

    ChooseText(L"&Folder");
    EXPECT_TRUE(ShowShellMenu(State(), owner_, request));
    ASSERT_EQ(platform_.folders.viewRequests.size(), 1u);
    EXPECT_EQ(platform_.folders.viewRequests[0].owner, owner_);
    EXPECT_EQ(platform_.folders.viewRequests[0].iid, IID_IContextMenu);
    EXPECT_TRUE(platform_.folders.uiRequests.empty()) << "no items were asked for";
    ASSERT_EQ(handler_.queries.size(), 1u);
    EXPECT_EQ(handler_.queries[0].flags, UINT{CMF_EXTENDEDVERBS});
    EXPECT_STREQ(Chosen().verb, L"NewFolder");
    EXPECT_STREQ(Chosen().text, L"&Folder");
    ExpectInvoked(5);

    handler_.invocations.clear();
    PresetFlags(Unwritten);
    ChooseText(L"&Paste");
    EXPECT_TRUE(ShowShellMenu(State(), owner_, request));
    EXPECT_EQ(CurrentFlags().paste, core::BooleanTrue);
    EXPECT_STREQ(Chosen().verb, L"paste");
    ExpectInvoked(0);
}

// Highlights reported to the request's observer, and the menu's closing.
struct RecordingObserver final : MenuObserver {
    struct Highlight {
        std::wstring verb, text, helpText;
        int32_t hostItem;
        bool operator==(const Highlight& o) const {
            return verb == o.verb && text == o.text && helpText == o.helpText &&
                   hostItem == o.hostItem;
        }
    };
    std::vector<Highlight> highlights;
    std::vector<bool> closings;
    // The number of highlights at the moment of closing. If it still equals the full count at the
    // end, no highlight was reported after the menu had closed.
    size_t highlightsWhenClosed = 0;

    // Copies unit by unit from char16_t to wchar_t, which are both 16 bits wide on Windows. The
    // strings kept are the observer's own and do not depend on the views it was handed.
    static std::wstring Wide(std::u16string_view text) { return {text.begin(), text.end()}; }
    void ItemHighlighted(const HighlightedItem& item) override {
        highlights.push_back(
            {Wide(item.verb), Wide(item.text), Wide(item.helpText), item.hostItem});
    }
    void MenuClosed(bool chosen) override {
        closings.push_back(chosen);
        highlightsWhenClosed = highlights.size();
    }
};

std::ostream& operator<<(std::ostream& out, const RecordingObserver::Highlight& h) {
    return out << "{" << Narrow(h.verb) << ", " << Narrow(h.text) << ", " << h.helpText.size()
               << " help chars, " << h.hostItem << "}";
}

// Walks a really open menu by keyboard, down into a submenu and out again, and compares the
// reports in order. The commands differ in which help forms they answer, so the wide form, the
// ANSI form and no help at all each occur.
TEST_F(MenuRequestTest, EachItemReachedIsReportedOnceInOrderThenTheClosing) {
    const std::wstring longHelp(400, L'h');
    handler_.commands = {
        {0, L"&Open", {}, "open", L"Opens the items", {GCS_HELPTEXTW, GCS_HELPTEXTA}},
        {1, L"&Copy", {}, "copy", L"Copies them", {GCS_HELPTEXTA}},
        {2, L"&Long", {}, "long", longHelp, {GCS_HELPTEXTW}},
        {3, L"&Plain", {}, "", L"", {}},
        {9, L"&More", {{5, L"&Inner", {}, "inner", L"Inside", {GCS_HELPTEXTW}}}, ""},
    };
    const wchar_t* hostTexts[] = {L"Copy &path"};
    RecordingObserver observer;
    MenuRequest request = Request();
    request.newTabItem = true;
    request.hostItems = HostItemTexts{hostTexts, 1};
    request.observer = &observer;

    // Runs once the submenu is open. An empty string returned means success, any other text tells
    // what went wrong.
    MenuDriver driver(MenuDriver::InSubmenu(L"&More", [](const testing::OpenMenu& submenu) {
        if (!testing::HighlightEntry(submenu, 0)) return std::wstring(L"no highlight inside");
        // Each Escape until it took effect: a typed key is now and then lost under Wine.
        if (!testing::TypeKeyUntil(VK_ESCAPE, [&] { return !IsWindowVisible(submenu.window); })) {
            return std::wstring(L"the submenu stayed open");
        }
        testing::TypeKeyUntil(VK_ESCAPE, [] { return testing::WaitForNoMenu(0); });
        return std::wstring();
    }));
    {
        // Windows reports highlights to the menu's owner window, so that window has to be
        // subclassed while the menu is open. The inner block ends the subclassing before the
        // results are examined.
        ScopedSubclass subclass(State(), owner_);
        EXPECT_FALSE(ShowShellMenu(State(), owner_, request));
    }
    driver.Finish();

    using H = RecordingObserver::Highlight;
    // The help text of 400 characters is longer than the bound of 260, so 259 characters of it
    // arrive and one place goes to the terminator.
    const std::wstring cut(259, L'h');  // the bound less the terminator
    const std::vector<H> expected = {
        {L"", L"Open in New &Tab", L"", 0},
        {L"", L"Copy &path", L"", 1},
        {L"open", L"&Open", L"Opens the items", 0},
        {L"copy", L"&Copy", L"Copies them", 0},
        {L"long", L"&Long", cut, 0},
        {L"", L"&Plain", L"", 0},
        {L"", L"&More", L"", 0},
        {L"inner", L"&Inner", L"Inside", 0},
    };
    // Escape out of the submenu highlights its item once more: reported as another move.
    ASSERT_GE(observer.highlights.size(), expected.size());
    EXPECT_EQ(std::vector<H>(observer.highlights.begin(),
                             observer.highlights.begin() + static_cast<long>(expected.size())),
              expected);
    EXPECT_EQ(observer.closings, std::vector<bool>{false}) << "closed once, nothing chosen";
    EXPECT_EQ(observer.highlightsWhenClosed, observer.highlights.size()) << "none after closing";
}

// Two items of one identifier (Wine's "&Select" and "&Open" both run "open"): each is reported
// with its own text, as the highlight reaches it.
TEST_F(MenuRequestTest, ItemsSharingAnIdentifierAreReportedByTheirOwnText) {
    handler_.commands = {
        {0, L"&Select", {}, "open"}, {0, L"&Open", {}, "open"}, {1, L"&Copy", {}, "copy"}};
    RecordingObserver observer;
    MenuRequest request = Request();
    request.observer = &observer;
    MenuDriver driver([](const testing::OpenMenu& menu) {
        // Moves the highlight to each of the three entries by index, since the first two share
        // identifier 1001 and could not be told apart by it.
        for (int index = 0; index < 3; ++index) {
            if (!testing::HighlightEntry(menu, index))
                return L"no highlight on " + menu.entries[index].text;
        }
        testing::TypeKeyUntil(VK_ESCAPE, [&] { return !IsWindowVisible(menu.window); });
        return std::wstring();
    });
    {
        ScopedSubclass subclass(State(), owner_);
        EXPECT_FALSE(ShowShellMenu(State(), owner_, request));
    }
    driver.Finish();

    // A key typed twice sends the highlight round once more: the first round is what counts.
    using H = RecordingObserver::Highlight;
    const std::vector<H> expected = {
        {L"open", L"&Select", L"", 0}, {L"open", L"&Open", L"", 0}, {L"copy", L"&Copy", L"", 0}};
    ASSERT_GE(observer.highlights.size(), expected.size());
    EXPECT_EQ(std::vector<H>(observer.highlights.begin(), observer.highlights.begin() + 3),
              expected);
}

// A lookup by identifier alone would find "&Select", the first item that bears 1001. The text must
// come from the item that was highlighted when the choice was made, while verb and invocation are
// the same for both.
TEST_F(MenuRequestTest, TheChosenTextIsTheHighlightedItemsWhenTwoShareAnIdentifier) {
    // As Wine's menu holds "&Select" and "&Open": one command, two items.
    handler_.commands = {
        {0, L"&Select", {}, "open"}, {0, L"&Open", {}, "open"}, {1, L"&Copy", {}, "copy"}};
    MenuDriver driver(MenuDriver::Choose(L"&Open"));
    {
        ScopedSubclass subclass(State(), owner_);
        EXPECT_TRUE(ShowShellMenu(State(), owner_, Request()));
    }
    driver.Finish();
    EXPECT_STREQ(Chosen().text, L"&Open");
    EXPECT_STREQ(Chosen().verb, L"open");
    ExpectInvoked(0);
}

TEST_F(MenuRequestTest, AChoiceIsClosedWithTrueAndNoObserverHearsNothing) {
    RecordingObserver observer;
    MenuRequest request = Request();
    request.observer = &observer;
    ChooseText(L"&Copy");
    EXPECT_TRUE(ShowShellMenu(State(), owner_, request));
    EXPECT_EQ(observer.closings, std::vector<bool>{true});
    EXPECT_STREQ(Chosen().verb, L"copy") << "readable when the closing is told";

    // A menu that never opened closes nothing.
    observer.closings.clear();
    // The popup is refused although a choice is still scripted, so the request ends before
    // tracking and the observer must hear nothing.
    platform_.refuseMenu = true;
    EXPECT_FALSE(ShowShellMenu(State(), owner_, request));
    EXPECT_TRUE(observer.closings.empty());
}

}  // namespace
}  // namespace kelvo
