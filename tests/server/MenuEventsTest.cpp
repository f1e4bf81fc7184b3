// SPDX-License-Identifier: MIT
// The events through the registered server, with the real shell's menu moved through with the
// arrow keys: one MenuSelect per item the highlight reaches, in order, with the shell's verbs and
// the texts as shown, the fixed and the host's items with their texts and positions, then
// MenuClosed once before the call returns; and what a handler may do inside the menu's loop
// (start a request, unadvise, drop the object) while the menu goes on.
#include <gtest/gtest.h>
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "EventSink.h"
#include "KelvoShellContext.h"
#include "MallocSpy.h"
#include "MenuDriver.h"
#include "ServerTestSupport.h"
#include "ShowMenuSupport.h"
#include "TempFolder.h"

namespace kelvo::testing {
namespace {

using Microsoft::WRL::ComPtr;
using Events = std::vector<std::wstring>;

constexpr HRESULT MenuAlreadyShown = static_cast<HRESULT>(0x800A0005);

std::wstring SelectEvent(const std::wstring& verb, const std::wstring& text, LONG hostItem) {
    return L"MenuSelect(\"" + verb + L"\", \"" + text + L"\", \"\", " + std::to_wstring(hostItem) +
           L")";
}

using Verbs = std::map<std::wstring, std::wstring>;

// The canonical verbs of Wine's handlers by the texts they show: the item handler of a file, and
// a folder's own handler, which gives verbs for two of its items only. Neither gives help texts.
const Verbs WineFileVerbs = {
    {L"&Select", L"open"},
    {L"&Open", L"open"},
    {L"C&ut", L"cut"},
    {L"&Copy", L"copy"},
    {L"Create &Link", L"link"},
    {L"&Delete", L"delete"},
    {L"&Properties", L"properties"},
};
const Verbs WineFolderVerbs = {
    {L"Line up Icons", L""},        {L"Refresh", L""},
    {L"Paste", L"paste"},           {L"Paste as Link", L""},
    {L"Properties", L"properties"},
};

// Walks the highlight down every item of the menu with the arrow keys, top to bottom, then
// dismisses the menu.
MenuDriver::Action WalkEveryItem() {
    return [](const OpenMenu& menu) -> std::wstring {
        for (int index = 0; index < static_cast<int>(menu.entries.size()); ++index) {
            if (menu.entries[index].separator) continue;
            if (!HighlightEntry(menu, index)) {
                return L"cannot highlight entry " + std::to_wstring(index);
            }
        }
        TypeKeyUntil(VK_ESCAPE, [&] { return !IsWindowVisible(menu.window); });
        return {};
    };
}

// The events a walk over `menu` must give, `eventCount` of them seen: each item once from top to
// bottom (the shell's items with their verbs, the fixed and the host's items with their texts
// alone and their positions; the host's stand right after the fixed ones), then MenuClosed. The
// highlight moves one item a step, so a walk that a key typed twice under Wine (a lost key is
// typed again, and now and then both arrive) sent once more round the menu gives whole rounds.
Events ExpectedWalk(const OpenMenu& menu, size_t eventCount, int fixedItems, int hostItems,
                    const Verbs& shellVerbs) {
    Events round;
    for (int index = 0; index < static_cast<int>(menu.entries.size()); ++index) {
        if (menu.entries[index].separator) continue;
        const std::wstring& text = menu.entries[index].text;
        if (index < fixedItems) {
            round.push_back(SelectEvent(L"", text, 0));
        } else if (index < fixedItems + hostItems) {
            round.push_back(SelectEvent(L"", text, index - fixedItems + 1));
        } else {
            const auto verb = shellVerbs.find(text);
            round.push_back(
                SelectEvent(verb != shellVerbs.end() ? verb->second : L"<unknown item>", text, 0));
        }
    }
    Events events;
    const size_t rounds = round.empty() ? 1 : std::max<size_t>(1, (eventCount - 1) / round.size());
    for (size_t r = 0; r < rounds; ++r) events.insert(events.end(), round.begin(), round.end());
    events.push_back(L"MenuClosed(False)");
    return events;
}

class MenuEventsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(ole_.Result(), S_OK);
        ASSERT_EQ(Create(&object_), S_OK);
        file_ = folder_.AddFile(L"report.txt", "text");
        OleSetClipboard(nullptr);
    }
    void TearDown() override { OleSetClipboard(nullptr); }

    static HRESULT Create(ComPtr<_ShellContext2>* object) {
        return CoCreateInstance(ClassIdOf(ProgId), nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(object->ReleaseAndGetAddressOf()));
    }

