// SPDX-License-Identifier: MIT
// What both sides of the Wine benchmark share: the host's owner window, a clock, the paths of a
// run, a watchdog that closes a menu nobody dismissed, and the statistics of paired samples.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::bench {

// Where every menu of the benchmark opens, in the owner window's client pixels.
constexpr POINT kMenuPoint{100, 100};

// The longest item text and verb either side of the benchmark reads, with the terminator.
constexpr int kMenuTextChars = 260;
constexpr int kVerbChars = 80;

// What reading a menu's top-level items found, in a form both sides compute alike: the items, the
// characters of their texts, the enabled ones and a hash of the verbs in order. Cheap to keep,
// so that it weighs the same on both sides and proves that both read the same menu.
struct MenuSummary {
    int items = 0;
    size_t textChars = 0;
    int enabled = 0;
    uint32_t verbHash = 2166136261u;

    void Add(std::wstring_view text, std::wstring_view verb, bool isEnabled) {
        ++items;
        textChars += text.size();
        enabled += isEnabled ? 1 : 0;
        for (const wchar_t c : verb) verbHash = (verbHash ^ static_cast<uint32_t>(c)) * 16777619u;
        verbHash = (verbHash ^ 0xFFFFu) * 16777619u;  // the end of one verb
    }
    bool operator==(const MenuSummary& other) const {
        return items == other.items && textChars == other.textChars && enabled == other.enabled &&
               verbHash == other.verbHash;
    }
};

// Seconds on the performance counter.
double Now();

// The median of the samples (the mean of the middle two for an even count); 0 for none.
double Median(std::vector<double> samples);

// What a series of paired ratios says: its median, its quartiles, and the range that holds the
// true median with about 95 % confidence (order statistics, no assumption about the shape of the
// distribution). All 0 for no samples.
struct RatioSummary {
    double median = 0;
    double lowerQuartile = 0;
    double upperQuartile = 0;
    double medianLow = 0;
    double medianHigh = 0;
};
RatioSummary Summarize(std::vector<double> ratios);

// The host's top-level window, an ANSI window as the hosts of this component are. It records
// when the menu system announces the popup (WM_INITMENUPOPUP), the moment the menu is shown.
class OwnerWindow {
  public:
    OwnerWindow();
    ~OwnerWindow();
    OwnerWindow(const OwnerWindow&) = delete;
    OwnerWindow& operator=(const OwnerWindow&) = delete;

    HWND Handle() const { return window_; }
    // Whether the window was made; a message when not (no display).
    bool Usable() const;

    // Queues the Escape that closes the next menu as soon as its loop starts.
    void PostEscape() const;

    // For a menu on a window that is not this one (a window of the component's own, or of the
    // surrogate's process): that window takes the foreground before its menu is built, which
    // deactivates this one, and the Escape is then queued for the window that took it, where
    // the menu's loop finds it at once, as it finds the one PostEscape queues. Once per call.
    void EscapeWhenDeactivated() {
        escapeArmed_ = true;
        escapedAt_ = 0;
    }
    // When that Escape was queued (Now()), or 0 when no other window took the foreground.
    double EscapedAt() const { return escapedAt_; }

    // Makes this window the foreground window again when it is not, and handles what that sends.
    void TakeForeground() const;

    // Handles what is left in the thread's queue, between measurements.
    static void Drain();

    // When the last menu was announced (Now()), or 0 since ClearMenuShown.
    double MenuShownAt() const { return menuShownAt_; }
    void ClearMenuShown() { menuShownAt_ = 0; }

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    static double menuShownAt_;
    static bool escapeArmed_;
    static double escapedAt_;
};

// A measured request: its time and whether it reached a shown menu and returned as it should.
struct Sample {
    double seconds = 0;
    bool ok = false;
};

// Times one request that `show` makes (an HRESULT: S_OK when it did what it should), its menu
// closed by an Escape queued before it; what it leaves in the queue is handled afterwards,
// outside the time.
template <typename Show>
Sample TimeRequest(OwnerWindow& owner, const Show& show) {
    owner.ClearMenuShown();
    owner.PostEscape();
    const double start = Now();
    const HRESULT result = show();
    const double end = Now();
    OwnerWindow::Drain();
    return {end - start, result == S_OK && owner.MenuShownAt() != 0};
}

