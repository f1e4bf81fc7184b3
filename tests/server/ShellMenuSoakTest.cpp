// SPDX-License-Identifier: MIT
// Load on the kept menu: 10 000 cycles of GetMenu for two files, every property of every top-level
// item read (Picture included), nothing invoked, everything released. After a warm-up, neither the
// task allocator's blocks, nor the process's GDI objects, nor its menus may grow beyond a small
// allowance by the end. It builds no window and shows nothing, so it runs beside other tests.
//
// Wine's GetGuiResources answers 0 for every process, so where it does the objects are counted in
// the process's handle tables: every GDI handle index that GetObjectType knows, every USER handle
// index that IsMenu knows. A first test shows that each count sees objects come and go.
#include <gtest/gtest.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstdio>
#include <string>
#include <vector>

#include "KelvoShellContext.h"
#include "MallocSpy.h"
#include "ServerTestSupport.h"
#include "ShellMenuSupport.h"
#include "ShowMenuSupport.h"
#include "TempFolder.h"

namespace kelvo::testing {
namespace {

using Microsoft::WRL::ComPtr;

constexpr int Cycles = 10000;
constexpr int WarmUpCycles = 100;
// What may come and go without any leak: caches of the shell and of oleaut32 that settle late.
constexpr long BlockAllowance = 16;
constexpr long HandleAllowance = 8;

// The process's live GDI objects.
long GdiObjects() {
    if (const DWORD reported = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)) {
        return static_cast<long>(reported);
    }
    long count = 0;
    // A handle given by its table index alone names the object at that index.
    for (ULONG_PTR index = 1; index < 0x10000; ++index) {
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0) ++count;
    }
    return count;
}

// The process's live menus.
long Menus() {
    if (const DWORD reported = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS)) {
        return static_cast<long>(reported);
    }
    long count = 0;
    // USER handles start at 0x20 and step by 2; the low word alone names the entry.
    for (ULONG_PTR handle = 0x20; handle < 0xFFF0; handle += 2) {
        if (IsMenu(reinterpret_cast<HMENU>(handle))) ++count;
    }
    return count;
}

TEST(ShellMenuSoakTest, TheCountsSeeObjectsComeAndGo) {
    const long gdiBefore = GdiObjects();
    const long menusBefore = Menus();
    std::vector<HBRUSH> brushes;
    std::vector<HMENU> menus;
    for (int i = 0; i < 10; ++i) {
        brushes.push_back(CreateSolidBrush(RGB(i, 0, 0)));
        menus.push_back(CreatePopupMenu());
    }
    EXPECT_EQ(GdiObjects(), gdiBefore + 10);
    EXPECT_EQ(Menus(), menusBefore + 10);
    for (HBRUSH brush : brushes) DeleteObject(brush);
    for (HMENU menu : menus) DestroyMenu(menu);
    EXPECT_EQ(GdiObjects(), gdiBefore);
    EXPECT_EQ(Menus(), menusBefore);
}

// One cycle: built, read whole, released. Counts the cycles that did not go as they should.
int OneCycle(_ShellContext3* object, const Variant& paths, const Variant& hostItems) {
    ComPtr<_ShellMenu> menu;
    if (GetMenu(object, paths, smoNewTab | smoBurn, hostItems, &menu) != S_OK) return 1;
    ComPtr<_ShellMenuItems> items;
    LONG count = 0;
    if (menu->get_Items(&items) != S_OK || items->get_Count(&count) != S_OK || count < 10) return 1;
    int failures = 0;
    for (LONG index = 1; index <= count; ++index) {
        ComPtr<_ShellMenuItem> item;
        if (items->get_Item(Variant::Int32(index).Value(), &item) != S_OK) {
            ++failures;
            continue;
        }
        OwnedBstr text, verb, help;
        VARIANT_BOOL facts[6] = {};
        LONG hostItem = 0;
        ComPtr<_ShellMenuItems> subitems;
        ComPtr<IPictureDisp> picture;
        const HRESULT results[] = {
            item->get_Text(text.Receive()),   item->get_Verb(verb.Receive()),
            item->get_HelpText(help.Receive()), item->get_IsSeparator(&facts[0]),
            item->get_Enabled(&facts[1]),     item->get_Checked(&facts[2]),
            item->get_IsDefault(&facts[3]),   item->get_OwnerDrawn(&facts[4]),
            item->get_HasSubmenu(&facts[5]),  item->get_HostItem(&hostItem),
            item->get_Items(&subitems),       item->get_Picture(&picture),
        };
        for (HRESULT result : results) {
            if (result != S_OK) ++failures;
        }
    }
    return failures;
}

TEST(ShellMenuSoakTest, TenThousandKeptMenusLeaveNothingBehind) {
    OleApartment ole;
    ASSERT_EQ(ole.Result(), S_OK);
    ASSERT_TRUE(BstrCacheDisabled()) << "OANOCACHE=1 is to be set";
    ComPtr<_ShellContext3> object = CreateShellContext3();
    ASSERT_TRUE(object);
    TempFolder folder;
    const Variant paths =
        Variant::StringArray({folder.AddFile(L"a.txt", "a"), folder.AddFile(L"b.txt", "b")}, 0);
    const Variant hostItems = Variant::StringArray({L"Copy &path", L"Open &terminal here"}, 0);

    int failures = 0;
    for (int cycle = 0; cycle < WarmUpCycles; ++cycle) {
        failures += OneCycle(object.Get(), paths, hostItems);
    }
    const long gdiAfterWarmUp = GdiObjects();
    const long menusAfterWarmUp = Menus();
    long outstanding = 0;
    long allocated = 0;
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    {
        MallocSpy spy;
        for (int cycle = WarmUpCycles; cycle < Cycles; ++cycle) {
            failures += OneCycle(object.Get(), paths, hostItems);
        }
        outstanding = spy.Outstanding();
        allocated = spy.Allocated();
    }
    QueryPerformanceCounter(&end);
    const long gdiAtEnd = GdiObjects();
    const long menusAtEnd = Menus();
    const double seconds =
        static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    std::printf("%d cycles after %d to warm up in %.1f s (%.2f ms each); blocks: %ld outstanding "
                "of %ld; GDI objects %ld after warming up, %ld at the end; menus %ld, %ld\n",
                Cycles - WarmUpCycles, WarmUpCycles, seconds,
                1000 * seconds / (Cycles - WarmUpCycles), outstanding, allocated,
                gdiAfterWarmUp, gdiAtEnd, menusAfterWarmUp, menusAtEnd);
    ::testing::Test::RecordProperty("seconds", std::to_string(seconds));

    EXPECT_EQ(failures, 0) << "cycles that failed";
    EXPECT_GT(allocated, Cycles) << "the spy saw too little";
    EXPECT_LE(outstanding, BlockAllowance) << "task-allocator blocks grew";
    EXPECT_LE(gdiAtEnd - gdiAfterWarmUp, HandleAllowance) << "GDI objects grew";
    EXPECT_LE(menusAtEnd - menusAfterWarmUp, HandleAllowance) << "menus grew";
}

}  // namespace
}  // namespace kelvo::testing
