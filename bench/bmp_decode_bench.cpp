// Our BMP decoder side by side with Qt's reader on the same bytes, each up to what the picture
// view needs: a QImage it draws without converting (Format_RGB32 for an opaque picture,
// Format_ARGB32_Premultiplied for one with transparency). Ours is the decoder and its hand-over
// to the view; Qt's is its reader and the conversion from whatever format the reader chose. A
// memcpy of the decoded size into an already-touched buffer is the floor. Prints the ratios
// after the usual output.
#include "app/PictureClipboard.h"
#include "pictures/Bmp.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

using kordemon::Image;

// Deterministic noise so every run decodes the same bytes.
class Noise {
public:
    // Steps a 64-bit linear congruential generator and keeps its top 31 bits, as the low bits of
    // such a generator repeat quickly. The result is in 0 to range - 1, so range must not be zero.
    unsigned next(unsigned range) {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return unsigned(m_state >> 33) % range;
    }

private:
    std::uint64_t m_state = 42;
};

// Gradients with noise on top leave few equal neighbours, the hard case for run-length coding. The
// generator is created afresh here, so equal sizes give equal pictures.
Image photo(int width, int height) {
    Image image{width, height, kordemon::Pixels(std::size_t(width) * height)};
    Noise noise;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The mask keeps the sum in one byte: near the right edge 254 + 23 = 277 wraps to 21,
            // instead of spilling into the alpha bits.
            const unsigned r = (x * 255 / width + noise.next(24)) & 0xFF;
            const unsigned g = (y * 255 / height + noise.next(24)) & 0xFF;
            const unsigned b = ((x + y) * 127 / (width + height) + noise.next(48)) & 0xFF;
            image.pixels[std::size_t(y) * width + x] = 0xFF000000 | r << 16 | g << 8 | b;
        }
    }
    return image;
}

// A white sheet with a grid, a few black lines and filled shapes: long runs of few colours.
Image diagram(int width, int height) {
    Image image{width, height, kordemon::Pixels(std::size_t(width) * height, 0xFFFFFFFF)};
    // Points outside the image are dropped, so the shapes below need no clipping of their own.
    auto set = [&](int x, int y, std::uint32_t c) {
        if (x >= 0 && y >= 0 && x < width && y < height) {
            image.pixels[std::size_t(y) * width + x] = c;
        }
    };
    for (int y = 0; y < height; y += 50) {
        for (int x = 0; x < width; ++x) {
            set(x, y, 0xFFC0C0C0);
        }
    }
    // Two diagonals and a red sawtooth; at height 2000 the sawtooth runs from row 900 to 1099 and
    // starts again every 200 columns.
    for (int i = 0; i < std::min(width, height); ++i) {
        set(i, i, 0xFF000000);
        set(width - 1 - i, i, 0xFF000000);
        set(i, height / 2 + (i % 200) - 100, 0xFFFF0000);
    }
    for (int y = height / 4; y < height / 3; ++y) {
        for (int x = width / 5; x < width / 2; ++x) {
            set(x, y, 0xFF0000FF);
        }
    }
    return image;
}

// Reduces an image to `levels` grey-ish colours (a palette the indexed encoders can hold).
Image quantized(const Image& image, unsigned levels) {
    Image out = image;
    for (auto& p : out.pixels) {
        // The weights 3, 4 and 1 add up to 8, so the result stays within 0 to 255.
        const unsigned luma = ((p >> 16 & 0xFF) * 3 + (p >> 8 & 0xFF) * 4 + (p & 0xFF)) / 8;
        // Picks one of `levels` steps, then spreads the steps over 0 to 255. With 16 levels, luma
        // 200 gives step 12 and value 204; with 256 levels the luma is unchanged. Fewer than 2
        // levels would divide by zero.
        const unsigned v = luma * levels / 256 * 255 / (levels - 1);
        p = 0xFF000000 | v << 16 | v << 8 | v;
    }
    return out;
}

// Writes the lowest byte first, whatever the host's byte order. The width is at most 4, since a
// shift by 32 or more is undefined for this type.
void appendLe(std::string& out, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
        out.push_back(char(value >> (8 * i)));
    }
}

// The file header takes 14 bytes (2 + 4 + 4 + 4). pixelOffset counts from the start of the file,
// so callers include those 14 in it.
std::string fileHeaderAnd(const std::string& dib, std::uint32_t pixelOffset) {
    std::string out = "BM";
    appendLe(out, std::uint32_t(14 + dib.size()), 4);
    appendLe(out, 0, 4);
    appendLe(out, pixelOffset, 4);
    return out + dib;
}