    static Variant OwnerAsLong() {
        return Variant::Int32(static_cast<LONG>(reinterpret_cast<LONG_PTR>(TestOwnerWindow())));
    }

    // ShellContextMenu for the file early bound, owned by the test's window, both fixed items.
    HRESULT ShowLegacy(_ShellContext2* object) {
        PathArray paths({file_});
        MenuCall call;
        call.objlb = paths.Get();
        call.x = 300;
        call.y = 300;
        call.hWnd = OwnerAsLong().Value().lVal;
        call.intFileFolder = VARIANT_TRUE;
        call.showBurnCDDVD = VARIANT_TRUE;
        return call.EarlyBound(object);
    }

    // ShowMenu for the file early bound, owned by the test's window.
    HRESULT Show(_ShellContext2* object, LONG options = 0, const Variant& hostItems = Variant()) {
        return object->ShowMenu(Variant::String(file_).Value(), 300, 300, OwnerAsLong().Value(),
                                static_cast<ShellMenuOptions>(options), hostItems.Value());
    }

    OleApartment ole_;
    TempFolder folder_;
    std::wstring file_;
    ComPtr<_ShellContext2> object_;
};

// Every entry point's menu, walked from top to bottom: the fixed items, the host's, the shell's
// (a file's or a folder's own), each once and in order; MenuClosed once, before the call returns. A
// second sink hears it all; a third that unadvises inside its first handler hears that event alone.
TEST_F(MenuEventsTest, WalkingTheMenuGivesOneEventPerItemInOrderThenMenuClosed) {
    struct EntryCase {
        const char* name;
        int fixedItems;
        int hostItems;
        const Verbs& shellVerbs;
        size_t fewestEvents;  // the fixed, the host's and most of the shell's items, and the end
        std::function<HRESULT()> request;
    };
    const EntryCase cases[] = {
        {"ShowMenu with both fixed items and two host items", 2, 2, WineFileVerbs, 10,
         [this] {
             return Show(object_.Get(), smoNewTab | smoBurn,
                         Variant::StringArray({L"Copy &path", L"Open &terminal here"}, 0));
         }},
        {"ShellContextMenu, the 1.0 call", 2, 0, WineFileVerbs, 8,
         [this] { return ShowLegacy(object_.Get()); }},
        {"ShowFolderMenu with a host item", 0, 1, WineFolderVerbs, 4,
         [this] {
             OwnedBstr folder;
             *folder.Receive() = SysAllocString(folder_.Path().c_str());
             return object_->ShowFolderMenu(*folder.Receive(), 300, 300, OwnerAsLong().Value(),
                                            static_cast<ShellMenuOptions>(0),
                                            Variant::String(L"Open &terminal here").Value());
         }},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.name);
        EventSink sink;
        EventSink second;
        EventSink leaving;
        AdvisedSink advised(object_.Get(), &sink);
        AdvisedSink advisedSecond(object_.Get(), &second);
        AdvisedSink advisedLeaving(object_.Get(), &leaving);
        leaving.onEvent = [&advisedLeaving](EventSink&) { advisedLeaving.Unadvise(); };

        MenuDriver driver(WalkEveryItem());
        EXPECT_EQ(c.request(), S_OK);
        const Events atReturn = sink.Events();
        driver.Finish();
        PumpThreadMessages();

        ASSERT_TRUE(driver.Seen()) << "no menu appeared";
        const Events expected =
            ExpectedWalk(*driver.Seen(), atReturn.size(), c.fixedItems, c.hostItems, c.shellVerbs);
        ASSERT_GT(expected.size(), c.fewestEvents) << "the menu has too few items";
        EXPECT_EQ(atReturn, expected);
        EXPECT_EQ(second.Events(), expected);
        EXPECT_EQ(leaving.Events(), Events{expected.front()});
    }
}

// What was chosen is readable when MenuClosed comes, and Chosen says that something was.
TEST_F(MenuEventsTest, MenuClosedComesAfterTheChoiceIsReadable) {
    EventSink sink;
    AdvisedSink advised(object_.Get(), &sink);
    std::wstring verbAtClose;
    LONG hostItemAtClose = -1;
    sink.onEvent = [&](EventSink& self) {
        if (self.Events().back().rfind(L"MenuClosed", 0) != 0) return;
        verbAtClose = ChosenVerb(object_.Get());
        hostItemAtClose = ChosenHostItem(object_.Get());
    };
    MenuDriver driver(MenuDriver::Choose(L"&Copy"));
    EXPECT_EQ(Show(object_.Get()), S_OK);
    driver.Finish();
    PumpThreadMessages();
    ASSERT_TRUE(driver.Seen());
    ASSERT_FALSE(sink.Events().empty());
    EXPECT_EQ(sink.Events().back(), L"MenuClosed(True)");
    EXPECT_EQ(std::count_if(sink.Events().begin(), sink.Events().end(),
                            [](const std::wstring& e) { return e.rfind(L"MenuClosed", 0) == 0; }),
              1);
    EXPECT_EQ(sink.Events()[sink.Events().size() - 2], SelectEvent(L"copy", L"&Copy", 0))
        << "the chosen item was the last highlighted";
    EXPECT_EQ(verbAtClose, L"copy");
    EXPECT_EQ(hostItemAtClose, 0);
}

