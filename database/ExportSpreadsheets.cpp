// The spreadsheet formats of the export, written from their published file
// formats: a Lotus 1-2-3 Release 3 worksheet (WK3), an Excel 3.0 worksheet
// (BIFF3) and an Excel 97 workbook (BIFF8 in a compound document file).
// Each sheet holds the column names in its first row and one row per
// record below them; empty values leave their cells empty.
#include "database/ExportWriters.h"

#include <QDir>
#include <QSaveFile>

#include <cmath>
#include <cstring>

namespace vemra {

namespace {

class Bytes {
public:
    void u8(unsigned v) { data_.append(char(v & 0xFF)); }
    void u16(unsigned v)
    {
        u8(v);
        u8(v >> 8);
    }
    void u32(quint32 v)
    {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void f64(double v)
    {
        quint64 bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        u32(quint32(bits & 0xFFFFFFFFu));
        u32(quint32(bits >> 32));
    }
    void raw(const QByteArray& bytes) { data_.append(bytes); }
    void zeros(int n) { data_.append(QByteArray(n, '\0')); }
    int size() const { return int(data_.size()); }
    const QByteArray& data() const { return data_; }
    QByteArray& data() { return data_; }

private:
    QByteArray data_;
};

// A record of the BIFF and Lotus formats: type, length, body.
void Record(Bytes& out, unsigned type, const Bytes& body)
{
    out.u16(type);
    out.u16(unsigned(body.size()));
    out.raw(body.data());
}

void Write(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw ExportError(QStringLiteral("The file %1 could not be written: %2")
                              .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

// Every cell of a sheet in the order the formats keep them: the column
// names in row 0, then each row's values (row 1 on), empty values left out.
template <typename Label, typename Value>
void WriteCells(const ExportData& data, Label label, Value value)
{
    for (std::size_t c = 0; c < data.columns.size(); ++c) {
        label(0, c, data.columns[c].name);
    }
    for (std::size_t r = 0; r < data.rows.size(); ++r) {
        for (std::size_t c = 0; c < data.columns.size(); ++c) {
            const QVariant& v = data.rows[r][c];
            if (v.isValid()) {
                value(r + 1, c, v, data.columns[c].kind);
            }
        }
    }
}

void CheckSize(const ExportData& data, std::size_t max_rows, std::size_t max_columns, const char* format)
{
    if (data.rows.size() + 1 > max_rows || data.columns.size() > max_columns) {
        throw ExportError(QStringLiteral("%1 holds at most %2 rows and %3 columns; the data has %4 rows "
                                         "and %5 columns.")
                              .arg(QLatin1String(format))
                              .arg(max_rows - 1)
                              .arg(max_columns)
                              .arg(data.rows.size())
                              .arg(data.columns.size()));
    }
}

bool IsNumber(ExportKind kind)
{
    return kind == ExportKind::Integer || kind == ExportKind::Real || kind == ExportKind::Boolean;
}

double NumberOf(const QVariant& v, ExportKind kind)
{
    return kind == ExportKind::Boolean ? (v.toBool() ? 1.0 : 0.0) : v.toDouble();
}

// Text in a Windows code page, as the 8-bit formats hold it. A Lotus sheet
// cannot name its code page: its readers take the Western one.
QByteArray EightBit(const QString& text, int max_length, int code_page = 1252)
{
    return CodePageText(text.left(max_length), code_page);
}

// ---- Lotus 1-2-3 Release 3 -------------------------------------------

// An 80-bit IEEE extended real: 64-bit mantissa with its leading bit,
// 15-bit exponent biased by 16383, sign.
void Extended(Bytes& out, double v)
{
    if (v == 0.0 || !std::isfinite(v)) {
        out.zeros(10);
        return;
    }
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(v), &exponent);  // in [0.5, 1)
    const quint64 mantissa = quint64(std::ldexp(fraction, 64));
    out.u32(quint32(mantissa & 0xFFFFFFFFu));
    out.u32(quint32(mantissa >> 32));
    out.u16(unsigned(exponent - 1 + 16383) | (v < 0 ? 0x8000u : 0u));
}

} // namespace

void WriteLotusWk3(const QString& path, const QString& sheet_name, const ExportData& data)
{
    CheckSize(data, 8192, 256, "A Lotus WK3 sheet");
    Bytes out;
    const std::size_t last_row = data.rows.size();
    const std::size_t last_column = data.columns.empty() ? 0 : data.columns.size() - 1;
    {
        Bytes bof;
        bof.u16(0x1000);  // Release 3 file
        bof.u16(0x0004);
        bof.u32(0);
        bof.u16(unsigned(last_row));
        bof.u8(1);        // one sheet
        bof.u8(unsigned(last_column));
        bof.u16(0);
        bof.u16(0);
        bof.u8(1);
        bof.u8(2);
        bof.u32(0);
        bof.u32(0);
        Record(out, 0x0000, bof);
    }
    {
        // The sheet's name.
        Bytes name;
        name.u16(0x36B0);
        name.u16(0);
        name.raw(EightBit(sheet_name, 15));
        name.u8(0);
        Record(out, 0x001B, name);
    }
    auto label = [&out](std::size_t row, std::size_t column, const QString& text) {
        Bytes cell;
        cell.u16(unsigned(row));
        cell.u8(0);  // sheet
        cell.u8(unsigned(column));
        cell.u8('\'');  // left-aligned label
        cell.raw(EightBit(text, 500));
        cell.u8(0);
        Record(out, 0x0016, cell);
    };
    WriteCells(data, label, [&out, &label](std::size_t r, std::size_t c, const QVariant& v, ExportKind kind) {
        if (!IsNumber(kind)) {
            label(r, c, ExportText(v, kind));
            return;
        }
        Bytes cell;
        cell.u16(unsigned(r));
        cell.u8(0);
        cell.u8(unsigned(c));
        Extended(cell, NumberOf(v, kind));
        Record(out, 0x0017, cell);
    });
    Record(out, 0x0001, Bytes());
    Write(path, out.data());
}

// ---- Excel 3.0 (BIFF3) -------------------------------------------------

void WriteExcel3(const QString& path, const ExportData& data)
{
    CheckSize(data, 16384, 256, "An Excel 3.0 sheet");
    const int code_page = TextCodePage(data);
    Bytes out;
    {
        Bytes bof;
        bof.u16(0);
        bof.u16(0x0010);  // worksheet
        bof.u16(0);
        Record(out, 0x0209, bof);
    }
    {
        Bytes codepage;
        codepage.u16(unsigned(code_page));
        Record(out, 0x0042, codepage);
    }
    {
        Bytes font;
        font.u16(200);     // 10 points
        font.u16(0);
        font.u16(0x7FFF);  // automatic colour
        const QByteArray name("Arial");
        font.u8(unsigned(name.size()));
        font.raw(name);
        Record(out, 0x0231, font);
    }
    // Number formats 0 to 2, referred to by the cell formats below.
    for (const char* format : {"General", "hh:mm:ss", "yyyy-mm-dd hh:mm:ss"}) {
        Bytes f;
        f.u8(unsigned(std::strlen(format)));
        f.raw(QByteArray(format));
        Record(out, 0x001E, f);
    }
    // Cell formats: 0 the Normal style, 1 general cells, 2 times, 3 date-times.
    auto xf = [&out](unsigned format, bool style) {
        Bytes x;
        x.u8(0);                          // font
        x.u8(format);
        x.u8(style ? 0x05 : 0x01);        // locked; a style format
        x.u8(style ? 0x00 : 0x04);        // the number format differs from the style
        x.u16(style ? 0xFFF0 : 0x0000);   // no parent / parent style 0; general alignment
        x.u16(0xCE00);                    // no fill, automatic colours
        x.u32(0);                         // no borders
        Record(out, 0x0243, x);
    };
    xf(0, true);
    xf(0, false);
    xf(1, false);
    xf(2, false);
    {
        Bytes style;
        style.u16(0x8000);  // built-in style on format 0
        style.u8(0);        // Normal
        style.u8(0xFF);
        Record(out, 0x0293, style);
    }
    {
        Bytes dim;
        dim.u16(0);
        dim.u16(unsigned(data.rows.size() + 1));
        dim.u16(0);
        dim.u16(unsigned(data.columns.size()));
        dim.u16(0);
        Record(out, 0x0200, dim);
    }
    auto label = [&out, code_page](std::size_t row, std::size_t column, const QString& text) {
        const QByteArray bytes = EightBit(text, 255, code_page);
        Bytes cell;
        cell.u16(unsigned(row));
        cell.u16(unsigned(column));
        cell.u16(1);
        cell.u16(unsigned(bytes.size()));
        cell.raw(bytes);
        Record(out, 0x0204, cell);
    };
    WriteCells(data, label, [&out, &label](std::size_t r, std::size_t c, const QVariant& v, ExportKind kind) {
        if (!IsNumber(kind) && kind != ExportKind::Time && kind != ExportKind::DateTime) {
            label(r, c, ExportText(v, kind));
            return;
        }
        Bytes cell;
        cell.u16(unsigned(r));
        cell.u16(unsigned(c));
        double value = 0;
        unsigned format = 1;
        if (kind == ExportKind::Time) {
            value = DayFraction(v.toTime());
            format = 2;
        } else if (kind == ExportKind::DateTime) {
            value = SerialDate(v.toDateTime());
            format = 3;
        } else {
            value = NumberOf(v, kind);
        }
        cell.u16(format);
        cell.f64(value);
        Record(out, 0x0203, cell);
    });
    Record(out, 0x000A, Bytes());
    Write(path, out.data());
}

// ---- Excel 97 (BIFF8) --------------------------------------------------

namespace {

// A string with a 16-bit (long) or 8-bit (short) character count, held
// as UTF-16.
void UnicodeString(Bytes& out, const QString& text, bool long_count)
{
    if (long_count) {
        out.u16(unsigned(text.size()));
    } else {
        out.u8(unsigned(text.size()));
    }
    out.u8(0x01);  // uncompressed UTF-16
    for (QChar c : text) {
        out.u16(c.unicode());
    }
}

// Sheet names hold at most 31 characters and none of : \ / ? * [ ].
QString SheetName(const QString& name)
{
    QString clean;
    for (QChar c : name) {
        clean += QStringLiteral(":\\/?*[]").contains(c) || c.unicode() < 0x20 ? QLatin1Char('_') : c;
    }
    clean = clean.left(31);
    return clean.trimmed().isEmpty() ? QStringLiteral("Sheet1") : clean;
}

QByteArray Workbook(const QString& sheet_name, const ExportData& data)
{
    Bytes book;
    auto bof = [](Bytes& out, unsigned type) {
        Bytes b;
        b.u16(0x0600);  // BIFF8
        b.u16(type);
        b.u16(0x0DBB);
        b.u16(0x07CC);
        b.u32(0);
        b.u32(0x00000006);
        Record(out, 0x0809, b);
    };
    bof(book, 0x0005);  // workbook globals
    {
        Bytes codepage;
        codepage.u16(1200);  // UTF-16
        Record(book, 0x0042, codepage);
    }
    {
        Bytes window;
        window.u16(0);
        window.u16(0);
        window.u16(0x4000);
        window.u16(0x2000);
        window.u16(0x0038);
        window.u16(0);
        window.u16(0);
        window.u16(1);
        window.u16(0x0258);
        Record(book, 0x003D, window);
    }
    // Four fonts; the file format has no font number 4.
    for (int i = 0; i < 4; ++i) {
        Bytes font;
        font.u16(200);
        font.u16(0);
        font.u16(0x7FFF);
        font.u16(400);  // normal weight
        font.u16(0);
        font.u8(0);
        font.u8(0);
        font.u8(0);
        font.u8(0);
        UnicodeString(font, QStringLiteral("Arial"), false);
        Record(book, 0x0031, font);
    }
    // Cell formats: 0 to 14 styles, 15 the default cell format, 16 times
    // (built-in number format 21, h:mm:ss) and 17 date-times (22).
    auto xf = [&book](unsigned font, unsigned format, bool style, unsigned used) {
        Bytes x;
        x.u16(font);
        x.u16(format);
        x.u16(style ? 0xFFF5 : 0x0001);
        x.u8(0x20);  // bottom aligned
        x.u8(0);
        x.u8(0);
        x.u8(used);
        x.u32(0);
        x.u32(0);
        x.u16(0x20C0);  // automatic pattern colours
        Record(book, 0x00E0, x);
    };
    xf(0, 0, true, 0x00);
    for (int i = 1; i < 15; ++i) {
        xf(i <= 2 ? 1 : i <= 4 ? 2 : 0, 0, true, 0xF4);
    }
    xf(0, 0, false, 0x00);
    xf(0, 21, false, 0x04);
    xf(0, 22, false, 0x04);
    {
        Bytes style;
        style.u16(0x8000);
        style.u8(0);
        style.u8(0xFF);
        Record(book, 0x0293, style);
    }
    const int boundsheet_at = book.size();
    {
        Bytes sheet;
        sheet.u32(0);  // the sheet's offset, filled in below
        sheet.u8(0);   // visible
        sheet.u8(0);   // worksheet
        UnicodeString(sheet, SheetName(sheet_name), false);
        Record(book, 0x0085, sheet);
    }
    Record(book, 0x000A, Bytes());

    const quint32 sheet_at = quint32(book.size());
    for (int i = 0; i < 4; ++i) {
        book.data()[boundsheet_at + 4 + i] = char((sheet_at >> (8 * i)) & 0xFF);
    }
    bof(book, 0x0010);  // worksheet
    // Column widths in 1/256 of a character, by the kind of the column.
    for (std::size_t c = 0; c < data.columns.size(); ++c) {
        const ExportKind kind = data.columns[c].kind;
        const unsigned chars = kind == ExportKind::Text       ? 20
                               : kind == ExportKind::DateTime ? 19
                               : kind == ExportKind::Real     ? 14
                                                              : 10;
        Bytes info;
        info.u16(unsigned(c));
        info.u16(unsigned(c));
        info.u16(chars * 256);
        info.u16(15);
        info.u16(0);
        info.u16(0);
        Record(book, 0x007D, info);
    }
    {
        Bytes dim;
        dim.u32(0);
        dim.u32(quint32(data.rows.size() + 1));
        dim.u16(0);
        dim.u16(unsigned(data.columns.size()));
        dim.u16(0);
        Record(book, 0x0200, dim);
    }
    auto label = [&book](std::size_t row, std::size_t column, const QString& text) {
        Bytes cell;
        cell.u16(unsigned(row));
        cell.u16(unsigned(column));
        cell.u16(15);
        UnicodeString(cell, text.left(255), true);
        Record(book, 0x0204, cell);
    };
    WriteCells(data, label, [&book, &label](std::size_t r, std::size_t c, const QVariant& v, ExportKind kind) {
        if (kind == ExportKind::Text) {
            label(r, c, v.toString());
            return;
        }
        Bytes cell;
        cell.u16(unsigned(r));
        cell.u16(unsigned(c));
        if (kind == ExportKind::Time) {
            cell.u16(16);
            cell.f64(DayFraction(v.toTime()));
        } else if (kind == ExportKind::DateTime) {
            cell.u16(17);
            cell.f64(SerialDate(v.toDateTime()));
        } else {
            cell.u16(15);
            cell.f64(NumberOf(v, kind));
        }
        Record(book, 0x0203, cell);
    });
    {
        // The sheet's window, after its cells.
        Bytes window;
        window.u16(0x06B6);
        window.u16(0);
        window.u16(0);
        window.u16(64);
        window.u16(0);
        window.u16(0);
        window.u16(0);
        window.u32(0);
        Record(book, 0x023E, window);
    }
    Record(book, 0x000A, Bytes());
    return book.data();
}

constexpr quint32 free_sector = 0xFFFFFFFFu;
constexpr quint32 end_of_chain = 0xFFFFFFFEu;
constexpr quint32 fat_sector = 0xFFFFFFFDu;
constexpr quint32 no_stream = 0xFFFFFFFFu;
constexpr int sector_size = 512;

void DirectoryEntry(Bytes& out, const QString& name, unsigned type, quint32 child, quint32 start,
                    quint32 size)
{
    Bytes entry;
    for (QChar c : name) {
        entry.u16(c.unicode());
    }
    entry.zeros(64 - entry.size());
    entry.u16(name.isEmpty() ? 0 : unsigned((name.size() + 1) * 2));
    entry.u8(type);
    entry.u8(type == 0 ? 0 : 1);  // black
    entry.u32(no_stream);
    entry.u32(no_stream);
    entry.u32(child);
    entry.zeros(16);  // class id
    entry.u32(0);     // state bits
    entry.zeros(16);  // creation and modification times
    entry.u32(start);
    entry.u32(size);
    entry.u32(0);
    out.raw(entry.data());
}

// A compound document file (version 3, 512-byte sectors) that holds one
// stream, "Workbook". The stream is kept at 4096 bytes or more, so that it
// lives in normal sectors and the file needs no mini stream.
QByteArray CompoundFile(QByteArray stream)
{
    if (stream.size() < 4096) {
        stream.append(QByteArray(4096 - stream.size(), '\0'));
    }
    const quint32 stream_size = quint32(stream.size());
    const quint32 stream_sectors = (stream_size + sector_size - 1) / sector_size;
    stream.append(QByteArray(int(stream_sectors * sector_size - stream_size), '\0'));
    const quint32 directory_sector = stream_sectors;
    quint32 fat_sectors = 1;
    while ((stream_sectors + 1 + fat_sectors) > fat_sectors * (sector_size / 4)) {
        ++fat_sectors;
    }
    if (fat_sectors > 109) {
        throw ExportError(QStringLiteral("The workbook is too large for an Excel 8.0 file."));
    }
    const quint32 first_fat = directory_sector + 1;

    Bytes header;
    header.raw(QByteArray::fromHex("D0CF11E0A1B11AE1"));
    header.zeros(16);
    header.u16(0x003E);
    header.u16(0x0003);
    header.u16(0xFFFE);
    header.u16(9);  // 512-byte sectors
    header.u16(6);  // 64-byte mini sectors
    header.zeros(6);
    header.u32(0);
    header.u32(fat_sectors);
    header.u32(directory_sector);
    header.u32(0);
    header.u32(4096);
    header.u32(end_of_chain);  // no mini FAT
    header.u32(0);
    header.u32(end_of_chain);  // no DIFAT sectors
    header.u32(0);
    for (quint32 i = 0; i < 109; ++i) {
        header.u32(i < fat_sectors ? first_fat + i : free_sector);
    }

    Bytes directory;
    DirectoryEntry(directory, QStringLiteral("Root Entry"), 5, 1, end_of_chain, 0);
    DirectoryEntry(directory, QStringLiteral("Workbook"), 2, no_stream, 0, stream_size);
    DirectoryEntry(directory, QString(), 0, no_stream, 0, 0);
    DirectoryEntry(directory, QString(), 0, no_stream, 0, 0);

    Bytes fat;
    for (quint32 s = 0; s < stream_sectors; ++s) {
        fat.u32(s + 1 < stream_sectors ? s + 1 : end_of_chain);
    }
    fat.u32(end_of_chain);  // the directory
    for (quint32 i = 0; i < fat_sectors; ++i) {
        fat.u32(fat_sector);
    }
    while (fat.size() < int(fat_sectors) * sector_size) {
        fat.u32(free_sector);
    }

    QByteArray file = header.data();
    file.append(stream);
    file.append(directory.data());
    file.append(fat.data());
    return file;
}

} // namespace

void WriteExcel8(const QString& path, const QString& sheet_name, const ExportData& data)
{
    CheckSize(data, 65536, 256, "An Excel 8.0 sheet");
    Write(path, CompoundFile(Workbook(sheet_name, data)));
}

} // namespace vemra
