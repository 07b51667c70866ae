// Makes the worksheet benchmark's collection: 10^4 tasks, of which the 1,000 algebra grade 8
// level 3 tasks each hold a 1 MB picture (a 24-bit BMP of a different line drawing each, in a
// colour of its own or, with --black, in black as most school drawings are); the others are text
// only. usage: sheet_bench_data FILE [--black] (an existing FILE is left as it is)

#include "pictures/Bmp.h"
#include "store/Database.h"
#include "store/Error.h"
#include "store/Schema.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace kordemon;

namespace {

constexpr int taskCount = 10'000;
constexpr int picturedEvery = 10; // every tenth task: 1,000 in all
constexpr int pictureSide = 591;  // 591 x 591 x 3 bytes with row padding: 1 MB
constexpr int picturedCode = 7;   // algebra, grade 8
constexpr int picturedLevel = 3;

// A white square with a circle and the chords of a star, turned by the task's number.
std::string drawing(int task, bool black) {
    Image image{pictureSide, pictureSide,
                Pixels(std::size_t(pictureSide) * pictureSide, 0xFFFFFFFF)};
    const double centre = pictureSide / 2.0;
    const double radius = centre - 20;
    auto plot = [&](double x, double y) {
        const int px = int(x);
        const int py = int(y);
        if (px >= 0 && py >= 0 && px < pictureSide && py < pictureSide)
            image.pixels[std::size_t(py) * pictureSide + px] =
                0xFF000000 | (black ? 0 : task * 2654435761u & 0x7F7F7F);
    };
    for (int step = 0; step < 4000; ++step) {
        const double angle = step * 2 * M_PI / 4000;
        plot(centre + radius * std::cos(angle), centre + radius * std::sin(angle));
    }
    const int points = 5 + task % 4;
    for (int k = 0; k < points; ++k) {
        const double a = (task % 90) * M_PI / 180 + k * 2 * M_PI / points;
        const double b = a + 2 * (2 * M_PI / points);
        for (int step = 0; step <= 1000; ++step) {
            const double t = step / 1000.0;
            plot(centre + radius * ((1 - t) * std::cos(a) + t * std::cos(b)),
                 centre + radius * ((1 - t) * std::sin(a) + t * std::sin(b)));
        }
    }
    return encodeBmp(image, 24);
}

void fill(const std::filesystem::path& file, bool black) {
    Database db(file.string(), Database::Access::ReadWrite);
    WriteTransaction transaction(db);
    db.exec(taskTableSchema);
    const PreparedStatement insert =
        db.prepare("INSERT INTO Kvex (Kvex, Level, Pr, Dec) VALUES (?, ?, ?, ?)");
    for (int task = 1; task <= taskCount; ++task) {
        const bool pictured = task % picturedEvery == 0;
        const std::string text = "Задача " + std::to_string(task) +
                                 ". Найдите угол между хордами правильной звезды, вписанной в "
                                 "окружность, и докажите, что он не зависит от её радиуса.\r\n"
                                 "Ответ дайте в градусах.";
        const std::string picture = pictured ? drawing(task, black) : std::string();
        sqlite3_bind_text(insert.get(), 1, text.data(), int(text.size()), SQLITE_STATIC);
        sqlite3_bind_int(insert.get(), 2, pictured ? picturedLevel : 1 + task % 2);
        sqlite3_bind_int(insert.get(), 3, pictured ? picturedCode : 1 + task % 6);
        if (pictured)
            sqlite3_bind_blob(insert.get(), 4, picture.data(), int(picture.size()), SQLITE_STATIC);
        else
            sqlite3_bind_null(insert.get(), 4);
        if (const int rc = sqlite3_step(insert.get()); rc != SQLITE_DONE)
            db.fail(rc);
        sqlite3_reset(insert.get());
    }
    transaction.commit({}); // a new file: no search index knows it yet
}

} // namespace

int main(int argc, char** argv) {
    const bool black = argc == 3 && std::string(argv[2]) == "--black";
    if (argc != 2 && !black) {
        std::fprintf(stderr, "usage: sheet_bench_data FILE [--black]\n");
        return 2;
    }
    const std::filesystem::path path = argv[1];
    if (std::filesystem::exists(path))
        return 0;
    const std::filesystem::path partial = path.string() + ".partial";
    std::filesystem::remove(partial);
    std::ofstream(partial, std::ios::binary);
    try {
        fill(partial, black);
    } catch (const Error& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::filesystem::rename(partial, path);
    return 0;
}
