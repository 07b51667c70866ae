#pragma once

#include <filesystem>
#include <string>

namespace kordemon::kvexdb {

// A file the teacher named, written beside its place under a temporary name and renamed over it
// only when complete: a failure at any point leaves no file, and an older file stays as it was.
class OutputFile {
public:
    // Throws Failure (the "cannot create" message with the system's reason).
    explicit OutputFile(const std::filesystem::path& target);
    ~OutputFile(); // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The descriptor of the temporary file, for the writer to fill.
    int descriptor() const { return m_fd; }

    // Syncs the data, renames it over the target and syncs the folder. Throws Failure.
    void commit();

private:
    [[noreturn]] void fail(std::string_view pattern, int error) const;

    std::filesystem::path m_target;
    std::string m_temporary;
    int m_fd = -1;
};

} // namespace kordemon::kvexdb