// A request started from a handler, through either entry point and on this object or another of
// the thread, fails with error 5 and its description, shows nothing, and the menu goes on: under
// a ShowMenu, and under a 1.0 ShellContextMenu made while the sink is advised.
TEST_F(MenuEventsTest, RequestFromAHandlerFailsWithError5AndTheMenuGoesOn) {
    ComPtr<_ShellContext2> other;
    ASSERT_EQ(Create(&other), S_OK);
    for (bool outerIsLegacy : {false, true}) {
        SCOPED_TRACE(outerIsLegacy ? "under ShellContextMenu" : "under ShowMenu");
        struct Attempt {
            HRESULT result;
            std::wstring description;
        };
        std::vector<Attempt> attempts;
        EventSink sink;
        AdvisedSink advised(object_.Get(), &sink);
        sink.onEvent = [&](EventSink& self) {
            if (self.Events().size() != 1) return;
            attempts.push_back({Show(object_.Get()), TakeErrorDescription()});
            attempts.push_back({Show(other.Get()), TakeErrorDescription()});
            attempts.push_back({ShowLegacy(other.Get()), TakeErrorDescription()});
            ShowMenuCall lateBound{Variant::String(file_), 0, 0, Variant::Int32(0)};
            attempts.push_back(
                {lateBound.Invoke(object_.Get(), CallStyle::LateBound), lateBound.Description()});
        };

        MenuDriver driver(MenuDriver::Choose(L"&Copy"));
        EXPECT_EQ(outerIsLegacy ? ShowLegacy(object_.Get()) : Show(object_.Get(), smoNewTab), S_OK);
        driver.Finish();
        PumpThreadMessages();

        ASSERT_TRUE(driver.Seen()) << "no menu appeared";
        ASSERT_EQ(attempts.size(), 4u);
        for (const Attempt& attempt : attempts) {
            EXPECT_EQ(attempt.result, MenuAlreadyShown);
            EXPECT_NE(attempt.description.find(L"menu is already shown"), std::wstring::npos)
                << ::testing::PrintToString(attempt.description);
        }
        EXPECT_EQ(GetFlag(object_.Get(), FlagProperties[5]), VARIANT_TRUE) << "CopyClick";
        EXPECT_EQ(ChosenVerb(object_.Get()), L"copy");
        EXPECT_EQ(sink.Events().back(), L"MenuClosed(True)");
        EXPECT_EQ(std::count(sink.Events().begin(), sink.Events().end(), L"MenuClosed(True)") +
                      std::count(sink.Events().begin(), sink.Events().end(), L"MenuClosed(False)"),
                  1)
            << "one menu closed: no nested one ran";
        EXPECT_GE(sink.Events().size(), 3u) << "events went on after the refused requests";
    }
}

