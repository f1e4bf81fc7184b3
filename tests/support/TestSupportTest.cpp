// SPDX-License-Identifier: MIT
// The shared test support under Wine: MallocSpy's counts and TempFolder's folders, which the
// component tests rely on to show that nothing leaks and that non-ANSI paths reach the shell.
#include <gtest/gtest.h>
#include <objbase.h>
#include <oleauto.h>
#include <shlobj.h>
#include <windows.h>

#include <string>

#include "MallocSpy.h"
#include "TempFolder.h"

namespace kelvo::testing {
namespace {

// These tests check the helpers by comparing exact counts, paths and directory entries with what
// Windows calls produce. The spy tests share a fixture that gives each one its own COM apartment.
// Each spy is a local of the test body, so it is destroyed before TearDown leaves COM. The folder
// tests need no COM and use plain TEST.
class MallocSpyTest : public ::testing::Test {
  protected:
    // S_OK is required, not just success: S_FALSE would mean COM was already initialised on this
    // thread.
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(MallocSpyTest, CountsBlocksUntilFreed) {
    MallocSpy spy;
    ASSERT_TRUE(spy.Active());
    EXPECT_EQ(spy.Outstanding(), 0);
    void* first = CoTaskMemAlloc(16);
    void* second = CoTaskMemAlloc(3);
    EXPECT_EQ(spy.Outstanding(), 2);
    CoTaskMemFree(first);
    EXPECT_EQ(spy.Outstanding(), 1);
    CoTaskMemFree(second);
    EXPECT_EQ(spy.Outstanding(), 0);
    // The total does not drop with the frees, unlike Outstanding().
    EXPECT_EQ(spy.Allocated(), 2);
}

TEST_F(MallocSpyTest, ReallocKeepsOneBlockAndZeroBytesFreesIt) {
    MallocSpy spy;
    void* block = CoTaskMemRealloc(nullptr, 8);  // an allocation
    ASSERT_NE(block, nullptr);
    block = CoTaskMemRealloc(block, 4096);  // most likely moves: still one block
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(spy.Outstanding(), 1);
    // A size of 0 frees the block, so null means success here and `block` must not be used or
    // freed again.
    EXPECT_EQ(CoTaskMemRealloc(block, 0), nullptr);
    EXPECT_EQ(spy.Outstanding(), 0);
}

TEST_F(MallocSpyTest, CountsOnlyBlocksFromItsOwnLifetime) {
    void* before = CoTaskMemAlloc(10);
    MallocSpy outer;
    void* during = CoTaskMemAlloc(10);
    {
        MallocSpy inner;
        CoTaskMemFree(before);  // older than both: counts for neither
        EXPECT_EQ(inner.Outstanding(), 0);
        void* nested = CoTaskMemAlloc(10);
        EXPECT_EQ(inner.Outstanding(), 1);
        // `during` and `nested` make two for the outer spy, while the inner one, started after
        // `during`, counts only `nested`.
        EXPECT_EQ(outer.Outstanding(), 2);
        CoTaskMemFree(nested);
    }
    EXPECT_EQ(outer.Outstanding(), 1);
    CoTaskMemFree(during);
    EXPECT_EQ(outer.Outstanding(), 0);
}

TEST_F(MallocSpyTest, CountsBlocksOfOtherThreads) {
    MallocSpy spy;
    void* block = nullptr;
    struct Worker {
        static DWORD WINAPI Run(void* out) {
            *static_cast<void**>(out) = CoTaskMemAlloc(32);
            return 0;
        }
    };
    HANDLE thread = CreateThread(nullptr, 0, Worker::Run, &block, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // The wait ends only once the thread has exited, so its write to `block` is complete before it
    // is read below.
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(spy.Outstanding(), 1);
    CoTaskMemFree(block);
    EXPECT_EQ(spy.Outstanding(), 0);
}

TEST_F(MallocSpyTest, SeesTheShellsListsAndBstrs) {
    // Must come before the spy: whatever the shell allocates here and keeps would otherwise spoil
    // the exact zero expected below.
    WarmUpShell();
    MallocSpy spy;
    ITEMIDLIST* list = nullptr;
    wchar_t windows[MAX_PATH];
    ASSERT_NE(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    ASSERT_EQ(SHParseDisplayName(windows, nullptr, &list, 0, nullptr), S_OK);
    // A lower bound, because the shell may hold blocks of its own besides the list.
    EXPECT_GE(spy.Outstanding(), 1);
    CoTaskMemFree(list);
    EXPECT_EQ(spy.Outstanding(), 0);

    // OLE Automation normally caches freed strings for reuse, so a freed BSTR could still count as
    // outstanding.
    ASSERT_TRUE(BstrCacheDisabled()) << "OANOCACHE=1 is missing from the environment";
    BSTR text = SysAllocString(L"counted");
    EXPECT_EQ(spy.Outstanding(), 1);
    SysFreeString(text);
    EXPECT_EQ(spy.Outstanding(), 0);
}

TEST(TempFolderTest, MakesWhatIsAskedAndRemovesItAll) {
    // Declared outside the block so that the paths can still be checked after the folder object is
    // gone.
    std::wstring root;
    std::wstring file;
    {
        TempFolder folder;
        root = folder.Path();
        ASSERT_FALSE(root.empty());
        wchar_t temp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temp);
        // Searching back from position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(root.rfind(temp, 0), 0u) << "not under the temp directory";
        EXPECT_NE(root.back(), L'\\');

        file = folder.AddFile(L"sub\\deeper\\a.txt", "contents");
        EXPECT_EQ(file, root + L"\\sub\\deeper\\a.txt");
        HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        char buffer[16] = {};
        DWORD read = 0;
        EXPECT_TRUE(ReadFile(handle, buffer, sizeof buffer, &read, nullptr));
        // The handle does not share delete access, so leaving it open would block the folder's
        // removal.
        CloseHandle(handle);
        EXPECT_EQ(std::string(buffer, read), "contents");

        // DeleteFileW refuses read-only files, so removal has to cope with the attribute for the
        // final checks to pass.
        const std::wstring readOnly = folder.AddFile(L"locked.txt");
        EXPECT_TRUE(SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
        const DWORD sub = GetFileAttributesW(folder.AddFolder(L"empty\\inner").c_str());
        ASSERT_NE(sub, INVALID_FILE_ATTRIBUTES);
        EXPECT_TRUE(sub & FILE_ATTRIBUTE_DIRECTORY);

        TempFolder other;
        EXPECT_NE(other.Path(), root);
    }
    EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(root.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(TempFolderTest, NamesOutsideTheAnsiCodePageAreMadeAsTheyStand) {
    TempFolder folder;
    for (const wchar_t* name : {TempFolder::GreekName, TempFolder::CjkName}) {
        // Checks the premise first: under a UTF-8 code page these names would be representable and
        // the test would prove nothing.
        ASSERT_TRUE(IsOutsideAnsiCodePage(name)) << "code page " << GetACP();
        folder.AddFile(std::wstring(name) + L".txt");
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(folder.PathOf(std::wstring(name) + L".txt").c_str(), &found);
        ASSERT_NE(search, INVALID_HANDLE_VALUE);
        FindClose(search);
        // Compares the name stored in the directory, not merely that the lookup succeeded.
        EXPECT_EQ(std::wstring(found.cFileName), std::wstring(name) + L".txt");
    }
    // The opposite case, which a check that always returned true would fail.
    EXPECT_FALSE(IsOutsideAnsiCodePage(L"plain-name.txt"));
}

}  // namespace
}  // namespace kelvo::testing
