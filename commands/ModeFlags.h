#pragma once

namespace kordemon {

// The seven controls whose enabled flags make up the toolbar mode, in the order they are set.
enum class ModeControl {
    ToolButton3,
    ToolButton4,
    ToolButton5,
    ToolButton6,
    ToolButton7,
    DBNavigator1,
    Panel1
};

// The window side of the toolbar mode: nothing but enabled flags.
class ModeFlags {
public:
    virtual ~ModeFlags() = default;
    virtual void setControlEnabled(ModeControl control, bool enabled) = 0;
};

} // namespace kordemon
