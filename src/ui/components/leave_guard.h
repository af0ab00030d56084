#pragma once

namespace kavu {

// A screen that holds input the user has not saved. Before the shell replaces
// such a screen through the navigation pane it asks "Discard changes?"; a
// screen that leaves by itself (after saving, say) is not asked.
class LeaveGuard {
public:
    virtual ~LeaveGuard() = default;
    virtual bool hasUnsavedChanges() const = 0;
};

}  // namespace kavu
