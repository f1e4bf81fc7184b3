// SPDX-License-Identifier: MIT
// The demo client's text for a failed request, as the status bar shows it after "The request
// failed: ": the number, then the component's description, or the system's text for the number
// when the failure came without one (a call into a surrogate that ended), or the number alone.
#include <gmock/gmock.h>
#include <windows.h>

#include <string>
#include <vector>

#include "ShellContextClient.h"

namespace kelvo::demo {
namespace {

struct FailureCase {
    HRESULT result;
    const wchar_t* error;  // the component's description
    // What the status bar may say: the system's texts differ between Windows and Wine.
    std::vector<std::wstring> described;
};

const FailureCase kFailures[] = {
    // The component's description wins over any text of the system's.
    {static_cast<HRESULT>(0x80040201),
     L"The shell's handler for these items ended unexpectedly; its command may not have been "
     L"carried out.",
     {L"0x80040201: The shell's handler for these items ended unexpectedly; its command may not "
      L"have been carried out."}},
    {static_cast<HRESULT>(0x800A0035),
     L"File not found: C:\\gone.txt",
     {L"0x800A0035: File not found: C:\\gone.txt"}},
    {static_cast<HRESULT>(0x800706BE),
     L"The surrogate said so",
     {L"0x800706BE: The surrogate said so"}},
    // Without one, the system's text, without its line end.
    {static_cast<HRESULT>(0x800706BE),
     L"",
     {L"0x800706BE: The remote procedure call failed.", L"0x800706BE: RPC call failed."}},
    {static_cast<HRESULT>(0x800706BA),
     L"",
     {L"0x800706BA: The RPC server is unavailable.", L"0x800706BA: RPC server unavailable."}},
    // A number the system has no text for stands alone.
    {static_cast<HRESULT>(0x80041234), L"", {L"0x80041234"}},
};

TEST(ShellContextClientTest, AFailureIsDescribedByTheComponentOrTheSystemOrItsNumber) {
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(::testing::PrintToString(c.described.front()));
        RequestOutcome outcome;
        outcome.result = c.result;
        outcome.error = c.error;
        EXPECT_THAT(c.described, ::testing::Contains(DescribeFailure(outcome)));
    }
}

}  // namespace
}  // namespace kelvo::demo
