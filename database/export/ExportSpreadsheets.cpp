// The spreadsheet formats of the export, written from their published file
// formats: a Lotus 1-2-3 Release 3 worksheet (WK3), an Excel 3.0 worksheet
// (BIFF3) and an Excel 97 workbook (BIFF8 in a compound document file).
// Each sheet holds the column names in its first row and one row per
// record below them; empty values leave their cells empty.
#include "database/export/ExportWriters.h"

#include <QDir>
#include <QFile>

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

// A file written record by record, with a small buffer; a count that is
// known only at the end is patched in place afterwards.
class SheetFile {
public:
    explicit SheetFile(const QString& path) : file_(path)
    {
        // Unbuffered: the records are buffered here already, and a failed
        // write then keeps the system's reason (a full disk).
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            fail();
        }
    }
    void append(const Bytes& bytes)
    {
        buffer_.append(bytes.data());
        if (buffer_.size() >= 1 << 16) {
            flush();
        }
    }
    qint64 pos() const { return written_ + buffer_.size(); }
    // Replaces bytes already appended, at `at` from the start of the file.
    void patch(qint64 at, const QByteArray& bytes)
    {
        flush();
        if (!file_.seek(at) || file_.write(bytes) != bytes.size() || !file_.seek(written_)) {
            fail();
        }
    }
    void finish()
    {
        flush();
        if (!file_.flush()) {
            fail();
        }
        file_.close();
    }

private:
    void flush()
    {
        // A short write (the disk filled up during it) is tried again for
        // the rest, which then fails with the system's reason.
        qint64 done = 0;
        while (done < buffer_.size()) {
            const qint64 n = file_.write(buffer_.constData() + done, buffer_.size() - done);
            if (n <= 0) {
                fail();
            }
            done += n;
        }
        written_ += buffer_.size();
        buffer_.clear();
    }
    [[noreturn]] void fail()
    {
        throw ExportError(QStringLiteral("The file %1 could not be written: %2")
                              .arg(QDir::toNativeSeparators(file_.fileName()), file_.errorString()));
    }

    QFile file_;
    QByteArray buffer_;
    qint64 written_ = 0;
};

QByteArray Le(quint32 v, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i) {
        out.append(char((v >> (8 * i)) & 0xFF));
    }
    return out;
}

// A record of the BIFF and Lotus formats, appended to the file.
void Record(SheetFile& out, unsigned type, const Bytes& body)
{
    Bytes record;
    Record(record, type, body);
    out.append(record);
}

QString TooLarge(const char* format, qint64 max_rows, std::size_t max_columns)
{
    return QStringLiteral("%1 holds at most %2 rows and %3 columns below the column names")
        .arg(QLatin1String(format))
        .arg(max_rows)
        .arg(max_columns);
}

void CheckColumns(const ExportSource& rows, qint64 max_rows, std::size_t max_columns, const char* format)
{
    if (rows.columns().size() > max_columns) {
        throw ExportError(TooLarge(format, max_rows, max_columns) +
                          QStringLiteral("; the data has %1 columns.").arg(rows.columns().size()));
    }
}

void CheckRows(qint64 rows, qint64 max_rows, std::size_t max_columns, const char* format)
{
    if (rows > max_rows) {
        throw ExportError(TooLarge(format, max_rows, max_columns) +
                          QStringLiteral("; the data has %1 rows.").arg(rows));
    }
}

// Every cell of a sheet in the order the formats keep them: the column
// names in row 0, then each row's values (row 1 on), empty values left
// out. Stops with an error naming the limit at the first row past
// `max_rows`; returns the number of rows.
template <typename Label, typename Value>
qint64 WriteCells(ExportSource& rows, qint64 max_rows, std::size_t max_columns, const char* format,
                  Label label, Value value)
{
    const auto& columns = rows.columns();
    for (std::size_t c = 0; c < columns.size(); ++c) {
        label(0, c, columns[c].name);
    }
    ExportRow row;
    qint64 r = 0;
    while (rows.next(row)) {
        if (r + 1 > max_rows) {
            throw ExportError(TooLarge(format, max_rows, max_columns) +
                              QStringLiteral("; the data has more."));
        }
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (row[c].isValid()) {
                value(std::size_t(r + 1), c, row[c], columns[c].kind);
            }
        }
        ++r;
    }
    return r;
}

