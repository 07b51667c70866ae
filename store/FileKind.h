#pragma once

#include "store/Texts.h"

#include <optional>
#include <string>
#include <sys/stat.h>

// What a name the teacher gave leads to when it is no regular file. The tools read a collection
// or an old table only from a regular file: opening a FIFO waits for a writer that never comes,
// and a device or a folder holds no table.
namespace kordemon {

inline const char* nonFileKind(mode_t mode) {
    if (S_ISDIR(mode))
        return texts::isFolder;
    if (S_ISFIFO(mode))
        return texts::isFifo;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return texts::isDevice;
    if (S_ISSOCK(mode))
        return texts::isSocket;
    return texts::isOtherThanFile;
}

// "NAME — это папка" and the like; nothing for a regular file.
inline std::optional<std::string> notRegularFileProblem(const std::string& name, mode_t mode) {
    if (S_ISREG(mode))
        return std::nullopt;
    return name + " — " + nonFileKind(mode);
}

} // namespace kordemon
