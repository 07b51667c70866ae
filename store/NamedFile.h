#pragma once

#include "Error.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace kordemon {

// Writes the content into an open file descriptor; false when a write failed (errno says why).
// It may also throw: the temporary file, and a target made for it, are removed before the
// exception goes on.
using ContentWriter = std::function<bool(int fd)>;

// The caller's own objection to the opened target (for example "it is our own database"),
// or nothing when it may be written. It may also throw its own error instead.
using TargetCheck = std::function<std::optional<std::string>(const struct stat& target)>;

// How the caller words its two failures, each with the system's reason: the file cannot be
// opened for writing, and a write after that failed.
struct NamedFileErrors {
    std::function<Error(const std::string& reason)> cannotCreate;
    std::function<Error(const std::string& reason)> writeFailed;
};

// Where the old content of a file that is replaced goes before the new content takes its name (the
// desktop's trash). moveAway moves the file at the full path elsewhere and says where it now lies,
// or gives nothing and leaves it untouched; putBack returns it under its name. Neither throws.
struct SetAside {
    std::function<std::optional<std::string>(const std::string& path)> moveAway;
    std::function<void(const std::string& movedTo, const std::string& path)> putBack;
};

// Writes a file the user named, as careful editors do. The name is opened for writing first,
// without truncating, so symlinks are followed and the user's right to write that very file is
// checked. A regular file with one link, owned by the user, in a folder the user may write (or a
// new file) is replaced through a temporary file beside it, so a failed write keeps the old
// content whole; anything else (a hard link, another user's file, a file in a folder the user
// cannot write) is written in place, so links, owner and group survive.
//
// A file replaced through a temporary is first set aside, once the new content is complete and
// synced: a failed write never reaches the old file, and a rename that fails after it puts the
// old file back. A file written in place is never set aside: moving it would break the very links
// and ownership that writing in place keeps.
void writeNamedFile(const std::string& path, const ContentWriter& writer, const TargetCheck& check,
                    const NamedFileErrors& errors, const SetAside& setAside = {});

void writeNamedFile(const std::string& path, std::string_view bytes, const TargetCheck& check,
                    const NamedFileErrors& errors, const SetAside& setAside = {});

// Writes all bytes, retrying short writes; false when a write failed.
bool writeAllBytes(int fd, std::string_view bytes);

// The system's text for an errno value, without trailing blanks and full stops.
std::string systemText(int error);

} // namespace kordemon
