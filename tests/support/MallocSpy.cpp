// SPDX-License-Identifier: MIT
// The process-wide IMallocSpy behind MallocSpy: it records every block the task allocator hands
// out with the number of its allocation, so that each MallocSpy object can count the live blocks
// allocated since it began.
#include "MallocSpy.h"

#include "ForwardingFolder.h"

#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <map>

namespace kelvo::testing {
namespace {

using Microsoft::WRL::ComPtr;

class Spy final : public IMallocSpy {
  public:
    Spy() { InitializeCriticalSection(&lock_); }

    unsigned long Sequence() {
        Lock hold(lock_);
        return sequence_;
    }

    long LiveSince(unsigned long start) {
        Lock hold(lock_);
        long live = 0;
        for (const auto& block : live_) {
            if (block.second >= start) ++live;
        }
        return live;
    }

    // IUnknown. The one Spy lives as long as the process, so the count only serves COM's rules.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IMallocSpy) {
            *object = static_cast<IMallocSpy*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&references_); }
    STDMETHODIMP_(ULONG) Release() override { return InterlockedDecrement(&references_); }

    // IMallocSpy. No header is added to blocks: sizes and pointers pass through unchanged.
    STDMETHODIMP_(SIZE_T) PreAlloc(SIZE_T bytes) override { return bytes; }
    STDMETHODIMP_(void*) PostAlloc(void* actual) override {
        if (actual) Track(actual);
        return actual;
    }
    STDMETHODIMP_(void*) PreFree(void* request, BOOL) override {
        Forget(request);
        return request;
    }
    STDMETHODIMP_(void) PostFree(BOOL) override {}
    STDMETHODIMP_(SIZE_T)
    PreRealloc(void* request, SIZE_T bytes, void** newRequest, BOOL) override {
        *newRequest = request;
        if (request && bytes == 0) {
            // Realloc to zero bytes frees the block. Wine, seeing 0 come back from here, skips
            // PostRealloc, so the free is counted now.
            Forget(request);
            pendingRealloc = nullptr;
            return bytes;
        }
        pendingRealloc = request;
        return bytes;
    }
    STDMETHODIMP_(void*) PostRealloc(void* actual, BOOL) override {
        void* old = pendingRealloc;
        pendingRealloc = nullptr;
        if (!actual) return actual;  // failed: the old block, if any, is unchanged
        Lock hold(lock_);
        if (!old) {
            live_[actual] = sequence_++;
            return actual;
        }
        auto found = live_.find(old);
        if (found == live_.end()) return actual;  // a block from before the spy: not ours
        // Moved or resized in place: still the same allocation.
        const unsigned long number = found->second;
        live_.erase(found);
        live_[actual] = number;
        return actual;
    }
    STDMETHODIMP_(void*) PreGetSize(void* request, BOOL) override { return request; }
    STDMETHODIMP_(SIZE_T) PostGetSize(SIZE_T actual, BOOL) override { return actual; }
    STDMETHODIMP_(void*) PreDidAlloc(void* request, BOOL) override { return request; }
    STDMETHODIMP_(int) PostDidAlloc(void*, BOOL, int actual) override { return actual; }
    STDMETHODIMP_(void) PreHeapMinimize() override {}
    STDMETHODIMP_(void) PostHeapMinimize() override {}

  private:
    struct Lock {
        explicit Lock(CRITICAL_SECTION& section) : section_(section) {
            EnterCriticalSection(&section_);
        }
        ~Lock() { LeaveCriticalSection(&section_); }
        CRITICAL_SECTION& section_;
    };

    void Track(void* block) {
        Lock hold(lock_);
        live_[block] = sequence_++;
    }
    void Forget(void* block) {
        if (!block) return;
        Lock hold(lock_);
        live_.erase(block);
    }

    // A Realloc is split into Pre and Post calls on the calling thread.
    static thread_local void* pendingRealloc;

    CRITICAL_SECTION lock_;
    LONG references_ = 0;
    unsigned long sequence_ = 0;
    std::map<void*, unsigned long> live_;  // live block -> number of its allocation
};

thread_local void* Spy::pendingRealloc = nullptr;

