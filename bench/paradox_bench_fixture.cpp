// Writes an old task table for the import benchmark with Debian's pxlib, record by record, so
// that a collection of any size is written without holding it in memory.
// usage: paradox_bench_fixture TABLE.db TASKS PICTURE_BYTES
#include "tests/paradox/Pxlib.h"

#include <iostream>

int main(int argc, char** argv) {
    using namespace kordemon::testing;
    if (argc != 4) {
        std::cerr << "usage: " << argv[0] << " TABLE.db TASKS PICTURE_BYTES\n";
        return 2;
    }
    const int tasks = std::stoi(argv[2]);
    const std::size_t pictureSize = std::stoul(argv[3]);
    // "Задача", CR LF, in Windows-1251: a wording of a few lines.
    std::string memo;
    for (int line = 0; line < 20; ++line)
        memo += "\xC7\xE0\xE4\xE0\xF7\xE0 " + std::to_string(line) + "\r\n";
    std::string picture(pictureSize, '\0');
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<char>(i * 31 + 7);
    PxlibTableWriter writer(argv[1]);
    for (int id = 1; id <= tasks; ++id) {
        picture[0] = static_cast<char>(id); // no two pictures alike
        writer.put({id, memo, id % 6, id % 8 + 1, picture});
    }
    return 0;
}
