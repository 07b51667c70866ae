/*
 * Supplies a fixed set of school tasks and draws the one picture that goes with them. The tasks
 * are a compile-time array handed out as a view. The picture is built on a Canvas, a grid of ink
 * flags: line and glyph turn shapes into pixels, both go through plot, which clips them, and toBmp
 * finally maps the flags to two colours and has them encoded. Coordinates start at the top left,
 * with y growing downwards.
 */
#include "tools/SampleTasks.h"

#include "pictures/Bmp.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace kordemon {

namespace {

// Subject-and-grade codes: 1-5 geometry grades 7-11, 6-8 algebra grades 7-9.
// The texts keep to characters that the Windows Cyrillic code page has (no superscripts, no
// root or pi signs), as teachers typed them in that code page.
constexpr std::array tasks{
    SampleTask{"В равнобедренном треугольнике ABC с основанием AC угол B равен 40°.\r\n"
               "Найдите углы при основании. Ответ дайте в градусах.",
               2, 1, true},
    SampleTask{"Один из смежных углов на 40° больше другого. Найдите эти углы.", 1, 1, false},
    SampleTask{"Диагонали ромба равны 12 см и 16 см. Найдите сторону ромба и его площадь.", 2, 2,
               false},
    SampleTask{"Основания трапеции равны 9 см и 15 см, а её высота равна 6 см.\r\n"
               "Найдите:\r\n"
               "а) площадь трапеции;\r\n"
               "б) длину её средней линии.",
               3, 2, false},
    SampleTask{"Стороны треугольника равны 13, 14 и 15.\r\n"
               "Найдите радиусы вписанной и описанной окружностей этого треугольника.",
               4, 3, false},
    SampleTask{"В правильной треугольной пирамиде SABC сторона основания равна 6, а боковое ребро "
               "равно 5. Найдите высоту пирамиды.",
               3, 4, false},
    SampleTask{"Дан куб ABCDA1B1C1D1. Найдите угол между прямыми AB1 и BC1.\r\n"
               "Ответ обоснуйте.",
               5, 4, false},
    SampleTask{"Радиус основания цилиндра равен 3 см, а высота — 5 см.\r\n"
               "Найдите объём цилиндра. Ответ выразите через число пи.",
               2, 5, false},
    SampleTask{"В шар радиуса R вписан конус наибольшего объёма. Найдите высоту этого конуса.", 5,
               5, false},
    SampleTask{"Упростите выражение: 3(2x - 5) - 4(x - 2).", 1, 6, false},
    SampleTask{"Решите систему уравнений: $\\begin{cases} 2x + y = 7, \\\\ x - y = 2. "
               "\\end{cases}$",
               2, 6, false},
    SampleTask{"Моторная лодка прошла 36 км по течению реки и вернулась обратно, затратив на весь "
               "путь 5 ч.\r\n"
               "Скорость течения реки 3 км/ч. Найдите собственную скорость лодки.",
               4, 7, false},
    SampleTask{"Найдите сумму первых десяти членов арифметической прогрессии $(a_n)$, если "
               "$a_1 = 4$, $d = 3$.",
               2, 8, false},
    SampleTask{"Найдите все значения параметра a, при которых уравнение\r\n"
               "x^2 - 2ax + a + 6 = 0\r\n"
               "имеет два различных положительных корня.",
               5, 8, false},
    // Enough algebra for grade 8 at levels 2 and 3 for two test variants of five tasks each.
    SampleTask{"Решите уравнение: x^2 - 5x + 6 = 0.", 2, 7, false},
    SampleTask{"Сократите дробь: $\\frac{a^2 - 9}{a + 3}$.", 2, 7, false},
    SampleTask{"Вычислите: $\\sqrt{144} - \\sqrt{0,81}$.", 2, 7, false},
    SampleTask{"Решите неравенство: 3(x - 2) > 5x + 4.", 2, 7, false},
    SampleTask{"Упростите выражение: $$\\frac{a}{a - b} - \\frac{b}{a + b}$$", 3, 7, false},
    SampleTask{"Периметр прямоугольника равен 30 см, а его площадь — 56 кв. см.\r\n"
               "Найдите стороны прямоугольника.",
               3, 7, false},
    SampleTask{"Один из корней уравнения x^2 + px - 12 = 0 равен 4.\r\n"
               "Найдите другой корень и коэффициент p.",
               3, 7, false},
    SampleTask{"Решите уравнение: $\\frac{x^2 - 4}{x + 2} = 3$.", 3, 7, false},
    SampleTask{"Постройте график функции $y = \\frac{6}{x}$.\r\n"
               "При каких значениях x значение функции больше 2?",
               3, 7, false},
    SampleTask{"Два пешехода вышли одновременно навстречу друг другу из двух сёл, расстояние между "
               "которыми 18 км, и встретились через 2 ч.\r\n"
               "Найдите скорость каждого пешехода, если скорость одного на 1 км/ч больше скорости "
               "другого.",
               3, 7, false},
    SampleTask{"Докажите, что при любом значении x значение выражения x^2 - 6x + 10 "
               "положительно.",
               3, 7, false},
};

// A one-bit canvas, drawn top-down.
class Canvas {
public:
    // The product is computed as int before it is widened, so both sides must be positive and
    // their product must fit an int; 220 by 160 gives 35200 flags, all paper at first.
    Canvas(int width, int height)
        : m_width(width)
        , m_height(height)
        , m_ink(static_cast<std::size_t>(width * height), false) {}

