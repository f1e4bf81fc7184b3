// SPDX-License-Identifier: MIT
// The clipboard around a shell command that the component carries out in the system's COM
// surrogate for an isolated host. The surrogate's apartment thread is initialised for COM, not
// for OLE, and the shell's Copy and Cut need the OLE clipboard: without it nothing reaches the
// clipboard at all (what other processes then find gives DV_E_FORMATETC). And what a process
// puts there through OleSetClipboard goes with it under Wine. So around each command the thread
// has OLE, and after a Copy or Cut the data object's formats are rendered onto the clipboard as
// plain data, as OleFlushClipboard promises on Windows. The menu code makes one around every
// shell command it carries out; in any other process it does nothing, so in-process hosts keep
// the shell's own data object.
#pragma once

#include <string_view>

namespace kelvo {

class ShellCommandClipboard {
  public:
    // Before the shell's command of `verb`: in a surrogate, OLE for the thread.
    explicit ShellCommandClipboard(std::u16string_view verb);
    // After it: for "copy" and "cut" in a surrogate, the data object on the clipboard replaced
    // by plain CF_HDROP, shell ID list array and preferred drop effect data; OLE released.
    ~ShellCommandClipboard();
    ShellCommandClipboard(const ShellCommandClipboard&) = delete;
    ShellCommandClipboard& operator=(const ShellCommandClipboard&) = delete;

  private:
    bool oleInitialized_ = false;
    bool renders_ = false;
};

}  // namespace kelvo
