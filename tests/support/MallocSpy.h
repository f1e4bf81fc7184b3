// SPDX-License-Identifier: MIT
// Counts the COM task allocator's outstanding blocks, so that a test can show that everything
// the component allocated (item ID lists above all) was freed again.
//
//   WarmUpShell();                        // once, before the first count: see below
//   MallocSpy spy;                        // counting starts here
//   ... code under test ...
//   EXPECT_EQ(spy.Outstanding(), 0);      // blocks allocated since `spy` began, not yet freed
//
// One IMallocSpy is registered with CoRegisterMallocSpy on the first MallocSpy and stays
// registered for the rest of the process (revoking it while spied blocks live is deferred by COM,
// and a deferred spy would make the next registration fail). Each MallocSpy object counts only
// the blocks allocated during its own lifetime, on every thread; blocks from before it do not
// count, even when they are freed while it lives. Objects may nest.
//
// Things that hold task-allocator blocks without leaking them:
// - The shell's first use makes one-time allocations (caches, the desktop folder's state):
//   call WarmUpShell(), or run the code under test once, before counting.
// - oleaut32 caches freed BSTRs unless OANOCACHE=1 is in the environment when the process starts
//   (scripts/wine-run sets it); BstrCacheDisabled() says whether it is.
// - The data object that the shell's "&Copy" puts on the OLE clipboard owns blocks until the
//   clipboard is emptied: call OleSetClipboard(nullptr) before reading the count.
// - The shell's default menu (SHCreateDefaultContextMenu), on which the menu of a selection
//   across folders is built, may keep blocks of the items for good: Wine 8's keeps a reference to
//   its inner menu, and so that menu's copy of the items, once it has handled WM_INITMENUPOPUP.
//   BlocksTheDefaultMenuKeeps says how many, for a comparison.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace kelvo::testing {

class MallocSpy {
  public:
    MallocSpy();
    ~MallocSpy();
    MallocSpy(const MallocSpy&) = delete;
    MallocSpy& operator=(const MallocSpy&) = delete;

    // False when the spy could not be registered (then Outstanding() stays 0); the constructor
    // already reported it as a test failure.
    bool Active() const { return active_; }

    // Blocks allocated (Alloc, or Realloc of null) since this object began and not freed since.
    long Outstanding() const;

    // Blocks allocated since this object began, freed or not: shows that counting works at all.
    long Allocated() const;

  private:
    bool active_ = false;
    unsigned long startSequence_ = 0;  // allocation number at which this object began
};

// Makes the shell's one-time allocations: takes the desktop folder, parses and binds a folder
// path, reads a display name and frees everything. COM must be initialised on the thread.
void WarmUpShell();

// The task-allocator blocks that a default menu of the shell over these file-system paths, built,
// queried, shown and released, leaves behind (none where the shell frees what it takes). Call it
// before the MallocSpy of the code under test begins, which would count them too.
long BlocksTheDefaultMenuKeeps(const std::vector<std::wstring>& paths);

// True when oleaut32 frees BSTRs at once, so that MallocSpy sees them.
bool BstrCacheDisabled();

}  // namespace kelvo::testing