    void plot(int x, int y) {
        // Points outside are dropped, so callers need not clip. Without the test on x, a point
        // past the right edge would land at the start of the next row, since rows are stored one
        // after another.
        if (x >= 0 && y >= 0 && x < m_width && y < m_height)
            m_ink[static_cast<std::size_t>(y * m_width + x)] = true;
    }

    // Bresenham's line, two pixels thick so that it survives scaling down in a viewer.
    void line(int x0, int y0, int x1, int y1) {
        const int dx = std::abs(x1 - x0);
        // dy is kept negative, so err = dx + dy weighs the two directions against each other and
        // one variable serves every slope and direction.
        const int dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1;
        const int sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            plot(x0, y0);
            // The second pixel lies on the same row, and at the right edge plot discards it.
            plot(x0 + 1, y0);
            // Tested after plotting, so the end point is drawn too, and a line whose ends coincide
            // still leaves its mark.
            if (x0 == x1 && y0 == y1)
                break;
            // Both tests must use the error from before this step, hence the copy. For AB, from
            // (30,130) to (110,30), dx is 80, dy is -100 and err starts at -20. e2 = -40 passes
            // both tests, so x and y both move and err becomes -40. The next step is diagonal as
            // well and leaves -60. Then e2 = -120 is below dy, so only y moves and err becomes 20.
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
    }

    // A 5 x 7 glyph, each row's bits from left to right, drawn at twice its size.
    void glyph(const std::array<std::uint8_t, 7>& rows, int left, int top) {
        // The mask 0x10 >> column tests bit 4 for the leftmost column and bit 0 for the rightmost.
        // Each set bit becomes a 2 x 2 block: d from 0 to 3 gives the offsets (0,0), (1,0), (0,1)
        // and (1,1). A letter therefore covers 10 x 14 pixels from left and top.
        for (int row = 0; row < 7; ++row)
            for (int column = 0; column < 5; ++column)
                if (rows[static_cast<std::size_t>(row)] & (0x10 >> column))
                    for (int d = 0; d < 4; ++d)
                        plot(left + 2 * column + d % 2, top + 2 * row + d / 2);
    }

    // Navy ink on white paper. Written with the top-left pixel's colour first, the paper is
    // colour 0 of the two-colour table.
    std::string toBmp() const {
        constexpr std::uint32_t paper = 0xFFFFFFFF;
        constexpr std::uint32_t ink = 0xFF000080;
        Image image{m_width, m_height, Pixels(m_ink.size()), false};
        // Flags and pixels share the same row-by-row order, so one index serves both.
        for (std::size_t i = 0; i < m_ink.size(); ++i)
            image.pixels[i] = m_ink[i] ? ink : paper;
        // Just two colours occur in the image, which is as many as one bit per pixel can tell
        // apart.
        return encodeBmp(image, 1);
    }

private:
    int m_width;
    int m_height;
    std::vector<bool> m_ink;
};

constexpr std::array<std::uint8_t, 7> glyphA{0x0e, 0x11, 0x11, 0x1f, 0x11, 0x11, 0x11};
constexpr std::array<std::uint8_t, 7> glyphB{0x1e, 0x11, 0x11, 0x1e, 0x11, 0x11, 0x1e};
constexpr std::array<std::uint8_t, 7> glyphC{0x0e, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0e};

} // namespace

// The view points into an array that lives as long as the program, so callers may keep it.
std::span<const SampleTask> sampleTasks() {
    return tasks;
}

std::string sampleTrianglePicture() {
    Canvas canvas(220, 160);
    // B stands at x = 110, midway between 30 and 190, so AB and BC both span 80 across and 100
    // down and come out equally long.
    const int ax = 30, ay = 130, bx = 110, by = 30, cx = 190, cy = 130;
    canvas.line(ax, ay, bx, by);
    canvas.line(bx, by, cx, cy);
    canvas.line(ax, ay, cx, cy);
    // Equal-side marks across the middles of AB and BC.
    canvas.line(65, 76, 75, 84);
    // Mirrors the mark on AB: its centre is (150,80), the middle of BC, as (70,80) is the middle
    // of AB.
    canvas.line(145, 84, 155, 76);
    // The offsets keep each 10 x 14 letter off the triangle and inside the canvas: A and C fill
    // rows 134 to 147 of 160, and B fills rows 10 to 23, above the corner at 30.
    canvas.glyph(glyphA, ax - 18, ay + 4);
    canvas.glyph(glyphB, bx - 5, by - 20);
    canvas.glyph(glyphC, cx + 8, cy + 4);
    return canvas.toBmp();
}

} // namespace kordemon
