#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kordemon {

// An in-memory byte stream with one read/write position.
class TMemoryStream {
public:
    const std::string& bytes() const { return m_bytes; }
    std::size_t Size() const { return m_bytes.size(); }
    std::size_t Position() const { return m_position; }
    void setPosition(std::size_t position) { m_position = position < Size() ? position : Size(); }

    // Writes at the position, growing the stream as needed; the position ends after the bytes.
    void Write(std::string_view data);
    // The bytes from the position to the end; the position moves to the end.
    std::string readToEnd();

private:
    std::string m_bytes;
    std::size_t m_position = 0;
};

} // namespace kordemon
