// SPDX-License-Identifier: MIT
// Registration-free activation, in a prefix where nothing of the component is registered: the
// same checks (RegFreeTest.cpp) in two kinds of host, each a program of its own that defines
// AssemblyScope and AssemblyDllPath for the way it finds the DLL's assembly manifest:
//
//   RegFreeClientHost.cpp  a program whose own manifest names the assembly as a dependency, with
//                          the DLL copied beside it; its process context holds the assembly.
//   RegFreePluginHost.cpp  a program without one, as a plug-in's host: the test makes an
//                          activation context from the DLL's resource 1 and activates it.
#pragma once

#include <windows.h>

#include <string>

namespace kelvo::testing {

// The copy of KelvoShellContext.dll that must serve this host, as a Windows path.
std::wstring AssemblyDllPath();

// Fails the test when any key that regsvr32 writes for the component is in this prefix's
// registry, in either view: the tests prove nothing unless nothing is registered.
void ExpectNothingRegistered();

// The assembly's classes, library and interface visible to the calling thread for the object's
// lifetime (in the client host they always are).
class AssemblyScope {
  public:
    AssemblyScope();
    ~AssemblyScope();
    AssemblyScope(const AssemblyScope&) = delete;
    AssemblyScope& operator=(const AssemblyScope&) = delete;
    // ERROR_SUCCESS, or the error that making or activating the context gave.
    DWORD Error() const { return error_; }

  private:
    HANDLE context_ = INVALID_HANDLE_VALUE;
    ULONG_PTR cookie_ = 0;
    DWORD error_ = ERROR_SUCCESS;
};

}  // namespace kelvo::testing
