#include "store/Table.h"

#include "store/Error.h"
#include "store/NamedFile.h"
#include "store/Texts.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A blob field's bytes to and from files the user names and memory streams; never to or from the
// task table's own files.
namespace kordemon {

void TField::LoadFromFile(const std::string& fileName) {
    m_table.checkEditing();
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw Error(fillIn(texts::cannotOpenFile, {fileName, systemText(errno)}));
    std::string bytes;
    struct stat info {};
    std::string problem;
    if (::fstat(fd, &info) != 0)
        problem = systemText(errno);
    else if (!S_ISREG(info.st_mode))
        problem = texts::notRegularFile;
    else if (m_table.ownsFile(info) || m_table.ownsFile(fileName))
        problem = texts::isTaskTable;
    else if (info.st_size > m_table.m_database->longestValue())
        problem = systemText(EFBIG); // the engine could never store it
    else {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                problem = systemText(errno);
                break;
            }
            if (got == 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        bytes.resize(done);
    }
    ::close(fd);
    if (!problem.empty())
        throw Error(fillIn(texts::cannotOpenFile, {fileName, problem}));
    m_table.writeValue(m_index, {bytes.empty(), 0, std::move(bytes)});
}

// Written as careful editors do (see writeNamedFile): a failed write never leaves a damaged
// file where the old one could be kept, and links, owner and read-only marks are respected.
void TField::SaveToFile(const std::string& fileName, const SetAside& setAside) const {
    const auto cannotCreate = [&](const std::string& reason) {
        return Error(fillIn(texts::cannotCreateFile, {fileName, reason}));
    };
    // By name first, so that nothing is created through a link to a file the engine has yet to
    // make; then by the identity of what was opened.
    if (m_table.ownsFile(fileName))
        throw cannotCreate(texts::isTaskTable);
    const auto notTheTaskTable = [&](const struct stat& target) -> std::optional<std::string> {
        if (m_table.ownsFile(target))
            return texts::isTaskTable;
        return std::nullopt;
    };
    writeNamedFile(
        fileName, AsString(), notTheTaskTable,
        {cannotCreate, [](const std::string&) { return Error(texts::streamWriteError); }},
        setAside);
}

void TField::LoadFromStream(TMemoryStream& stream) {
    m_table.checkEditing();
    std::string bytes = stream.bytes();
    m_table.writeValue(m_index, {bytes.empty(), 0, std::move(bytes)});
}

void TField::SaveToStream(TMemoryStream& stream) const {
    stream.Write(AsString());
}

} // namespace kordemon
