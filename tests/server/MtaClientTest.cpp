// SPDX-License-Identifier: MIT
// A client whose only thread is in the multithreaded apartment, as PowerShell 7 or a .NET console
// program: COM runs the apartment-threaded object in a host apartment of its own and the calls
// travel through the type library's proxy. ShowMenu with no window of the caller's opens the
// menu there, a key reaches it, the chosen command is carried out and the properties say so.
#include <gtest/gtest.h>
#include <windows.h>
#include <wrl/client.h>

#include <string>

#include "KelvoShellContext.h"
#include "MenuDriver.h"
#include "ServerTestSupport.h"
#include "ShowMenuSupport.h"
#include "TempFolder.h"

namespace kelvo::testing {
namespace {

using Microsoft::WRL::ComPtr;

TEST(MtaClientTest, ShowMenuWithoutAWindowWorksThroughTheProxy) {
    Apartment apartment(COINIT_MULTITHREADED);
    ASSERT_EQ(apartment.Result(), S_OK);
    TempFolder folder;
    const std::wstring file = folder.AddFile(L"to-delete.txt", "text");

    ComPtr<_ShellContext2> object;
    ASSERT_EQ(CoCreateInstance(ClassIdOf(ProgId), nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(&object)),
              S_OK);
    ComPtr<IUnknown> proxyManager;
    EXPECT_EQ(object.As<IUnknown>(&proxyManager), S_OK);
    ComPtr<IMarshal> marshal;
    EXPECT_EQ(object.As(&marshal), S_OK) << "a proxy, not the object itself";
    EXPECT_NE(ModuleFileOf(VtableOf(object.Get())).find(L"KelvoShellContext"), 0u);

    MenuDriver driver(MenuDriver::ThenAnswerDialog(MenuDriver::Choose(L"&Delete"), IDYES));
    ShowMenuCall call{Variant::String(file), 0, 0, Variant::Int32(0), smoAtCursor};
    EXPECT_EQ(call.Invoke(object.Get(), CallStyle::EarlyBound), S_OK) << call.Description();
    driver.Finish();

    ASSERT_TRUE(driver.Seen()) << "no menu appeared";
    EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES) << "the file is gone";
    VARIANT_BOOL deleted = VARIANT_FALSE;
    EXPECT_EQ(object->get_DeleteClick(&deleted), S_OK);
    EXPECT_EQ(deleted, VARIANT_TRUE);
    EXPECT_EQ(ChosenVerb(object.Get()), L"delete");
    EXPECT_EQ(ChosenText(object.Get()), L"&Delete");

    // Late bound through the same proxy.
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(object.As(&dispatch), S_OK);
    ShowMenuCall empty{Variant::String(L""), 0, 0, Variant::Int32(0)};
    EXPECT_EQ(empty.Invoke(object.Get(), CallStyle::LateBound), S_OK);
    EXPECT_EQ(ChosenVerb(object.Get()), L"") << "the next request cleared it";
}

}  // namespace
}  // namespace kelvo::testing
