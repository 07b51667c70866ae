#pragma once

#include "tests/paradox/ParadoxBuilder.h"

#include <string>
#include <vector>

// A collection that reaches every place a blob can be: memos around the leader, shared-block and
// single-block limits in Windows-1251 with CR LF, pictures with and without the graphic header,
// nulls and negative codes.
namespace kordemon::testing {

inline std::string cp1251Memo(std::size_t length) {
    // "Задача" in Windows-1251, then CR LF; repeated and cut to the length.
    const std::string unit = "\xC7\xE0\xE4\xE0\xF7\xE0 1\r\n";
    std::string memo;
    while (memo.size() < length)
        memo += unit;
    memo.resize(length);
    return memo;
}

inline std::string pictureBytes(std::size_t length, bool graphicHeader) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(i * 7 + 3);
    if (length >= 2)
        bytes[0] = 'B', bytes[1] = 'M';
    if (!graphicHeader || length < 8)
        return bytes;
    const std::uint32_t size = static_cast<std::uint32_t>(length - 8);
    const char header[8] = {
        1, 0, 0, 1, char(size), char(size >> 8), char(size >> 16), char(size >> 24)};
    return std::string(header, 8) + bytes.substr(8);
}

inline std::vector<OldRecord> sampleOldTasks() {
    std::vector<OldRecord> tasks;
    std::int32_t id = 1;
    for (std::size_t length : {1, 2, 11, 240, 255, 256, 257, 2047, 2048, 2049, 5000, 70000})
        tasks.push_back({id++, cp1251Memo(length), 1, 2, std::nullopt});
    const std::size_t pictureLengths[] = {1, 8, 9, 100, 2037, 2038, 4087, 4088, 50000, 180000};
    for (std::size_t i = 0; i < std::size(pictureLengths); ++i)
        tasks.push_back({id++, cp1251Memo(30), 3, 8, pictureBytes(pictureLengths[i], i % 2 == 1)});
    tasks.push_back({id++, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    tasks.push_back({id++, cp1251Memo(3), -5, -32767, std::nullopt});
    tasks.push_back({id++, cp1251Memo(3), 0, 32767, pictureBytes(300, true)});
    tasks.push_back({2147483647, cp1251Memo(17), 5, 1, std::nullopt});
    return tasks;
}

} // namespace kordemon::testing
