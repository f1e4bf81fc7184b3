// SPDX-License-Identifier: MIT
// What a request tells whoever watches it while its menu is up: the item the highlight moved to,
// and that the menu has closed. The request carries an observer or none; the menu code calls it
// and knows nothing of how the news travels on (the server's object fires COM events).
#pragma once

#include <cstdint>
#include <string_view>

namespace kelvo {

// One highlighted item, each text borrowed for the span of the call.
struct HighlightedItem {
    std::u16string_view verb;      // the handler's canonical verb; empty when it gives none
    std::u16string_view text;      // the item's text as shown, "&" included
    std::u16string_view helpText;  // the handler's help text; empty when it gives none
    int32_t hostItem = 0;          // the host item's 1-based position; 0 for every other item
};

class MenuObserver {
  public:
    // The highlight moved to another item of the menu (submenus included).
    virtual void ItemHighlighted(const HighlightedItem& item) = 0;
    // The menu has closed; what was chosen is already in the thread's state.
    virtual void MenuClosed(bool chosen) = 0;

  protected:
    ~MenuObserver() = default;
};

}  // namespace kelvo
