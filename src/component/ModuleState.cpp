// SPDX-License-Identifier: MIT
// Where each thread's ModuleState lives: a TLS slot points at the thread's state, and every live
// state is also linked into one list so that the DLL's unload can release the states of threads
// that never detached. C++ thread_local is avoided on purpose: MinGW implements it with emutls,
// whose destructors misbehave inside a DLL.
#include "ModuleState.h"

#include <new>

namespace kelvo {
namespace {

struct StateNode {
    ModuleState state;
    StateNode* previous = nullptr;
    StateNode* next = nullptr;
};

INIT_ONCE lockInit = INIT_ONCE_STATIC_INIT;
CRITICAL_SECTION lock;            // guards slot and liveStates
DWORD slot = TLS_OUT_OF_INDEXES;  // written under the lock, read without it on the fast path
StateNode* liveStates = nullptr;

BOOL CALLBACK InitialiseLock(INIT_ONCE*, void*, void**) {
    InitializeCriticalSection(&lock);
    return TRUE;
}

class LockHold {
  public:
    LockHold() {
        InitOnceExecuteOnce(&lockInit, InitialiseLock, nullptr, nullptr);
        EnterCriticalSection(&lock);
    }
    ~LockHold() { LeaveCriticalSection(&lock); }
    LockHold(const LockHold&) = delete;
    LockHold& operator=(const LockHold&) = delete;
};

DWORD CurrentSlot() {
    return InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(&slot), 0, 0);
}

void Unlink(StateNode* node) {
    if (node->previous) node->previous->next = node->next;
    if (node->next) node->next->previous = node->previous;
    if (liveStates == node) liveStates = node->next;
    node->previous = node->next = nullptr;
}

// Releases what the state holds and returns its memory; called with the lock not held, since
// releasing a COM reference may run arbitrary code.
void Destroy(StateNode* node) {
    node->~StateNode();
    HeapFree(GetProcessHeap(), 0, node);
}

StateNode* MakeState() {
    LockHold hold;
    if (slot == TLS_OUT_OF_INDEXES) {
        const DWORD made = TlsAlloc();
        if (made == TLS_OUT_OF_INDEXES) return nullptr;
        InterlockedExchange(reinterpret_cast<volatile LONG*>(&slot), static_cast<LONG>(made));
    }
    void* memory = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(StateNode));
    if (!memory) return nullptr;
    StateNode* node = new (memory) StateNode();
    if (!TlsSetValue(slot, node)) {
        Destroy(node);  // holds nothing yet, so the lock does not matter
        return nullptr;
    }
    node->next = liveStates;
    if (liveStates) liveStates->previous = node;
    liveStates = node;
    return node;
}

}  // namespace

ModuleState* CurrentModuleState() {
    // TlsGetValue clears the thread's last error; callers may be between a failing call and its
    // GetLastError, so the error is kept.
    const DWORD lastError = GetLastError();
    StateNode* node = nullptr;
    const DWORD current = CurrentSlot();
    if (current != TLS_OUT_OF_INDEXES) node = static_cast<StateNode*>(TlsGetValue(current));
    if (!node) node = MakeState();
    SetLastError(lastError);
    return node ? &node->state : nullptr;
}

void DiscardThreadModuleState() {
    const DWORD current = CurrentSlot();
    if (current == TLS_OUT_OF_INDEXES) return;
    const DWORD lastError = GetLastError();
    StateNode* node = static_cast<StateNode*>(TlsGetValue(current));
    if (node) {
        {
            LockHold hold;
            Unlink(node);
            TlsSetValue(current, nullptr);
        }
        Destroy(node);
    }
    SetLastError(lastError);
}

void DiscardAllModuleStates() {
    StateNode* all = nullptr;
    {
        LockHold hold;
        all = liveStates;
        liveStates = nullptr;
        if (slot != TLS_OUT_OF_INDEXES) {
            // Freeing the slot clears it on every thread, so no thread is left pointing at a
            // discarded state; the next use allocates a new slot.
            TlsFree(slot);
            InterlockedExchange(reinterpret_cast<volatile LONG*>(&slot),
                                static_cast<LONG>(TLS_OUT_OF_INDEXES));
        }
    }
    while (all) {
        StateNode* next = all->next;
        Destroy(all);
        all = next;
    }
}

}  // namespace kelvo