// Times one request whose menu stands on another window than `owner` (OwnerWindow::
// EscapeWhenDeactivated closes it); afterwards, outside the time, the foreground is given back to
// `owner` when the request did not do so itself, so that the next request finds it as this one did.
template <typename Show>
Sample TimeRequestOnOtherWindow(OwnerWindow& owner, const Show& show) {
    owner.EscapeWhenDeactivated();
    const double start = Now();
    const HRESULT result = show();
    const double end = Now();
    OwnerWindow::Drain();
    owner.TakeForeground();
    return {end - start, result == S_OK && owner.EscapedAt() != 0};
}

// Times one request that shows no menu (`run` gives S_OK when it did what it should); what it
// leaves in the queue is handled afterwards, outside the time.
template <typename Run>
Sample TimeUnshownRequest(const Run& run) {
    const double start = Now();
    const HRESULT result = run();
    const double end = Now();
    OwnerWindow::Drain();
    return {end - start, result == S_OK};
}

// The step a breakdown table compares `step` with: the one named by its `above`; null for none.
template <typename Step>
const Step* StepAbove(const std::vector<Step>& steps, const Step& step) {
    for (const Step& other : steps) {
        if (step.above && other.what == step.above) return &other;
    }
    return nullptr;
}

// Times every step `rounds` times, the steps taken in turn within each round and the order turning
// from round to round, and sets each step's `seconds` to its median; the samples that failed are
// left out, and their number returned.
template <typename Step>
int TimeStepsInTurn(std::vector<Step>& steps, int rounds) {
    int leftOut = 0;
    std::vector<std::vector<double>> times(steps.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < steps.size(); ++i) {
            const size_t at = (i + static_cast<size_t>(round)) % steps.size();
            const Sample sample = steps[at].run();
            if (sample.ok) {
                times[at].push_back(sample.seconds);
            } else {
                ++leftOut;
                wprintf(L"step %zu round %d failed or was not closed at once\n", at, round);
            }
        }
    }
    for (size_t i = 0; i < steps.size(); ++i) steps[i].seconds = Median(times[i]);
    return leftOut;
}

// printf's formatting into a string, for the tables' cells (at most 255 characters).
std::string Format(const char* format, ...);

// The rows of a breakdown table, "| step | median (ms) | difference |": each step's median and,
// where it names a step above it, the difference from that one, followed by what `describe`
// says of that step.
template <typename Step, typename Describe>
void WriteStepRows(FILE* out, const std::vector<Step>& steps, const Describe& describe) {
    for (const Step& step : steps) {
        const Step* above = StepAbove(steps, step);
        const std::string difference =
            above ? Format("%+.3f", (step.seconds - above->seconds) * 1e3) + describe(*above)
                  : std::string();
        fprintf(out, "| %s | %.3f | %s |\n", step.what, step.seconds * 1e3, difference.c_str());
    }
}

// A table file, written as UTF-8 bytes whatever the process's code page; null (and a message)
// when it cannot be written.
FILE* OpenOutput(const wchar_t* path);

// "1:401,1000:31": rows of `fields` whole numbers each, split by colons, the rows by commas; empty
// when malformed.
std::vector<std::vector<long>> ParseNumberRows(const wchar_t* text, int fields);

// The first `count` of the files file00001.txt, file00002.txt, ... in `folder`, as full paths.
std::vector<std::wstring> FilePaths(const std::wstring& folder, int count);

// Closes, from its own thread, any menu that stays open for a second: the posted Escape should
// always close it at once, so each rescue is counted and reported as a fault of the run.
class MenuWatchdog {
  public:
    MenuWatchdog();
    ~MenuWatchdog();
    MenuWatchdog(const MenuWatchdog&) = delete;
    MenuWatchdog& operator=(const MenuWatchdog&) = delete;

    int Rescues() const { return rescues_.load(); }

  private:
    static DWORD WINAPI Run(void* self);

    HANDLE stop_ = nullptr;
    HANDLE thread_ = nullptr;
    std::atomic<int> rescues_{0};
};

}  // namespace kelvo::bench