// The width of a column in characters, by its kind: a date-time's 19
// characters fit.
unsigned ColumnChars(ExportKind kind)
{
    return kind == ExportKind::Text       ? 20
           : kind == ExportKind::DateTime ? 20
           : kind == ExportKind::Real     ? 14
                                          : 10;
}

bool IsNumber(ExportKind kind)
{
    return kind == ExportKind::Integer || kind == ExportKind::Real || kind == ExportKind::Boolean;
}

double NumberOf(const QVariant& v, ExportKind kind)
{
    return kind == ExportKind::Boolean ? (v.toBool() ? 1.0 : 0.0) : v.toDouble();
}

// Text in a Windows code page, as the Excel 3.0 sheet holds it.
QByteArray EightBit(const QString& text, int max_length, int code_page)
{
    return CodePageText(text.left(max_length), code_page);
}

// The labels of a Lotus sheet name no code page, and its readers differ:
// LibreOffice decodes them as the DOS code page 437, gnumeric as the
// multi-byte set whose single bytes are those of code page 850. A label
// therefore holds the characters that both code pages place alike; any
// other character becomes "?".
const char16_t lotus_upper_half[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0, 0x00A3, 0, 0, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0, 0, 0,
    0, 0x2563, 0x2551, 0x2557, 0x255D, 0, 0, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0, 0,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0x2518, 0x250C, 0x2588, 0x2584, 0, 0, 0x2580,
    0, 0x00DF, 0, 0, 0, 0, 0x00B5, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0x00B1, 0, 0, 0, 0, 0x00F7, 0,
    0x00B0, 0, 0x00B7, 0, 0, 0x00B2, 0x25A0, 0x00A0,
};

QByteArray LotusText(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        char byte = '?';
        if (c >= 0x20 && c < 0x7F) {
            byte = char(c);
        } else {
            for (int i = 0; i < 128; ++i) {
                if (lotus_upper_half[i] != 0 && lotus_upper_half[i] == c) {
                    byte = char(0x80 + i);
                    break;
                }
            }
        }
        out.append(byte);
    }
    return out;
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

