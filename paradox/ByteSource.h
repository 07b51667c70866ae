#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

// Random access to the bytes of an old table's files. The reader asks only for ranges it has
// checked against size(), so a file of any length is never read whole.
namespace kordemon::paradox {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Fills out from offset; the caller has checked that the range lies inside size().
    virtual void read(std::uint64_t offset, std::span<char> out) const = 0;
};

// A file opened for reading only: nothing here can change it.
class FileSource : public ByteSource {
public:
    explicit FileSource(const std::filesystem::path& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::uint64_t size() const override { return m_size; }
    void read(std::uint64_t offset, std::span<char> out) const override;

private:
    std::string m_path;
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes)
        : m_bytes(bytes) {}
    std::uint64_t size() const override { return m_bytes.size(); }
    void read(std::uint64_t offset, std::span<char> out) const override;

private:
    std::string_view m_bytes;
};

} // namespace kordemon::paradox
