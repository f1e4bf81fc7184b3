// SPDX-License-Identifier: MIT
// What every reliability program shares: the process set up as a GUI host (OLE initialised, the
// DLL registered), and one request run the way the suites check it: all six flags set true
// first, the request made under a MallocSpy, the clipboard emptied before the count.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ComClient.h"
#include "HostWindow.h"
#include "MallocSpy.h"

namespace kelvo::reliability {

// OleInitialize on the test thread (the shell's "&Copy" needs it, as every GUI host has it) and
// the DLL registered before the first test.
class HostEnvironment : public ::testing::Environment {
  public:
    void SetUp() override;
    void TearDown() override;
};

// One request's result, as the suites check it.
struct RequestRecord {
    CallOutcome outcome;
    Flags flags{};
    std::vector<std::wstring> clipboard;
    long outstandingBlocks = 0;
    long allocatedBlocks = 0;  // freed or not: shows that the spy saw the request at all
};

// Runs `arguments` through `client` with `host` driving any menu, as described above. The
// caller's own array is made before the count starts and destroyed by the caller.
// `plans` go to the host one per menu (HostWindow::SetPlans).
RequestRecord RunCountedRequest(ShellContextClient& client, HostWindow& host,
                                MenuArguments& arguments, std::vector<MenuPlan> plans);
inline RequestRecord RunCountedRequest(ShellContextClient& client, HostWindow& host,
                                       MenuArguments& arguments, const MenuPlan& plan) {
    return RunCountedRequest(client, host, arguments, std::vector<MenuPlan>{plan});
}

// Makes the one-time allocations of the shell, of its context-menu handler and of the clipboard,
// through `client`, so that later counts start from a settled process.
void WarmUp(ShellContextClient& client, HostWindow& host, const std::wstring& file);

// The request for `file` at the client point (0, 0) of `host`, switches off.
MenuArguments RequestFor(const HostWindow& host, SAFEARRAY* paths);

}  // namespace kelvo::reliability
