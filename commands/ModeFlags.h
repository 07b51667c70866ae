#pragma once

namespace kordemon {

// The seven controls whose enabled flags make up the toolbar mode, in the order they are set: the
// toolbar's five editing buttons, the record navigator, and the panel that holds the task's views.
enum class ModeControl { Add, Save, Change, Cancel, Delete, Navigator, TaskViews };

// The window side of the toolbar mode: nothing but enabled flags.
class ModeFlags {
public:
    virtual ~ModeFlags() = default;
    virtual void setControlEnabled(ModeControl control, bool enabled) = 0;
};

} // namespace kordemon
