// SPDX-License-Identifier: MIT
// The status bar while the menu is up: a sink for the component's MenuSelect event, advised on
// the request's object for the span of the request, that says what the highlighted item does.
#pragma once

#include <ocidl.h>
#include <windows.h>

#include <functional>
#include <string>

namespace kelvo::demo {

// What the status bar says for a highlighted item: its help text, or its verb when it has none
// (Wine's shell gives no help texts); empty for an item with neither.
std::wstring HighlightStatus(const std::wstring& verb, const std::wstring& helpText);

class MenuStatus {
  public:
    using Show = std::function<void(const std::wstring& status)>;

    // Advises a sink on `object`'s events that hands `show` the status of each highlighted item.
    // Without `show`, or on an object without events, it does nothing and the request goes on.
    MenuStatus(IUnknown* object, Show show);
    // Unadvises.
    ~MenuStatus();
    MenuStatus(const MenuStatus&) = delete;
    MenuStatus& operator=(const MenuStatus&) = delete;

  private:
    IConnectionPoint* point_ = nullptr;
    DWORD cookie_ = 0;
};

}  // namespace kelvo::demo
