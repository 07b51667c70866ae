/*
 * Turns the bytes of a WMF or EMF metafile into a Metafile: a list of drawing operations plus the
 * area they cover. parseMetafile picks the format, and readWmf or readEmf walks the records,
 * handing the fields of each to its reader. Both readers keep their own object table but write to
 * a shared Canvas, which holds the current pen, brush, text settings and position and copies them
 * into an operation as it is drawn. The area is settled after the last record, since the window
 * may be set anywhere in the file. A damaged or short record ends the walk, and what was drawn
 * before it is kept.
 */
#include "pictures/Metafile.h"

#include "pictures/LittleEndian.h"
#include "store/TextCodec.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace kordemon {

namespace {

// Thrown when a field lies outside its record; the record has already been checked against the
// file, so this ends the reading as a short file does.
struct OutsideRecord {};

// One record's bytes, read little-endian with every offset checked.
class Fields {
public:
    // Holds a view and copies nothing, so the underlying bytes must outlive this object and any
    // view that bytes() returns.
    explicit Fields(std::string_view bytes)
        : m_bytes(bytes) {}

    std::size_t size() const { return m_bytes.size(); }
    // readLe gives zeros past the end, so the range check comes from bytes(), which throws first.
    // The other number readers build on this one or on the same pattern.
    std::uint16_t u16(std::size_t at) const { return std::uint16_t(readLe(bytes(at, 2), 0, 2)); }
    std::int16_t i16(std::size_t at) const { return std::int16_t(u16(at)); }
    std::uint32_t u32(std::size_t at) const { return readLe(bytes(at, 4), 0, 4); }
    std::int32_t i32(std::size_t at) const { return std::int32_t(u32(at)); }
    // The count is compared with what remains after `at`, not `at + count` with the size, because
    // that sum could wrap for a huge offset taken from a file. A count of zero at exactly the end
    // is allowed and gives an empty view.
    std::string_view bytes(std::size_t at, std::size_t count) const {
        if (at > m_bytes.size() || count > m_bytes.size() - at)
            throw OutsideRecord{};
        return m_bytes.substr(at, count);
    }

private:
    std::string_view m_bytes;
};

// Swaps red and blue: a colour is stored with red in its lowest byte, while the operations use
// 0xRRGGBB. For example 0x00332211 becomes 0x112233. The top byte is dropped.
std::uint32_t rgbOf(std::uint32_t colorRef) {
    return (colorRef & 0xFF) << 16 | (colorRef & 0xFF00) | (colorRef >> 16 & 0xFF);
}

// Picks one to four bytes by the size of the code; the caller must have replaced surrogates
// already. Shifts bind tighter than `|`, so 0x416 gives 0xC0 | 0x10 and 0x80 | 0x16, the bytes D0
// 96.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | code >> 6);
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | code >> 12);
        out += char(0x80 | (code >> 6 & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | code >> 18);
        out += char(0x80 | (code >> 12 & 0x3F));
        out += char(0x80 | (code >> 6 & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// UTF-16LE to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::string_view bytes) {
    const Fields units(bytes);
    std::string out;
    // An odd last byte is not a whole unit and is ignored.
    const std::size_t count = bytes.size() / 2;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t code = units.u16(i * 2);
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < count) {
            const std::uint32_t low = units.u16(i * 2 + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                // Each half carries ten bits. The pair D83D DE00 gives 0x10000 + (0x3D << 10) +
                // 0x200 = 0x1F600, and the extra increment steps over the second half.
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        // Still in the surrogate range here means no pair was formed. Just this one unit is
        // replaced; the unit after it is then read in its own right.
        if (code >= 0xD800 && code < 0xE000)
            code = 0xFFFD;
        appendUtf8(out, code);
    }
    return out;
}

// A device-independent bitmap (information header, colours, pixels) as a BMP file image.
// pixelOffset 0 lets the decoder find the pixels right after the colour table.
std::string bmpOfDib(std::string_view dib, std::uint32_t pixelOffset) {
    // 14 is the size of the BMP file header built here: the two letters and three 4-byte fields,
    // namely the file size, a reserved zero and the pixel offset.
    const std::uint32_t fileSize = std::uint32_t(14 + dib.size());
    std::string bmp = "BM";
    for (const std::uint32_t field : {fileSize, std::uint32_t{0}, pixelOffset})
        for (int shift = 0; shift < 32; shift += 8)
            bmp += char(field >> shift & 0xFF);
    bmp += dib;
    return bmp;
}

// Brings a sum or difference worked out in 64 bits back to 32, sticking at the nearest limit
// instead of wrapping round.
std::int32_t clamped(std::int64_t value) {
    return std::int32_t(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// A pen, a brush, a font, or another object that only takes up a slot.
struct GraphicsObject {
    // `kind` says which of the members below is meaningful. With Other none is, and selecting such
    // an object leaves the canvas as it was.
    enum Kind { Pen, Brush, Font, Other } kind = Other;
    MetaPen pen;
    MetaBrush brush;
    std::int32_t fontHeight = 0;
};

GraphicsObject penObject(MetaPen pen) {
    GraphicsObject object;
    object.kind = GraphicsObject::Pen;
    object.pen = pen;
    return object;
}

GraphicsObject brushObject(MetaBrush brush) {
    GraphicsObject object;
    object.kind = GraphicsObject::Brush;
    object.brush = brush;
    return object;
}

GraphicsObject fontObject(std::int32_t height) {
    GraphicsObject object;
    object.kind = GraphicsObject::Font;
    object.fontHeight = height;
    return object;
}

// The drawing state shared by both formats and the list of what is drawn.
class Canvas {
public:
    Metafile result;
    MetaPen pen;
    MetaBrush brush;
    std::int32_t fontHeight = 0;
    std::uint32_t textRgb = 0;
    std::uint32_t textAlign = 0;
    MetaPoint position;
    // Both stay empty until the file sets them, and a later record replaces an earlier one. Points
    // are stored as the file gives them; the window affects just the area chosen in settleArea.
    std::optional<MetaPoint> windowOrigin;
    std::optional<MetaPoint> windowExtent;

    // Copies the object's values, so deleting or replacing it in a reader's table later does not
    // change what is currently selected.
    void select(const GraphicsObject& object) {
        if (object.kind == GraphicsObject::Pen)
            pen = object.pen;
        else if (object.kind == GraphicsObject::Brush)
            brush = object.brush;
        else if (object.kind == GraphicsObject::Font)
            fontHeight = object.fontHeight;
    }

    // Drops the shape whole if it has no points or would exceed the point budget. Pen and brush
    // are copied into the operation, so later selections do not alter shapes already drawn.
    void shape(MetaShape kind, std::vector<MetaPoint> points) {
        if (points.empty() || !takePoints(points.size()))
            return;
        MetaOp op;
        op.shape = kind;
        op.pen = pen;
        op.brush = brush;
        op.points = std::move(points);
        result.ops.push_back(std::move(op));
    }

    void lineTo(MetaPoint to) {
        shape(MetaShape::Polyline, {position, to});
        // The position moves even when the budget refused the line, so a following line still
        // starts from the right place.
        position = to;
    }

    void text(MetaPoint at, std::string utf8) {
        if (utf8.empty() || !takePoints(1))
            return;
        MetaOp op;
        op.shape = MetaShape::Text;
        op.points = {at};
        op.text = std::move(utf8);
        op.textRgb = textRgb;
        op.textHeight = fontHeight;
        op.textAlign = textAlign;
        result.ops.push_back(std::move(op));
    }

    // Stores two opposite corners instead of a corner and a size. A negative width or height puts
    // the second corner left of or above the first, and that order is kept. Past either limit the
    // bitmap is dropped.
    void bitmap(MetaPoint corner, MetaPoint size, std::string bmp) {
        if (m_bitmaps == maxMetafileBitmaps || !takePoints(2))
            return;
        ++m_bitmaps;
        MetaOp op;
        op.shape = MetaShape::Bitmap;
        op.points = {
            corner,
            {clamped(std::int64_t{corner.x} + size.x), clamped(std::int64_t{corner.y} + size.y)}};
        op.bitmap = std::move(bmp);
        result.ops.push_back(std::move(op));
    }

    // The area shown: the window the file set, else the bounds its header gives, else the
    // bounds of what it draws.
    void settleArea(std::optional<std::pair<MetaPoint, MetaPoint>> headerBox) {
        // A zero width or height cannot serve as an area, so such a window counts as not set and
        // the next source is tried. Negative extents are accepted and passed on with their sign. A
        // missing origin means 0, 0.
        if (windowExtent && windowExtent->x != 0 && windowExtent->y != 0) {
            result.origin = windowOrigin.value_or(MetaPoint{});
            result.extent = *windowExtent;
        } else if (headerBox && headerBox->first.x != headerBox->second.x &&
                   headerBox->first.y != headerBox->second.y) {
            result.origin = headerBox->first;
            result.extent = {clamped(std::int64_t{headerBox->second.x} - headerBox->first.x),
                             clamped(std::int64_t{headerBox->second.y} - headerBox->first.y)};
        } else {
            settleAreaOnDrawing();
        }
    }

private:
    // Charges `count` points to the budget for the whole file, or charges nothing and refuses.
    // m_points never exceeds the maximum, so the subtraction cannot wrap. A refused large shape
    // still leaves room for a smaller one after it.
    bool takePoints(std::size_t count) {
        if (count > maxMetafilePoints - m_points)
            return false;
        m_points += count;
        return true;
    }

    void settleAreaOnDrawing() {
        // The limits start inside out, so the first point sets all four. 64 bits keep right - left
        // exact before it is clamped.
        std::int64_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
        for (const MetaOp& op : result.ops)
            for (const MetaPoint& p : op.points) {
                left = std::min<std::int64_t>(left, p.x);
                top = std::min<std::int64_t>(top, p.y);
                right = std::max<std::int64_t>(right, p.x);
                bottom = std::max<std::int64_t>(bottom, p.y);
            }
        // Nothing drawn, or a drawing with no width or no height such as one horizontal line,
        // leaves the origin and extent at their defaults.
        if (left >= right || top >= bottom)
            return;
        result.origin = {std::int32_t(left), std::int32_t(top)};
        result.extent = {clamped(right - left), clamped(bottom - top)};
    }

    std::size_t m_points = 0;
    std::size_t m_bitmaps = 0;
};

// ---- WMF ----------------------------------------------------------------------------------

constexpr std::uint32_t placeableKey = 0x9AC6CDD7;
// An optional block in front of the ordinary WMF header. readWmf takes the bounding box from it
// and then steps over it.
constexpr std::size_t placeableSize = 22;
constexpr std::size_t wmfHeaderSize = 18;
// Slots beyond this many are not kept; real files use a handful.
constexpr std::size_t maxWmfObjects = 1024;

// Functions the reader acts on. Any other is skipped by its size, so unknown records do no harm to
// the ones after them. wmfEof is handled in readWmf and does not reach the reader.
enum WmfFunction : std::uint16_t {
    wmfEof = 0x0000,
    wmfSetWindowOrg = 0x020B,
    wmfSetWindowExt = 0x020C,
    wmfSetTextColor = 0x0209,
    wmfSetTextAlign = 0x012E,
    wmfMoveTo = 0x0214,
    wmfLineTo = 0x0213,
    wmfRectangle = 0x041B,
    wmfEllipse = 0x0418,
    wmfPolygon = 0x0324,
    wmfPolyline = 0x0325,
    wmfPolyPolygon = 0x0538,
    wmfTextOut = 0x0521,
    wmfExtTextOut = 0x0A32,
    wmfCreatePen = 0x02FA,
    wmfCreateBrush = 0x02FC,
    wmfCreateFont = 0x02FB,
    wmfCreatePalette = 0x00F7,
    wmfCreatePatternBrush = 0x01F9,
    wmfDibCreatePatternBrush = 0x0142,
    wmfCreateRegion = 0x06FF,
    wmfSelectObject = 0x012D,
    wmfDeleteObject = 0x01F0,
    wmfStretchDib = 0x0F43,
    wmfDibStretchBlt = 0x0B41,
};

// Applies WMF records to the canvas. The fields it gets start after the 6 bytes of record size and
// function number. Objects have no number of their own in the file: each takes a slot by order of
// creation, and later records refer to that slot.
class WmfReader {
public:
    explicit WmfReader(Canvas& canvas)
        : m_canvas(canvas) {}

    void record(std::uint16_t function, const Fields& f) {
        switch (function) {
        case wmfSetWindowOrg:
            m_canvas.windowOrigin = pointAt(f, 0);
            break;
        case wmfSetWindowExt:
            m_canvas.windowExtent = pointAt(f, 0);
            break;
        case wmfSetTextColor:
            m_canvas.textRgb = rgbOf(f.u32(0));
            break;
        case wmfSetTextAlign:
            m_canvas.textAlign = f.u16(0);
            break;
        case wmfMoveTo:
            m_canvas.position = pointAt(f, 0);
            break;
        case wmfLineTo:
            m_canvas.lineTo(pointAt(f, 0));
            break;
        case wmfRectangle:
            m_canvas.shape(MetaShape::Rectangle, boxAt(f, 0));
            break;
        case wmfEllipse:
            m_canvas.shape(MetaShape::Ellipse, boxAt(f, 0));
            break;
        case wmfPolygon:
            m_canvas.shape(MetaShape::Polygon, points(f, 2, f.u16(0)));
            break;
        case wmfPolyline:
            m_canvas.shape(MetaShape::Polyline, points(f, 2, f.u16(0)));
            break;
        case wmfPolyPolygon:
            polyPolygon(f);
            break;
        case wmfTextOut:
            textOut(f);
            break;
        case wmfExtTextOut:
            extTextOut(f);
            break;
        case wmfCreatePen:
            add(penOf(f));
            break;
        case wmfCreateBrush:
            add(brushOf(f));
            break;
        case wmfCreateFont:
            add(fontObject(f.i16(0)));
            break;
        case wmfCreatePalette:
        case wmfCreatePatternBrush:
        case wmfDibCreatePatternBrush:
        case wmfCreateRegion:
            // These objects are not drawn with, but they must still occupy a slot. Without it
            // every object created afterwards would get a lower number than the file refers to.
            add({});
            break;
        case wmfSelectObject:
            select(f.u16(0));
            break;
        case wmfDeleteObject:
            remove(f.u16(0));
            break;
        case wmfStretchDib:
            stretchedBitmap(f, 9);
            break;
        case wmfDibStretchBlt:
            stretchedBitmap(f, 8);
            break;
        default:
            break;
        }
    }

private:
    // Points are stored y first.
    static MetaPoint pointAt(const Fields& f, std::size_t at) { return {f.i16(at + 2), f.i16(at)}; }

    // bottom, right, top, left
    static std::vector<MetaPoint> boxAt(const Fields& f, std::size_t at) {
        // The second pair is stored first, so the result runs from left, top to right, bottom.
        return {{f.i16(at + 6), f.i16(at + 4)}, {f.i16(at + 2), f.i16(at)}};
    }

    static std::vector<MetaPoint> points(const Fields& f, std::size_t at, std::size_t count) {
        // Called for its check alone: a count the record cannot hold throws before any memory is
        // reserved for it.
        f.bytes(at, count * 4);
        std::vector<MetaPoint> out;
        out.reserve(count);
        // Unlike the single points read by pointAt, the points in a list are stored x first.
        for (std::size_t i = 0; i < count; ++i)
            out.push_back({f.i16(at + i * 4), f.i16(at + i * 4 + 2)});
        return out;
    }

    // All the counts come first, then all the points. With two polygons the counts are at 2 and 4
    // and the points start at 6; if the first has 3 points, the second starts at 6 + 12 = 18. Each
    // becomes an operation of its own, and those added before a bad count stay.
    void polyPolygon(const Fields& f) {
        const std::size_t polygons = f.u16(0);
        std::size_t at = 2 + polygons * 2;
        for (std::size_t i = 0; i < polygons; ++i) {
            const std::size_t count = f.u16(2 + i * 2);
            m_canvas.shape(MetaShape::Polygon, points(f, at, count));
            at += count * 4;
        }
    }

    void textOut(const Fields& f) {
        const std::size_t length = std::max<std::int16_t>(f.i16(0), 0);
        const std::string_view text = f.bytes(2, length);
        // The text is padded to an even length and its position follows. Five characters take 6
        // bytes, so the position is at 8. A negative length has been turned into zero.
        const std::size_t at = 2 + (length + 1) / 2 * 2;
        m_canvas.text(pointAt(f, at), codePageToUtf8(text, CodePage::Windows1251));
    }

    void extTextOut(const Fields& f) {
        constexpr std::uint16_t opaque = 0x0002, clipped = 0x0004;
        const std::size_t length = std::max<std::int16_t>(f.i16(4), 0);
        // With either flag set, an 8-byte rectangle stands between the options and the text,
        // moving the text from 8 to 16.
        const std::size_t at = f.u16(6) & (opaque | clipped) ? 16 : 8;
        m_canvas.text(pointAt(f, 0), codePageToUtf8(f.bytes(at, length), CodePage::Windows1251));
    }

    static GraphicsObject penOf(const Fields& f) {
        // The style is in the low four bits, so the mask lets a null pen be recognised whatever
        // flags are set above them.
        constexpr std::uint16_t nullStyle = 5;
        return penObject({(f.u16(0) & 0xF) != nullStyle, rgbOf(f.u32(6)), f.i16(2)});
    }

    static GraphicsObject brushOf(const Fields& f) {
        constexpr std::uint16_t nullStyle = 1;
        return brushObject({f.u16(0) != nullStyle, rgbOf(f.u32(2))});
    }

    // Draws the bitmap at the end of the record; fieldsBefore is the count of 16-bit fields
    // between the raster operation and the bitmap, ending with the destination's y and x.
    void stretchedBitmap(const Fields& f, std::size_t fieldsBefore) {
        // The raster operation takes the first 4 bytes. With 9 fields the bitmap starts at 4 + 18
        // = 22 and the destination's four fields at 14; with 8 fields these are 20 and 12.
        const std::size_t dib = 4 + fieldsBefore * 2;
        const std::size_t destination = dib - 8; // height, width, y, x
        const MetaPoint size{f.i16(destination + 2), f.i16(destination)};
        const MetaPoint corner{f.i16(destination + 6), f.i16(destination + 4)};
        m_canvas.bitmap(corner, size,
                        bmpOfDib(f.bytes(dib, f.size() - std::min(dib, f.size())), 0));
    }

    // Reuses the lowest free slot, as the file's numbering expects: with slots 0 to 2 taken and 1
    // deleted, the next object becomes 1 and not 3. An object that finds the table full is
    // dropped, and selecting its number then does nothing.
    void add(const GraphicsObject& object) {
        const auto free = std::find(m_objects.begin(), m_objects.end(), std::nullopt);
        if (free != m_objects.end())
            *free = object;
        else if (m_objects.size() < maxWmfObjects)
            m_objects.push_back(object);
    }

    void select(std::size_t index) {
        if (index < m_objects.size() && m_objects[index])
            m_canvas.select(*m_objects[index]);
    }

    void remove(std::size_t index) {
        // The slot is emptied, not erased, because erasing would shift the numbers of the objects
        // after it.
        if (index < m_objects.size())
            m_objects[index].reset();
    }

    Canvas& m_canvas;
    std::vector<std::optional<GraphicsObject>> m_objects;
};

std::optional<Metafile> readWmf(std::string_view bytes) {
    const Fields file(bytes);
    std::optional<std::pair<MetaPoint, MetaPoint>> box;
    std::size_t at = 0;
    if (bytes.size() >= placeableSize && file.u32(0) == placeableKey) {
        box = std::pair{MetaPoint{file.i16(6), file.i16(8)}, MetaPoint{file.i16(10), file.i16(12)}};
        at = placeableSize;
    }
    if (bytes.size() < at + wmfHeaderSize)
        return std::nullopt;
    // Besides the type, the header must give its own length as 9 words of 16 bits, which are the
    // 18 bytes stepped over below.
    const std::uint16_t type = file.u16(at);
    if ((type != 1 && type != 2) || file.u16(at + 2) != 9)
        return std::nullopt;
    at += wmfHeaderSize;

    Canvas canvas;
    WmfReader reader(canvas);
    for (std::size_t records = 0; records < maxMetafileRecords && bytes.size() - at >= 6;
         ++records) {
        // Sizes are counted in 16-bit words and include the 6 bytes read here. Doubling in 64 bits
        // cannot wrap, whatever the file says.
        const std::uint64_t size = std::uint64_t{file.u32(at)} * 2;
        const std::uint16_t function = file.u16(at + 4);
        // A size below 6 could stall the loop or make `size - 6` wrap. One larger than the rest
        // would carry `at` past the end, where `bytes.size() - at` in the loop condition would
        // wrap.
        if (size < 6 || size > bytes.size() - at || function == wmfEof)
            break;
        try {
            reader.record(function, Fields(bytes.substr(at + 6, size - 6)));
        } catch (const OutsideRecord&) {
            break;
        }
        at += size;
    }
    canvas.settleArea(box);
    // A member of a local object is not moved on return by itself; without the explicit move the
    // whole list would be copied.
    return std::move(canvas.result);
}

// ---- EMF ----------------------------------------------------------------------------------

constexpr std::uint32_t emfSignature = 0x464D4520;
// Long enough for every header field read here, the last being the signature at 40 to 44.
constexpr std::size_t emfHeaderMinimum = 88;
// Set in an object index that names a predefined object instead of one the file created.
constexpr std::uint32_t stockObject = 0x80000000;
// Object indexes beyond this are not kept; real files use a handful.
constexpr std::uint32_t maxEmfObjects = 65536;

// Types the reader acts on; others are skipped by their size. emfHeader is checked in isEmf, and
// emfEof ends the loop in readEmf.
enum EmfRecord : std::uint32_t {
    emfHeader = 1,
    emfPolygon = 3,
    emfPolyline = 4,
    emfSetWindowExt = 9,
    emfSetWindowOrg = 10,
    emfEof = 14,
    emfSetTextAlign = 22,
    emfSetTextColor = 24,
    emfMoveTo = 27,
    emfSelectObject = 37,
    emfCreatePen = 38,
    emfCreateBrush = 39,
    emfDeleteObject = 40,
    emfEllipse = 42,
    emfRectangle = 43,
    emfLineTo = 54,
    emfStretchDiBits = 81,
    emfCreateFont = 82,
    emfExtTextOutW = 84,
    emfPolygon16 = 86,
    emfPolyline16 = 87,
    emfExtCreatePen = 95,
};

// Looks up a predefined brush or pen by its index without the high bit. Anything else, such as a
// stock font, comes back as Other, so selecting it changes nothing.
GraphicsObject stockOf(std::uint32_t index) {
    static const std::map<std::uint32_t, GraphicsObject> stock = {
        {0, brushObject({true, 0xFFFFFF})},  {1, brushObject({true, 0xC0C0C0})},
        {2, brushObject({true, 0x808080})},  {3, brushObject({true, 0x404040})},
        {4, brushObject({true, 0x000000})},  {5, brushObject({false, 0})},
        {6, penObject({true, 0xFFFFFF, 0})}, {7, penObject({true, 0x000000, 0})},
        {8, penObject({false, 0, 0})},
    };
    const auto found = stock.find(index);
    return found == stock.end() ? GraphicsObject{} : found->second;
}

// Applies EMF records to the canvas. The fields start after the 8 bytes of type and size. Here the
// file itself numbers its objects, so they are kept in a map by index and creating one under a
// used index replaces it.
class EmfReader {
public:
    explicit EmfReader(Canvas& canvas)
        : m_canvas(canvas) {}

    void record(std::uint32_t type, const Fields& f) {
        switch (type) {
        case emfSetWindowExt:
            m_canvas.windowExtent = pointAt(f, 0);
            break;
        case emfSetWindowOrg:
            m_canvas.windowOrigin = pointAt(f, 0);
            break;
        case emfSetTextAlign:
            m_canvas.textAlign = f.u32(0);
            break;
        case emfSetTextColor:
            m_canvas.textRgb = rgbOf(f.u32(0));
            break;
        case emfMoveTo:
            m_canvas.position = pointAt(f, 0);
            break;
        case emfLineTo:
            m_canvas.lineTo(pointAt(f, 0));
            break;
        case emfRectangle:
            m_canvas.shape(MetaShape::Rectangle, {pointAt(f, 0), pointAt(f, 8)});
            break;
        case emfEllipse:
            m_canvas.shape(MetaShape::Ellipse, {pointAt(f, 0), pointAt(f, 8)});
            break;
        case emfPolygon:
            m_canvas.shape(MetaShape::Polygon, points(f, false));
            break;
        case emfPolyline:
            m_canvas.shape(MetaShape::Polyline, points(f, false));
            break;
        case emfPolygon16:
            m_canvas.shape(MetaShape::Polygon, points(f, true));
            break;
        case emfPolyline16:
            m_canvas.shape(MetaShape::Polyline, points(f, true));
            break;
        case emfCreatePen:
            // The two pen records hold the same values at different places, so the offsets of
            // style, width and colour are passed in; the object's index is at 0 in both.
            createPen(f, f.u32(4), f.i32(8), f.u32(16));
            break;
        case emfExtCreatePen:
            createPen(f, f.u32(20), f.i32(24), f.u32(32));
            break;
        case emfCreateBrush:
            createBrush(f);
            break;
        case emfCreateFont:
            put(f.u32(0), fontObject(f.i32(4)));
            break;
        case emfSelectObject:
            select(f.u32(0));
            break;
        case emfDeleteObject:
            m_objects.erase(f.u32(0));
            break;
        case emfExtTextOutW:
            extTextOut(f);
            break;
        case emfStretchDiBits:
            stretchDiBits(f);
            break;
        default:
            break;
        }
    }

private:
    static MetaPoint pointAt(const Fields& f, std::size_t at) { return {f.i32(at), f.i32(at + 4)}; }

    // After the bounds: the count, then the points.
    static std::vector<MetaPoint> points(const Fields& f, bool shortPoints) {
        const std::size_t count = f.u32(16);
        const std::size_t pointSize = shortPoints ? 4 : 8;
        // Tested by division first, so that `count * pointSize` cannot wrap where std::size_t has
        // 32 bits. The exact check, which allows for the 20 bytes before the points, follows.
        if (count > f.size() / pointSize)
            throw OutsideRecord{};
        f.bytes(20, count * pointSize);
        std::vector<MetaPoint> out;
        out.reserve(count);
        for (std::size_t i = 0, at = 20; i < count; ++i, at += pointSize)
            out.push_back(shortPoints ? MetaPoint{f.i16(at), f.i16(at + 2)} : pointAt(f, at));
        return out;
    }

    void createPen(const Fields& f, std::uint32_t style, std::int32_t width, std::uint32_t colour) {
        constexpr std::uint32_t nullStyle = 5;
        put(f.u32(0), penObject({(style & 0xF) != nullStyle, rgbOf(colour), width}));
    }

    void createBrush(const Fields& f) {
        constexpr std::uint32_t nullStyle = 1;
        put(f.u32(0), brushObject({f.u32(4) != nullStyle, rgbOf(f.u32(8))}));
    }

    void put(std::uint32_t index, const GraphicsObject& object) {
        if (index < maxEmfObjects)
            m_objects[index] = object;
    }

    void select(std::uint32_t index) {
        if (index & stockObject) {
            m_canvas.select(stockOf(index & ~stockObject));
            return;
        }
        const auto found = m_objects.find(index);
        if (found != m_objects.end())
            m_canvas.select(found->second);
    }

    // Offsets inside the record count from its start, 8 bytes before the fields.
    void extTextOut(const Fields& f) {
        // The number of UTF-16 units, not of bytes, hence the doubling when the text is taken.
        const std::size_t chars = f.u32(36);
        const std::size_t offset = f.u32(40);
        // A smaller offset would point into the type and size, and subtracting 8 from it would
        // wrap.
        if (offset < 8 || chars > f.size() / 2)
            throw OutsideRecord{};
        m_canvas.text(pointAt(f, 28), utf16ToUtf8(f.bytes(offset - 8, chars * 2)));
    }

    void stretchDiBits(const Fields& f) {
        const MetaPoint corner = pointAt(f, 16);
        const std::size_t infoOffset = f.u32(40), infoSize = f.u32(44);
        const std::size_t bitsOffset = f.u32(48), bitsSize = f.u32(52);
        const MetaPoint size{f.i32(64), f.i32(68)};
        if (infoOffset < 8 || bitsOffset < 8)
            throw OutsideRecord{};
        const std::string_view info = f.bytes(infoOffset - 8, infoSize);
        const std::string_view bits = f.bytes(bitsOffset - 8, bitsSize);
        // The header with its colours and the pixels are two separate ranges of the record,
        // possibly with a gap between them. They are joined so that the pixels start right after
        // `info`: with 40 bytes of it, at 14 + 40 = 54 in the file image.
        std::string dib(info);
        dib += bits;
        m_canvas.bitmap(corner, size, bmpOfDib(dib, std::uint32_t(14 + info.size())));
    }

    Canvas& m_canvas;
    std::map<std::uint32_t, GraphicsObject> m_objects;
};

// The size is tested first, so the two reads stay in range. readEmf counts on this check too: it
// reads the bounds from the header outside any handler for OutsideRecord.
bool isEmf(const Fields& file, std::size_t size) {
    return size >= emfHeaderMinimum && file.u32(0) == emfHeader && file.u32(40) == emfSignature;
}

std::optional<Metafile> readEmf(std::string_view bytes) {
    const Fields file(bytes);
    const auto box =
        std::pair{MetaPoint{file.i32(8), file.i32(12)}, MetaPoint{file.i32(16), file.i32(20)}};
    Canvas canvas;
    EmfReader reader(canvas);
    std::size_t at = 0;
    for (std::size_t records = 0; records < maxMetafileRecords && bytes.size() - at >= 8;
         ++records) {
        const std::uint32_t type = file.u32(at);
        const std::uint32_t size = file.u32(at + 4);
        // The same guards as for WMF, with sizes in bytes that must also be a multiple of 4.
        if (size < 8 || size % 4 != 0 || size > bytes.size() - at || type == emfEof)
            break;
        // The first record is the header, whose bounds have been read above; it is stepped over by
        // its own size, which may be more than the minimum.
        if (at > 0) {
            try {
                reader.record(type, Fields(bytes.substr(at + 8, size - 8)));
            } catch (const OutsideRecord&) {
                break;
            }
        }
        at += size;
    }
    // The header's bounds are inclusive.
    canvas.settleArea(std::pair{box.first, MetaPoint{clamped(std::int64_t{box.second.x} + 1),
                                                     clamped(std::int64_t{box.second.y} + 1)}});
    return std::move(canvas.result);
}

} // namespace

// Gives nullopt for input that is too large or has neither format's header. A file cut short after
// a valid header still gives a Metafile, perhaps with no operations.
std::optional<Metafile> parseMetafile(std::string_view bytes) {
    if (bytes.size() > maxMetafileBytes)
        return std::nullopt;
    if (isEmf(Fields(bytes), bytes.size()))
        return readEmf(bytes);
    try {
        return readWmf(bytes);
    } catch (const OutsideRecord&) {
        return std::nullopt;
    }
}

} // namespace kordemon