// Writes 40 bytes whatever `size` says; a caller announcing a larger header appends the rest
// itself. The positive height means the bottom row is stored first, which is why the writers below
// walk y downwards.
std::string infoHeader(const Image& image, std::uint32_t size, int bits, std::uint32_t compression,
                       std::uint32_t colors) {
    std::string h;
    appendLe(h, size, 4);
    appendLe(h, std::uint32_t(image.width), 4);
    appendLe(h, std::uint32_t(image.height), 4);
    appendLe(h, 1, 2);
    appendLe(h, std::uint32_t(bits), 2);
    appendLe(h, compression, 4);
    appendLe(h, 0, 4);
    appendLe(h, 2835, 4);
    appendLe(h, 2835, 4);
    appendLe(h, colors, 4);
    appendLe(h, 0, 4);
    return h;
}

// 32 bits with a 124-byte header and BGRA masks, as image editors save pictures with alpha.
std::string bitFieldBmp(const Image& image) {
    std::string dib = infoHeader(image, 124, 32, 3, 0);
    for (const std::uint32_t mask : {0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u}) {
        appendLe(dib, mask, 4);
    }
    // The header and four masks fill 56 bytes; the remaining fields up to 124 are zero.
    dib.resize(124, '\0');
    for (int y = image.height - 1; y >= 0; --y) {
        // On a little-endian host a 0xAARRGGBB pixel lies in memory as B, G, R, A, which is what
        // the masks describe, so rows are copied as they are. At 4 bytes a pixel they need no
        // padding.
        const char* row =
            reinterpret_cast<const char*>(&image.pixels[std::size_t(y) * image.width]);
        dib.append(row, std::size_t(image.width) * 4);
    }
    return fileHeaderAnd(dib, 14 + 124);
}

struct Indexed {
    std::vector<std::uint32_t> palette;
    std::vector<std::uint8_t> indices;
};

// Builds the palette in order of first appearance: colours A, B, A give palette A, B and indices
// 0, 1, 0. The image may hold at most 256 colours, as the index is a single byte and would wrap.
Indexed indexed(const Image& image) {
    Indexed out;
    std::map<std::uint32_t, std::uint8_t> index;
    for (const auto p : image.pixels) {
        // The palette's size before the push is the position the new colour will get; for a known
        // colour try_emplace leaves the stored index alone.
        auto [it, added] = index.try_emplace(p, std::uint8_t(out.palette.size()));
        if (added) {
            out.palette.push_back(p);
        }
        out.indices.push_back(it->second);
    }
    return out;
}

// Run-length encodes one row: runs of 3 or more as encoded runs, the rest as absolute runs.
void appendRle8Row(std::string& out, const std::uint8_t* row, int width) {
    int x = 0;
    while (x < width) {
        int run = 1;
        // The count has to fit in one byte, so a longer run is split at 255.
        while (x + run < width && run < 255 && row[x + run] == row[x]) {
            ++run;
        }
        if (run >= 3) {
            out.push_back(char(run));
            out.push_back(char(row[x]));
            x += run;
            continue;
        }
        int literal = 0;
        // Collects pixels until three equal ones begin, which the next round encodes as a run. At
        // least one pixel is taken, because three equal ones at x were handled above, so the outer
        // loop always advances.
        while (x + literal < width && literal < 255 &&
               !(x + literal + 2 < width && row[x + literal] == row[x + literal + 1] &&
                 row[x + literal] == row[x + literal + 2])) {
            ++literal;
        }
        // After a zero byte, the counts 0, 1 and 2 are escapes (end of line, end of bitmap,
        // delta), so one or two pixels can't form an absolute run. They become runs of length 1:
        // 7, 8 is written as 1 7 1 8.
        if (literal < 3) {
            for (int i = 0; i < literal; ++i) {
                out.push_back(1);
                out.push_back(char(row[x + i]));
            }
        } else {
            out.push_back(0);
            out.push_back(char(literal));
            out.append(reinterpret_cast<const char*>(row + x), std::size_t(literal));
            // Absolute runs are padded to an even number of bytes: 7, 8, 9 is written as 0 3 7 8 9
            // 0.
            if (literal % 2) {
                out.push_back(0);
            }
        }
        x += literal;
    }
}

