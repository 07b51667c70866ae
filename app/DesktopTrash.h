#pragma once

#include "commands/PictureCommands.h"

namespace kordemon {

// The freedesktop.org trash through Qt: the trash of the file's own device, else the home trash
// in $XDG_DATA_HOME, as file managers show them. A file the trash cannot take by a rename (on
// another device than every trash it may use) is left where it is.
class QtDesktopTrash : public DesktopTrash {
public:
    std::optional<std::string> moveToTrash(const std::string& path) override;
    void putBack(const std::string& trashed, const std::string& path) override;
};

} // namespace kordemon