// The host's last reference goes inside a handler: the menu goes on and its events with it, and
// once the call has returned the object is gone, the sink released and nothing left allocated.
TEST_F(MenuEventsTest, ObjectReleasedInsideAHandlerIsFreedWhenTheCallReturns) {
    ASSERT_TRUE(BstrCacheDisabled()) << "run with OANOCACHE=1, or the events' strings escape";
    {
        // The shell's one-time allocations, and the first menu's.
        MenuDriver warmUp(MenuDriver::Dismiss());
        EXPECT_EQ(Show(object_.Get()), S_OK);
        warmUp.Finish();
        PumpThreadMessages();
    }
    ASSERT_EQ(ServerCanUnloadNow(), S_FALSE);
    EventSink sink;
    {
        // Advised without a guard: a held connection point would hold the object.
        ComPtr<IConnectionPointContainer> container;
        ASSERT_EQ(object_.As(&container), S_OK);
        ComPtr<IConnectionPoint> point;
        ASSERT_EQ(container->FindConnectionPoint(DIID___ShellContext, &point), S_OK);
        DWORD cookie = 0;
        ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    }
    _ShellContext2* last = object_.Detach();
    HRESULT canUnloadInHandler = E_UNEXPECTED;
    sink.onEvent = [&](EventSink& self) {
        if (self.Events().size() != 1) return;
        last->Release();
        canUnloadInHandler = ServerCanUnloadNow();
    };

    MallocSpy spy;
    MenuDriver driver(WalkEveryItem());
    EXPECT_EQ(Show(last), S_OK);
    driver.Finish();
    PumpThreadMessages();

    ASSERT_TRUE(driver.Seen()) << "no menu appeared";
    EXPECT_EQ(canUnloadInHandler, S_FALSE) << "the running call holds the object";
    EXPECT_EQ(ServerCanUnloadNow(), S_OK) << "the object went when the call returned";
    EXPECT_EQ(sink.ForeignReferences(), 0) << "the object's end released the sink";
    ASSERT_GE(sink.Events().size(), 3u);
    EXPECT_EQ(sink.Events().back(), L"MenuClosed(False)") << "the events went on";
    EXPECT_EQ(sink.Events(),
              ExpectedWalk(*driver.Seen(), sink.Events().size(), 0, 0, WineFileVerbs));
    EXPECT_GT(spy.Allocated(), 0);
    EXPECT_EQ(spy.Outstanding(), 0);
}

// A sink hears only the requests of the object it was advised on, and none once unadvised: the
// request of another object of the thread, or of its own object after Unadvise, is the one it
// was before events.
TEST_F(MenuEventsTest, ASinkHearsOnlyItsOwnObjectsRequestsWhileAdvised) {
    ComPtr<_ShellContext2> other;
    ASSERT_EQ(Create(&other), S_OK);
    EventSink sink;
    AdvisedSink advised(object_.Get(), &sink);
    EventSink unadvised;
    { AdvisedSink briefly(object_.Get(), &unadvised); }
    const struct {
        const char* name;
        _ShellContext2* requester;
        bool heard;  // by the advised sink
    } cases[] = {{"another object's request", other.Get(), false},
                 {"its own object's request", object_.Get(), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.ClearEvents();
        MenuDriver driver(MenuDriver::Choose(L"&Copy"));
        EXPECT_EQ(Show(c.requester), S_OK);
        driver.Finish();
        PumpThreadMessages();
        ASSERT_TRUE(driver.Seen());
        EXPECT_EQ(ChosenVerb(c.requester), L"copy");
        EXPECT_EQ(!sink.Events().empty(), c.heard);
        if (c.heard) EXPECT_EQ(sink.Events().back(), L"MenuClosed(True)");
        EXPECT_TRUE(unadvised.Events().empty());
        EXPECT_EQ(unadvised.ForeignReferences(), 0);
    }
}

// A client whose only thread is in the multithreaded apartment advises its sink through the
// proxy of the object that COM keeps in a host apartment: the sink is reached through IDispatch
// (the events' own interface has no proxy of its own, and needs none), and hears every event.
TEST(MenuEventsMtaTest, ASinkOfAMultithreadedClientHearsTheEventsThroughTheProxy) {
    Apartment apartment(COINIT_MULTITHREADED);
    ASSERT_EQ(apartment.Result(), S_OK);
    TempFolder folder;
    const std::wstring file = folder.AddFile(L"report.txt", "text");
    ComPtr<_ShellContext2> object;
    ASSERT_EQ(
        CoCreateInstance(ClassIdOf(ProgId), nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&object)),
        S_OK);
    ComPtr<IMarshal> marshal;
    ASSERT_EQ(object.As(&marshal), S_OK) << "a proxy, not the object itself";

    EventSink sink;
    AdvisedSink advised(object.Get(), &sink);
    ASSERT_TRUE(advised.Advised());
    MenuDriver driver(WalkEveryItem());
    ShowMenuCall call{Variant::String(file), 0, 0, Variant::Int32(0), smoAtCursor};
    EXPECT_EQ(call.Invoke(object.Get(), CallStyle::EarlyBound), S_OK) << call.Description();
    driver.Finish();

    ASSERT_TRUE(driver.Seen()) << "no menu appeared";
    const Events expected = ExpectedWalk(*driver.Seen(), sink.Events().size(), 0, 0, WineFileVerbs);
    ASSERT_GT(expected.size(), 6u) << "the menu has too few items";
    EXPECT_EQ(sink.Events(), expected);
    EXPECT_EQ(advised.Unadvise(), S_OK);
    object.Reset();
    EXPECT_EQ(sink.ForeignReferences(), 0) << "the proxies let the sink go";
}

}  // namespace
}  // namespace kelvo::testing