// RLE4 packs two pixels per byte; pairs of equal indices become runs, the rest absolute runs.
void appendRle4Row(std::string& out, const std::uint8_t* row, int width) {
    int x = 0;
    while (x < width) {
        int run = 1;
        while (x + run < width && run < 254 && row[x + run] == row[x]) {
            ++run;
        }
        if (run >= 4) {
            out.push_back(char(run));
            out.push_back(char(row[x] << 4 | row[x]));
            x += run;
            continue;
        }
        // Takes up to four pixels unchecked, since no run of four starts at x, then extends until
        // one does or 252 is reached. A run beginning within those first four is partly stored as
        // literals, which costs space but loses nothing.
        int literal = std::min({width - x, 4, 252});
        for (int n = 4; x + n < width && n < 252; ++n) {
            if (x + n + 3 < width && row[x + n] == row[x + n + 1] && row[x + n] == row[x + n + 2] &&
                row[x + n] == row[x + n + 3]) {
                break;
            }
            literal = n + 1;
        }
        // Happens only when one or two pixels are left in the row. An encoded run alternates
        // between its two nibbles, so the pair 5, 9 fits into the single run 2 0x59.
        if (literal < 3) {
            out.push_back(char(literal));
            out.push_back(char(row[x] << 4 | (literal > 1 ? row[x + 1] : 0)));
        } else {
            out.push_back(0);
            out.push_back(char(literal));
            const std::size_t start = out.size();
            for (int i = 0; i < literal; i += 2) {
                out.push_back(char(row[x + i] << 4 | (i + 1 < literal ? row[x + i + 1] : 0)));
            }
            // The padding depends on the packed bytes, not the pixels: 5 pixels take 3 bytes and
            // need one more, while 7 take 4 and need none.
            if ((out.size() - start) % 2) {
                out.push_back(0);
            }
        }
        x += literal;
    }
}

// `bits` is 8 or 4, matching compression 1 (RLE8) or 2 (RLE4). For 4 the image may hold at most 16
// colours, because an index must fit in a nibble.
std::string rleBmp(const Image& image, int bits) {
    const Indexed source = indexed(image);
    std::string dib =
        infoHeader(image, 40, bits, bits == 8 ? 1 : 2, std::uint32_t(source.palette.size()));
    for (const auto color : source.palette) {
        // Clearing the alpha leaves the fourth byte of each palette entry zero, as the format
        // reserves it.
        appendLe(dib, color & 0xFFFFFF, 4);
    }
    // Taken before the pixel data is appended: the five colours of the diagram give 14 + 40 + 20 =
    // 74.
    const auto pixelOffset = std::uint32_t(14 + dib.size());
    for (int y = image.height - 1; y >= 0; --y) {
        const std::uint8_t* row = &source.indices[std::size_t(y) * image.width];
        (bits == 8 ? appendRle8Row : appendRle4Row)(dib, row, image.width);
        // Marks the end of the row. The explicit length is needed, as a string built from the
        // literal alone would stop at its first zero byte.
        dib += std::string("\0\0", 2);
    }
    dib += std::string("\0\1", 2);
    return fileHeaderAnd(dib, pixelOffset);
}

struct Case {
    std::string name;
    std::string bytes;
};

// The photo is quantized before the palette encoders because it has far more colours than they can
// index. The diagram goes into RLE8 unchanged, having only five.
std::vector<Case> makeCases() {
    const Image photo2000 = photo(2000, 2000);
    const Image diagram2000 = diagram(2000, 2000);
    return {
        {"24-bit 4000x3000", kordemon::encodeBmp(photo(4000, 3000), 24)},
        {"24-bit 1600x1200", kordemon::encodeBmp(photo(1600, 1200), 24)},
        {"8-bit 2000x2000", kordemon::encodeBmp(quantized(photo2000, 256), 8)},
        {"32-bit bit-field 2000x2000", bitFieldBmp(photo2000)},
        {"RLE8 diagram 2000x2000", rleBmp(diagram2000, 8)},
        {"RLE8 photo 2000x2000", rleBmp(quantized(photo2000, 256), 8)},
        {"RLE4 diagram 2000x2000", rleBmp(quantized(diagram2000, 16), 4)},
        {"RLE4 photo 2000x2000", rleBmp(quantized(photo2000, 16), 4)},
    };
}

