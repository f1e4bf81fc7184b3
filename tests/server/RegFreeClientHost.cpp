// SPDX-License-Identifier: MIT
// The client host: its manifest (resource 1, RegFreeClient.rc) names the assembly KelvoShellContext
// as a dependency, and the test has copied the DLL beside the program. The process's own context
// then holds the assembly from the start, so the scope has nothing to do.
#include "RegFreeTest.h"

namespace kelvo::testing {

std::wstring AssemblyDllPath() {
    wchar_t program[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring path(program, length);
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"KelvoShellContext.dll";
}

AssemblyScope::AssemblyScope() = default;
AssemblyScope::~AssemblyScope() = default;

}  // namespace kelvo::testing