// Registered once and never revoked; null when registration failed.
Spy* RegisteredSpy() {
    static Spy* const spy = [] {
        Spy* made = new Spy;
        const HRESULT result = CoRegisterMallocSpy(made);
        if (result != S_OK) {
            ADD_FAILURE() << "CoRegisterMallocSpy failed: 0x" << std::hex << result;
            delete made;
            return static_cast<Spy*>(nullptr);
        }
        return made;
    }();
    return spy;
}

}  // namespace

MallocSpy::MallocSpy() {
    if (Spy* spy = RegisteredSpy()) {
        active_ = true;
        startSequence_ = spy->Sequence();
    }
}

MallocSpy::~MallocSpy() = default;

long MallocSpy::Outstanding() const {
    Spy* spy = active_ ? RegisteredSpy() : nullptr;
    return spy ? spy->LiveSince(startSequence_) : 0;
}

long MallocSpy::Allocated() const {
    Spy* spy = active_ ? RegisteredSpy() : nullptr;
    return spy ? static_cast<long>(spy->Sequence() - startSequence_) : 0;
}

void WarmUpShell() {
    ComPtr<IShellFolder> desktop;
    ASSERT_EQ(SHGetDesktopFolder(&desktop), S_OK);
    ComPtr<IMalloc> allocator;
    ASSERT_EQ(SHGetMalloc(&allocator), S_OK);

    wchar_t windows[MAX_PATH];
    ASSERT_NE(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    ULONG eaten = 0;
    ULONG attributes = 0;
    ITEMIDLIST* list = nullptr;
    ASSERT_EQ(desktop->ParseDisplayName(nullptr, nullptr, windows, &eaten, &list, &attributes),
              S_OK);
    ComPtr<IShellFolder> folder;
    if (desktop->BindToObject(list, nullptr, IID_IShellFolder,
                              reinterpret_cast<void**>(folder.GetAddressOf())) == S_OK) {
        STRRET name = {};
        if (desktop->GetDisplayNameOf(list, SHGDN_FORPARSING, &name) == S_OK &&
            name.uType == STRRET_WSTR) {
            CoTaskMemFree(name.pOleStr);
        }
    }
    allocator->Free(list);
}

long BlocksTheDefaultMenuKeeps(const std::vector<std::wstring>& paths) {
    std::vector<ITEMIDLIST*> lists;
    for (const std::wstring& path : paths) {
        ITEMIDLIST* list = nullptr;
        if (SUCCEEDED(SHParseDisplayName(path.c_str(), nullptr, &list, 0, nullptr))) {
            lists.push_back(list);
        }
    }
    ComPtr<IShellFolder> desktop;
    SHGetDesktopFolder(&desktop);
    // A folder of the caller's own, as the component's results are.
    ComPtr<IShellFolder> own(new ForwardingFolder(desktop));
    own->Release();
    long kept = 0;
    {
        MallocSpy spy;
        const USHORT empty = 0;
        DEFCONTEXTMENU request = {};
        request.pidlFolder = reinterpret_cast<PCIDLIST_ABSOLUTE>(&empty);
        request.psf = own.Get();
        request.cidl = static_cast<UINT>(lists.size());
        request.apidl = const_cast<PCUITEMID_CHILD_ARRAY>(
            reinterpret_cast<const ITEMIDLIST* const*>(lists.data()));
        ComPtr<IContextMenu> menu;
        if (SUCCEEDED(SHCreateDefaultContextMenu(&request, IID_PPV_ARGS(&menu)))) {
            // Shown: the menu's first WM_INITMENUPOPUP handed to it, as a host's window does.
            HMENU popup = CreatePopupMenu();
            menu->QueryContextMenu(popup, 0, 1, 0x7FFF, CMF_NORMAL);
            ComPtr<IContextMenu3> third;
            ComPtr<IContextMenu2> second;
            LRESULT answer = 0;
            if (SUCCEEDED(menu.As(&third))) {
                third->HandleMenuMsg2(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0,
                                      &answer);
            } else if (SUCCEEDED(menu.As(&second))) {
                second->HandleMenuMsg(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
            }
            DestroyMenu(popup);
        }
        menu.Reset();
        kept = spy.Outstanding();
    }
    for (ITEMIDLIST* list : lists) CoTaskMemFree(list);
    return kept;
}

bool BstrCacheDisabled() { return GetEnvironmentVariableW(L"OANOCACHE", nullptr, 0) != 0; }

}  // namespace kelvo::testing