qint64 WriteLotusWk3(const QString& path, const QString& sheet_name, ExportSource& rows)
{
    constexpr qint64 max_rows = 8191;
    constexpr std::size_t max_columns = 256;
    const char* format = "A Lotus WK3 sheet";
    CheckColumns(rows, max_rows, max_columns, format);
    SheetFile out(path);
    const std::size_t last_column = rows.columns().empty() ? 0 : rows.columns().size() - 1;
    constexpr qint64 last_row_at = 4 + 8;  // in the BOF record, patched at the end
    {
        Bytes bof;
        bof.u16(0x1000);  // Release 3 file
        bof.u16(0x0004);
        bof.u32(0);
        bof.u16(0);       // the last row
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
        name.raw(LotusText(sheet_name.left(15)));
        name.u8(0);
        Record(out, 0x001B, name);
    }
    auto label = [&out](std::size_t row, std::size_t column, const QString& text) {
        Bytes cell;
        cell.u16(unsigned(row));
        cell.u8(0);  // sheet
        cell.u8(unsigned(column));
        cell.u8('\'');  // left-aligned label
        cell.raw(LotusText(text.left(500)));
        cell.u8(0);
        Record(out, 0x0016, cell);
    };
    const qint64 written = WriteCells(
        rows, max_rows, max_columns, format, label,
        [&out, &label](std::size_t r, std::size_t c, const QVariant& v, ExportKind kind) {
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
    out.patch(last_row_at, Le(quint32(written), 2));
    out.finish();
    return written;
}

// ---- Excel 3.0 (BIFF3) -------------------------------------------------

qint64 WriteExcel3(const QString& path, ExportSource& rows)
{
    constexpr qint64 max_rows = 16383;
    constexpr std::size_t max_columns = 256;
    const char* format = "An Excel 3.0 sheet";
    CheckColumns(rows, max_rows, max_columns, format);
    const ExportSurvey survey = SurveyRows(rows);
    CheckRows(survey.rows, max_rows, max_columns, format);
    const int code_page = survey.code_page;
    SheetFile out(path);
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
    for (const char* number_format : {"General", "hh:mm:ss", "yyyy-mm-dd hh:mm:ss"}) {
        Bytes f;
        f.u8(unsigned(std::strlen(number_format)));
        f.raw(QByteArray(number_format));
        Record(out, 0x001E, f);
    }
    // Cell formats: 0 the Normal style, 1 general cells, 2 times, 3 date-times.
    auto xf = [&out](unsigned number_format, bool style) {
        Bytes x;
        x.u8(0);                          // font
        x.u8(number_format);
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
    // Column widths in 1/256 of a character, as in an Excel 8.0 sheet.
    for (std::size_t c = 0; c < rows.columns().size(); ++c) {
        Bytes info;
        info.u16(unsigned(c));
        info.u16(unsigned(c));
        info.u16(ColumnChars(rows.columns()[c].kind) * 256);
        info.u16(1);
        info.u16(0);
        info.u16(0);
        Record(out, 0x007D, info);
    }
    {
        Bytes dim;
        dim.u16(0);
        dim.u16(unsigned(survey.rows + 1));
        dim.u16(0);
        dim.u16(unsigned(rows.columns().size()));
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
    const qint64 written = WriteCells(rows, max_rows, max_columns, format, label,
               [&out, &label](std::size_t r, std::size_t c, const QVariant& v, ExportKind kind) {
        if (!IsNumber(kind) && kind != ExportKind::Time && kind != ExportKind::DateTime) {
            label(r, c, ExportText(v, kind));
            return;
        }
        Bytes cell;
        cell.u16(unsigned(r));
        cell.u16(unsigned(c));
        double value = 0;
        unsigned number_format = 1;
        if (kind == ExportKind::Time) {
            value = DayFraction(v.toTime());
            number_format = 2;
        } else if (kind == ExportKind::DateTime) {
            value = SerialDate(v.toDateTime());
            number_format = 3;
        } else {
            value = NumberOf(v, kind);
        }
        cell.u16(number_format);
        cell.f64(value);
        Record(out, 0x0203, cell);
    });
    Record(out, 0x000A, Bytes());
    out.finish();
    return written;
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

// The Workbook stream, appended to `book` from where it stands (offset 0
// of the stream); returns the number of rows written.
qint64 Workbook(SheetFile& file, qint64 stream_start, const QString& sheet_name, ExportSource& rows)
{
    constexpr qint64 max_rows = 65535;
    constexpr std::size_t max_columns = 256;
    const char* format_name = "An Excel 8.0 sheet";
    CheckColumns(rows, max_rows, max_columns, format_name);
    const auto& columns = rows.columns();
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
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const unsigned chars = ColumnChars(columns[c].kind);
        Bytes info;
        info.u16(unsigned(c));
        info.u16(unsigned(c));
        info.u16(chars * 256);
        info.u16(15);
        info.u16(0);
        info.u16(0);
        Record(book, 0x007D, info);
    }
    // The rows of DIMENSIONS are patched in once they are known.
    const qint64 dimension_rows_at = stream_start + book.size() + 4 + 4;
    {
        Bytes dim;
        dim.u32(0);
        dim.u32(0);
        dim.u16(0);
        dim.u16(unsigned(columns.size()));
        dim.u16(0);
        Record(book, 0x0200, dim);
    }
    file.append(book);
    auto label = [&file](std::size_t row, std::size_t column, const QString& text) {
        Bytes cell;
        cell.u16(unsigned(row));
        cell.u16(unsigned(column));
        cell.u16(15);
        UnicodeString(cell, text.left(255), true);
        Record(file, 0x0204, cell);
    };
    const qint64 written = WriteCells(rows, max_rows, max_columns, format_name, label,
                                      [&file, &label](std::size_t r, std::size_t c, const QVariant& v, ExportKind kind) {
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
        Record(file, 0x0203, cell);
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
        Record(file, 0x023E, window);
    }
    Record(file, 0x000A, Bytes());
    file.patch(dimension_rows_at, Le(quint32(written + 1), 4));
    return written;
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

constexpr quint32 difat_sector = 0xFFFFFFFCu;

// A compound document file (version 3, 512-byte sectors) that holds one
// stream, "Workbook", in the sectors from 0 on. The stream is kept at 4096
// bytes or more, so that it lives in normal sectors and the file needs no
// mini stream. After it come the directory, the FAT and, when the header's
// 109 places do not hold every FAT sector, the DIFAT sectors that list the
// rest. The header is written last, when the sizes are known.
qint64 WriteCompoundFile(const QString& path, const QString& sheet_name, ExportSource& rows)
{
    SheetFile out(path);
    {
        Bytes placeholder;
        placeholder.zeros(sector_size);
        out.append(placeholder);
    }
    const qint64 written = Workbook(out, sector_size, sheet_name, rows);
    qint64 stream_bytes = out.pos() - sector_size;
    if (stream_bytes < 4096) {
        Bytes pad;
        pad.zeros(int(4096 - stream_bytes));
        out.append(pad);
        stream_bytes = 4096;
    }
    if (stream_bytes > 0x7FFFFFFF) {
        throw ExportError(QStringLiteral("An Excel 8.0 workbook holds at most 2 GB; the data needs more."));
    }
    const quint32 stream_size = quint32(stream_bytes);
    const quint32 stream_sectors = (stream_size + sector_size - 1) / sector_size;
    {
        Bytes pad;
        pad.zeros(int(qint64(stream_sectors) * sector_size - stream_size));
        out.append(pad);
    }
    const quint32 directory_sector = stream_sectors;
    constexpr quint32 per_sector = sector_size / 4;
    constexpr quint32 in_header = 109;
    quint32 fat_sectors = 1;
    quint32 difat_sectors = 0;
    for (;;) {
        difat_sectors = fat_sectors <= in_header ? 0 : (fat_sectors - in_header + per_sector - 2) / (per_sector - 1);
        if (stream_sectors + 1 + fat_sectors + difat_sectors <= fat_sectors * per_sector) {
            break;
        }
        ++fat_sectors;
    }
    const quint32 first_fat = directory_sector + 1;
    const quint32 first_difat = first_fat + fat_sectors;

    {
        Bytes directory;
        DirectoryEntry(directory, QStringLiteral("Root Entry"), 5, 1, end_of_chain, 0);
        DirectoryEntry(directory, QStringLiteral("Workbook"), 2, no_stream, 0, stream_size);
        DirectoryEntry(directory, QString(), 0, no_stream, 0, 0);
        DirectoryEntry(directory, QString(), 0, no_stream, 0, 0);
        out.append(directory);
    }
    {
        Bytes fat;
        auto entry = [&fat, &out](quint32 value) {
            fat.u32(value);
            if (fat.size() >= 1 << 16) {
                out.append(fat);
                fat.data().clear();
            }
        };
        for (quint32 s = 0; s < stream_sectors; ++s) {
            entry(s + 1 < stream_sectors ? s + 1 : end_of_chain);
        }
        entry(end_of_chain);  // the directory
        for (quint32 i = 0; i < fat_sectors; ++i) {
            entry(fat_sector);
        }
        for (quint32 i = 0; i < difat_sectors; ++i) {
            entry(difat_sector);
        }
        for (quint32 i = stream_sectors + 1 + fat_sectors + difat_sectors; i < fat_sectors * per_sector; ++i) {
            entry(free_sector);
        }
        out.append(fat);
    }
    {
        Bytes difat;
        quint32 listed = in_header;
        for (quint32 d = 0; d < difat_sectors; ++d) {
            for (quint32 i = 0; i < per_sector - 1; ++i, ++listed) {
                difat.u32(listed < fat_sectors ? first_fat + listed : free_sector);
            }
            difat.u32(d + 1 < difat_sectors ? first_difat + d + 1 : end_of_chain);
        }
        out.append(difat);
    }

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
    header.u32(difat_sectors == 0 ? end_of_chain : first_difat);
    header.u32(difat_sectors);
    for (quint32 i = 0; i < in_header; ++i) {
        header.u32(i < fat_sectors ? first_fat + i : free_sector);
    }
    out.patch(0, header.data());
    out.finish();
    return written;
}

} // namespace

qint64 WriteExcel8(const QString& path, const QString& sheet_name, ExportSource& rows)
{
    return WriteCompoundFile(path, sheet_name, rows);
}

} // namespace vemra
