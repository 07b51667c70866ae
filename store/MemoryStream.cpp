/*
 * Writes overwrite from the shared position and grow the stream only past its end.
 */
#include "store/MemoryStream.h"

namespace kordemon {

void TMemoryStream::Write(std::string_view data) {
    // Position 3 plus 4 bytes grows 5 to 7.
    if (m_position + data.size() > m_bytes.size())
        m_bytes.resize(m_position + data.size());
    m_bytes.replace(m_position, data.size(), data);
    m_position += data.size();
}

std::string TMemoryStream::readToEnd() {
    std::string rest = m_bytes.substr(m_position);
    m_position = m_bytes.size();
    return rest;
}

} // namespace kordemon
