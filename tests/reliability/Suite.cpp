// SPDX-License-Identifier: MIT
// The shared host set-up and the counted request.
#include "Suite.h"

#include <ole2.h>

namespace kelvo::reliability {

// Each ASSERT leaves SetUp at the first failure, so the shell is warmed up only after OLE, the
// BSTR setting and the registration are in order. The S_OK check also fails on S_FALSE, which
// OleInitialize returns on a thread already initialised.
void HostEnvironment::SetUp() {
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    ASSERT_TRUE(testing::BstrCacheDisabled()) << "run with OANOCACHE=1, or BSTRs escape the count";
    ASSERT_EQ(RegisterServerDll(), S_OK) << "DllRegisterServer of " << ServerDllPath();
    testing::WarmUpShell();
}

void HostEnvironment::TearDown() {
    // Must come before OleUninitialize, while the thread can still release an OLE data object.
    EmptyOleClipboard();
    OleUninitialize();
}

MenuArguments RequestFor(const HostWindow& host, SAFEARRAY* paths) {
    MenuArguments arguments;
    arguments.paths = paths;
    arguments.hWnd = host.HandleValue();
    return arguments;
}

RequestRecord RunCountedRequest(ShellContextClient& client, HostWindow& host,
                                MenuArguments& arguments, std::vector<MenuPlan> plans) {
    RequestRecord record;
    EmptyOleClipboard();
    // Starting from all true, a flag that reads false afterwards was cleared by the request.
    client.WriteFlags(AllTrue);
    EXPECT_EQ(client.ReadFlags(), AllTrue) << "the flags could not be set beforehand";
    host.ResetRecords();
    host.SetPlans(std::move(plans));
    {
        testing::MallocSpy spy;
        record.outcome = client.ShellContextMenu(arguments);
        record.flags = client.ReadFlags();
        record.clipboard = ClipboardFiles();
        // The clipboard is read first, then emptied before Outstanding() is taken; otherwise the
        // copied data object's blocks would count as left over.
        EmptyOleClipboard();
        record.outstandingBlocks = spy.Outstanding();
        record.allocatedBlocks = spy.Allocated();
    }
    return record;
}

void WarmUp(ShellContextClient& client, HostWindow& host, const std::wstring& file) {
    PathArray paths(std::vector<std::wstring>{file});
    MenuArguments arguments = RequestFor(host, paths.Get());
    host.SetPlan(MenuPlan::Dismiss());
    EXPECT_EQ(client.ShellContextMenu(arguments).result, S_OK);
    host.SetPlan(MenuPlan::Choose(L"&Copy"));
    EXPECT_EQ(client.ShellContextMenu(arguments).result, S_OK);
    EXPECT_EQ(ClipboardFiles(), std::vector<std::wstring>{file});
    EmptyOleClipboard();
    // Leaves no &Copy plan behind for the caller's next menu.
    host.SetPlan(MenuPlan::Dismiss());
}

}  // namespace kelvo::reliability
