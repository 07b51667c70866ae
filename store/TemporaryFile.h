#pragma once

#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

// What the two ways of writing a file share (see NamedFile.h); not for use outside store/.
namespace kordemon::temporary {

class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void reset(int fd) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // False, with errno, when closing reports a write that failed late.
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

// A hidden file of ours in an open folder: an unpredictable name with our prefix, created with
// O_EXCL, locked (flock) while this object lives, and removed with its journals when it goes,
// unless its name was given to the file for good.
class File {
public:
    // valid() is false, with errno, when the folder takes no new file.
    File(int folder, const std::string& folderPath, mode_t mode);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool valid() const { return m_writing.valid(); }
    int descriptor() const { return m_writing.get(); }
    const std::string& name() const { return m_name; }
    const std::string& path() const { return m_path; }
    // Closes the descriptor for writing; false, with errno, when closing reports a failed write.
    bool closeForWriting() { return m_writing.close(); }
    // The name now leads to the published file: it must not be removed.
    void renamedAway() { m_renamedAway = true; }

private:
    int m_folder;
    std::string m_name;
    std::string m_path;
    Descriptor m_writing;
    Descriptor m_lock;
    int m_slot = -1;
    bool m_renamedAway = false;
};

// Removes the temporaries of ours in the open folder that no running program holds (see
// removeStaleTemporaries); each way of writing a file calls it before it makes one.
void removeStale(int folder);

// The names in the open folder, "." and ".." among them (see namesInFolder).
std::vector<std::string> namesIn(int folder);

// The folder's descriptor, for a path whose folder is "" (the current one).
int openFolder(const std::string& folderPath);

} // namespace kordemon::temporary