// Decides by the image's format, not its pixels: a picture whose alpha is fully opaque still
// counts as having transparency if its format has an alpha channel.
QImage::Format paintFormat(const QImage& image) {
    return image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

QImage oursReadyToDraw(const std::string& bytes) {
    return kordemon::toQImage(kordemon::decodeBmp(bytes));
}

// A failed load leaves the image null, and converting it gives null again, which
// checkDecodersAgree reports.
QImage qtReadyToDraw(const std::string& bytes) {
    QImage image;
    image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), "BMP");
    return image.convertToFormat(paintFormat(image));
}

// Compares the two results once, outside the timing. A difference is only reported on stderr; the
// case is still benchmarked.
void checkDecodersAgree(const Case& c) {
    const QImage ours = oursReadyToDraw(c.bytes);
    const QImage qt = qtReadyToDraw(c.bytes);
    if (qt.isNull()) {
        // Ours must already be in the format to draw, as no conversion is timed for it. The pixels
        // are then compared in one common format.
        std::cerr << c.name << ": Qt cannot read it\n";
    } else if (ours.format() != paintFormat(ours) || qt.format() != ours.format() ||
               qt.convertToFormat(QImage::Format_ARGB32) !=
                   ours.convertToFormat(QImage::Format_ARGB32)) {
        std::cerr << c.name << ": Qt decodes it differently\n";
    }
}

// The benchmarks run only later, in RunSpecifiedBenchmarks, and hold the case by reference, so it
// must stay alive and in place until then. outputBytes is a local and is copied instead.
void registerCase(const Case& c) {
    const std::int64_t outputBytes = std::int64_t(kordemon::decodeBmp(c.bytes).pixels.size()) * 4;
    benchmark::RegisterBenchmark((c.name + "/ours").c_str(), [&c](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(oursReadyToDraw(c.bytes).constBits());
        }
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((c.name + "/qt").c_str(), [&c](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(qtReadyToDraw(c.bytes).constBits());
        }
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((c.name + "/memcpy").c_str(), [outputBytes](
                                                                   benchmark::State& state) {
        // Filling both buffers touches their pages before the timing starts, so the loop measures
        // copying alone.
        std::vector<char> from(std::size_t(outputBytes), 1);
        std::vector<char> to(std::size_t(outputBytes), 2);
        for (auto _ : state) {
            std::memcpy(to.data(), from.data(), to.size());
            // Makes the compiler treat the copied bytes as read, so it can't drop the memcpy.
            benchmark::ClobberMemory();
        }
    })->Unit(benchmark::kMillisecond);
}

// Keeps each run's time so the ratios can be printed after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // The run's name is the key that printRatios looks up, so the suffixes there must match those
    // in registerCase. A repeated name keeps its last time.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios(const std::vector<Case>& cases) const {
        std::cout << "\n"
                  << std::left << std::setw(28) << "picture" << std::right << std::setw(10)
                  << "ours ms" << std::setw(10) << "Qt ms" << std::setw(10) << "floor ms"
                  << std::setw(12) << "ours/floor" << std::setw(10) << "Qt/floor" << std::setw(10)
                  << "Qt/ours"
                  << "\n";
        for (const Case& c : cases) {
            const double ours = time(c.name + "/ours"), qt = time(c.name + "/qt");
            const double floor = time(c.name + "/memcpy");
            std::cout << std::left << std::setw(28) << c.name << std::right << std::fixed
                      << std::setprecision(2) << std::setw(10) << ours << std::setw(10) << qt
                      << std::setw(10) << floor << std::setprecision(1) << std::setw(12)
                      << ours / floor << std::setw(10) << qt / floor << std::setw(10) << qt / ours
                      << "\n";
        }
    }

private:
    // A benchmark that didn't run, for instance because of a filter, counts as 0. Its ratios then
    // print as 0, inf or nan, since these are floating-point divisions.
    double time(const std::string& name) const {
        const auto found = m_times.find(name);
        return found == m_times.end() ? 0.0 : found->second;
    }

    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // Large buffers would otherwise be fresh mmap pages on every decode; where first touches are
    // expensive (virtual machines) that cost swamps the decoding being measured, for both readers.
    mallopt(M_MMAP_MAX, 0);
    // Freed memory at the top of the heap is kept up to 1 GiB, so later iterations reuse pages
    // that are already touched.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    benchmark::Initialize(&argc, argv);
    // Filled completely before anything is registered and kept until the end of main, because the
    // registered benchmarks refer to its elements.
    const std::vector<Case> cases = makeCases();
    for (const Case& c : cases) {
        checkDecodersAgree(c);
        registerCase(c);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios(cases);
    benchmark::Shutdown();
    return 0;
}
