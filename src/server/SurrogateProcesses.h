// SPDX-License-Identifier: MIT
// Which process of the system's surrogate an activation started: COM does not say. The surrogate
// is found by a snapshot of the dllhost.exe processes before and after the activation, the one
// new since, preferring one whose parent is this process (Wine starts the surrogate from the
// activating process; Windows from its service, and may hand a running one, which then stays
// unknown). Activations of this process are made one at a time so that each finds its own.
#pragma once

#include <windows.h>

namespace kelvo::server {

// The dllhost.exe processes running at one moment.
struct SurrogateProcesses {
    static constexpr int Capacity = 256;
    DWORD ids[Capacity] = {};
    DWORD parents[Capacity] = {};
    int count = 0;

    void Take();
    bool Holds(DWORD id) const;
    void Add(DWORD id);
};

// The activations of this process, one at a time so that each finds its own surrogate in the
// snapshots taken around it. The thread that activates may activate again from within: its
// apartment handles messages sent to its windows while it waits for the surrogate to start, and
// such a message's handler may make a request. Another thread waits (briefly: a plain word and
// Sleep serve).
class Activation {
  public:
    Activation();
    ~Activation();
    Activation(const Activation&) = delete;
    Activation& operator=(const Activation&) = delete;

    // The surrogate that this activation found is none of the outer ones'.
    void Claim(DWORD processId);

    // The processes before the activation, taken as it begins.
    SurrogateProcesses before;

  private:
    Activation* outer_ = nullptr;
    bool owner_ = false;
};

// The surrogate started between the two snapshots; 0 when none can be told. `startedHere` says
// whether this process started it (as Wine does), so that it serves the activating object alone.
DWORD NewSurrogate(const SurrogateProcesses& before, const SurrogateProcesses& after,
                   bool* startedHere);

// Whether a visible top-level window of the process is up: its menu ("#32768"), or a dialog of
// a command.
bool ShowsAWindow(DWORD processId);

}  // namespace kelvo::server
