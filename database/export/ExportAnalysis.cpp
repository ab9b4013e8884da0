// The formats for analysis: CSV, an Excel workbook (libxlsxwriter) and an
// SPSS system file (ReadStat). Each writes the rows as they are pulled, so
// that memory stays bounded whatever the size of the table.
#include "database/export/ExportWriters.h"

#include "database/TableColumns.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QtEndian>

#include <readstat.h>
#include <xlsxwriter.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vemra {

namespace {

// The milliseconds appear only when they are not zero, so 14:07:09 on 5 March 2024 gives
// "2024-03-05T14:07:09" and a quarter of a second later "2024-03-05T14:07:09.250". AppendCsvField
// builds the same text by hand through PutIsoTime; a change to one form has to be made in both.
QString IsoDateTime(const QDateTime& value)
{
    return value.toString(value.time().msec() != 0 ? QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")
                                                   : QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

QString IsoTime(const QTime& value)
{
    return value.toString(value.msec() != 0 ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
}

// The shortest text that reads back as the same double, "." as separator.
QString RealText(double value)
{
    // NaN becomes an empty text, which in the CSV file looks the same as NULL. Infinity needs a
    // case of its own so that its spelling is fixed here.
    if (std::isnan(value)) {
        return QString();
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("Inf") : QStringLiteral("-Inf");
    }
    // QString::number uses the C locale whatever the user's settings are, so the point stays a
    // point and cannot clash with the comma between fields. 0.1 gives "0.1", not a row of 17
    // digits.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// RFC 4180: a text is always quoted (so that an empty text differs from
// NULL), a quotation mark doubled.
QString CsvField(const QVariant& value, ExportKind kind)
{
    // NULL leaves nothing between the commas, while an empty text gives a pair of quotation marks,
    // so a reader can tell the two apart.
    if (!value.isValid() || value.isNull()) {
        return QString();
    }
    switch (kind) {
    case ExportKind::Real:
        return RealText(value.toDouble());
    case ExportKind::Time:
        return IsoTime(value.toTime());
    case ExportKind::DateTime:
        return IsoDateTime(value.toDateTime());
    case ExportKind::Text: {
        QString quoted = value.toString();
        quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
        return QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    case ExportKind::Integer:
    case ExportKind::Boolean:
        return ExportText(value, kind);
    }
    // Every kind returns inside the switch. This line only serves a value outside the enumeration.
    return QString();
}

// The bytes of the CSV file, handed to the file in pieces of about 256 KB.
class CsvBuffer {
public:
    // The 4096 bytes on top of the capacity leave room for the row that crosses the limit, so that
    // the buffer need not usually grow. A longer row still fits, since the vector grows by itself.
    CsvBuffer(QSaveFile& file, const QString& path) : file_(file), path_(path) { bytes_.reserve(capacity + 4096); }
    void put(char c) { bytes_.push_back(c); }
    void put(const char* data, std::size_t n) { bytes_.insert(bytes_.end(), data, data + n); }
    // WriteCsv calls this after a finished row, so the buffer may pass its capacity by up to one
    // row, and each piece handed to the file ends at the end of a row.
    void flushIfFull()
    {
        if (bytes_.size() >= capacity) {
            flush();
        }
    }
    void flush()
    {
        // A piece this large goes past the file's buffer: a failure (a full
        // disk, a file size limit) is seen here, with the system's reason.
        // After a short write the next try fails with the reason.
        qint64 done = 0;
        const auto size = qint64(bytes_.size());
        // write may take only part of the bytes. The loop continues from the first byte not yet
        // taken, and zero bytes count as a failure, as otherwise the loop would not end.
        while (done < size) {
            const qint64 n = file_.write(bytes_.data() + done, size - done);
            if (n <= 0) {
                // The reason is read before cancelWriting, which sets an error text of its own.
                // After cancelWriting a commit of the QSaveFile can no longer put the file in
                // place.
                const QString reason = file_.errorString();
                file_.cancelWriting();
                throw ExportError(QStringLiteral("The file %1 could not be written: %2")
                                      .arg(QDir::toNativeSeparators(path_), reason));
            }
            done += n;
        }
        // clear keeps the vector's memory, so the next piece is laid out without a new allocation.
        bytes_.clear();
    }

private:
    static constexpr std::size_t capacity = 256 * 1024;
    QSaveFile& file_;
    QString path_;
    std::vector<char> bytes_;
};

// Two digits, or more with `width`, of a number that is not negative.
char* PutDigits(char* p, int value, int width)
{
    // The digits are filled in from the right: 7 with width 2 gives "07". Digits beyond the width
    // are dropped, so 123 with width 2 would give "23", and the callers have to pass a fitting
    // width. No zero byte is written; the returned pointer stands just after the last digit.
    for (int i = width - 1; i >= 0; --i) {
        p[i] = char('0' + value % 10);
        value /= 10;
    }
    return p + width;
}

// "HH:mm:ss", with ".zzz" when the time has milliseconds.
char* PutIsoTime(char* p, const QTime& t)
{
    p = PutDigits(p, t.hour(), 2);
    *p++ = ':';
    p = PutDigits(p, t.minute(), 2);
    *p++ = ':';
    p = PutDigits(p, t.second(), 2);
    // The same rule as in IsoTime: a whole second gets no fraction, and 5 milliseconds give ".005"
    // because of the width of 3.
    if (t.msec() != 0) {
        *p++ = '.';
        p = PutDigits(p, t.msec(), 3);
    }
    return p;
}

// The field as CsvField gives it, appended as UTF-8 without a text made
// for it.
void AppendCsvField(CsvBuffer& out, const QVariant& value, ExportKind kind)
{
    // Nothing is appended for NULL. The comma that separates the field is written by WriteCsv, so
    // the field still counts as a column.
    if (!value.isValid() || value.isNull()) {
        return;
    }
    // Room for the longest value built here: an integer takes at most 20 characters with its sign,
    // and a date and time with milliseconds takes 23. Texts do not pass through this array.
    char text[48];
    switch (kind) {
    case ExportKind::Real: {
        const double x = value.toDouble();
        // NaN and the infinities go through RealText, so that they are spelled as in CsvField;
        // ShortestRealText is called for finite values only.
        if (!std::isfinite(x)) {
            const QByteArray special = RealText(x).toLatin1();
            out.put(special.constData(), std::size_t(special.size()));
        } else {
            out.put(text, std::size_t(ShortestRealText(x, text)));
        }
        return;
    }
    case ExportKind::Integer: {
        const auto r = std::to_chars(text, text + sizeof text, value.toLongLong());
        out.put(text, std::size_t(r.ptr - text));
        return;
    }
    case ExportKind::Boolean:
        out.put(value.toBool() ? '1' : '0');
        return;
    case ExportKind::Time: {
        const QTime t = value.toTime();
        out.put(text, std::size_t(PutIsoTime(text, t) - text));
        return;
    }
    case ExportKind::DateTime: {
        const QDateTime dt = value.toDateTime();
        const QDate d = dt.date();
        // PutDigits with width 4 would cut the year 12024 down to "2024", and a negative year has
        // no digits it could write, so such years take the slower way through Qt.
        if (d.year() < 1 || d.year() > 9999) {
            // Years that the four digits of "yyyy" do not hold as such.
            const QByteArray utf8 = IsoDateTime(dt).toUtf8();
            out.put(utf8.constData(), std::size_t(utf8.size()));
            return;
        }
        char* p = PutDigits(text, d.year(), 4);
        *p++ = '-';
        p = PutDigits(p, d.month(), 2);
        *p++ = '-';
        p = PutDigits(p, d.day(), 2);
        *p++ = 'T';
        p = PutIsoTime(p, dt.time());
        out.put(text, std::size_t(p - text));
        return;
    }
    case ExportKind::Text: {
        const QString s = value.toString();
        out.put('"');
        const char16_t* u = reinterpret_cast<const char16_t*>(s.utf16());
        const qsizetype n = s.size();
        qsizetype i = 0;
        // Most of the work for plain ASCII happens here, one byte per character, with each
        // quotation mark written twice. The loop stops at the first character from 0x80 on and
        // leaves the rest to the conversion below.
        for (; i < n && u[i] < 0x80; ++i) {
            if (u[i] == u'"') {
                out.put('"');
            }
            out.put(char(u[i]));
        }
        // A surrogate is above 0x80 too, so the loop stops at the first half of a pair and the
        // pair is converted as a whole.
        if (i < n) {
            // The rest as QString::toUtf8 encodes it.
            const QByteArray rest = QStringView(s).mid(i).toUtf8();
            // Looking for the quotation mark byte by byte is correct in UTF-8, since every byte of
            // a multi-byte character is 0x80 or higher and cannot be taken for one.
            for (const char c : rest) {
                if (c == '"') {
                    out.put('"');
                }
                out.put(c);
            }
        }
        out.put('"');
        return;
    }
    }
}

QString CsvName(const QString& name)
{
    // Column names are treated as texts and so are quoted; a name with a comma or a quotation mark
    // in it stays one field of the header row.
    return CsvField(name, ExportKind::Text);
}

// XML, and so a workbook, cannot carry most control characters.
QByteArray XmlSafeUtf8(const QString& text)
{
    return XmlSafeText(text).toUtf8();
}

// The same into `out`, whose room is used again from value to value: an
// ASCII text is copied byte by byte, any other made safe by XmlSafeText.
const QByteArray& XmlSafeUtf8(const QString& text, QByteArray& out)
{
    // The result is a reference to `out`, so it, and a pointer taken from it, holds only until the
    // next call with the same array.
    const char16_t* u = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    out.resize(n);
    char* p = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i];
        if (c >= 0x80) {
            // One character outside ASCII discards what was copied so far, and the whole text is
            // converted again from its start.
            out = XmlSafeUtf8(text);
            return out;
        }
        // A control character other than tab, line feed and carriage return becomes a question
        // mark, so the text keeps its length: "a", 0x01, "b" gives "a?b".
        p[i] = c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r' ? '?' : char(c);
    }
    return out;
}

// Whether valid UTF-8 goes into a workbook as it is: no control character
// but tab and line ends (nor a zero byte), no U+FFFE or U+FFFF.
bool XmlSafeBytes(const char* text, int bytes)
{
    // The bytes are read as unsigned, because a plain char may be signed, and then the bytes of
    // multi-byte characters would count as less than 0x20 and be taken for control characters.
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (int i = 0; i < bytes; ++i) {
        const unsigned char c = p[i];
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            return false;
        }
        // U+FFFE is EF BF BE in UTF-8 and U+FFFF is EF BF BF. The test on i + 2 keeps the look
        // ahead inside the given length.
        if (c == 0xEF && i + 2 < bytes && p[i + 1] == 0xBF && (p[i + 2] == 0xBE || p[i + 2] == 0xBF)) {
            return false;
        }
    }
    return true;
}

// The characters of an integer in decimal, its sign included.
int DecimalLength(qlonglong n)
{
    // The longest 64-bit integer, -9223372036854775808, has 20 characters, so to_chars cannot run
    // out of room here.
    char digits[24];
    return int(std::to_chars(digits, digits + sizeof digits, n).ptr - digits);
}

// The value labels a legend lists at its end: "[0=Form A; 1=Form B]".
std::vector<std::pair<QString, QString>> LegendValueLabels(const QString& legend)
{
    std::vector<std::pair<QString, QString>> labels;
    // The list has to stand at the very end of the legend, with at most a full stop and blanks
    // after it, and must hold at least one "=". A bracket in the middle of the legend is not taken
    // for value labels.
    static const QRegularExpression list(QStringLiteral("\\[([^\\[\\]]*=[^\\[\\]]*)\\]\\.?\\s*$"));
    const QRegularExpressionMatch m = list.match(legend);
    if (!m.hasMatch()) {
        return labels;
    }
    for (const QString& entry : m.captured(1).split(QLatin1Char(';'))) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        // One entry without "=", or with nothing before it, gives up the whole list rather than
        // part of it: "[0=Form A; other]" yields no labels. This also holds for the empty entry
        // after a closing semicolon.
        if (eq <= 0) {
            return {};
        }
        // Only the first "=" divides an entry, so "1=a=b" gives the value "1" with the label
        // "a=b". The blanks around both parts are dropped.
        labels.emplace_back(entry.left(eq).trimmed(), entry.mid(eq + 1).trimmed());
    }
    return labels;
}

// This count includes the header row, so the table itself may have 1,048,575 rows.
const int xlsx_max_rows = 1048576;

// A workbook given up half-way (cancelled, or an error) is closed all the
// same: only workbook_close closes the temporary files of its sheets. The
// incomplete file it writes is the export's temporary file, which the
// caller removes.
// libxlsxwriter prints its own "[ERROR]" lines to standard error when
// closing fails (a full disk); the export reports the failure itself,
// once, with the file's name. Standard error is set aside while it closes.
class QuietStandardError {
public:
    QuietStandardError()
    {
#ifdef Q_OS_UNIX
        // What is already waiting in the stream is flushed first, so that it still reaches the
        // real standard error and not /dev/null.
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Standard error is redirected only when the copy for the way back exists. It belongs to
        // the whole process, so for this short time messages of other threads are set aside too.
        if (saved_ >= 0 && null >= 0) {
            ::dup2(null, STDERR_FILENO);
        }
        if (null >= 0) {
            ::close(null);
        }
#endif
    }
    ~QuietStandardError()
    {
#ifdef Q_OS_UNIX
        // A negative value means that no copy was made and nothing was redirected. The flush comes
        // before the way back, so that text still held in the stream goes to /dev/null and does
        // not appear afterwards.
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
#endif
    }
    // A copy would put standard error back and close the saved descriptor a second time.
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;
};

// Closes the workbook; on failure `system_error` receives the system's
// error of the write that failed, where it is one of a full or failing disk.
lxw_error CloseWorkbook(lxw_workbook* book, int* system_error = nullptr)
{
    QuietStandardError quiet;
    // errno keeps its old value when calls succeed, so it is cleared first; otherwise an earlier,
    // unrelated error could be reported as the reason.
    errno = 0;
    const lxw_error result = workbook_close(book);
    // errno is saved at once, before the destructor of `quiet` makes system calls that may change
    // it.
    const int e = errno;
    if (system_error) {
        *system_error = result != LXW_NO_ERROR && (e == ENOSPC || e == EFBIG || e == EDQUOT || e == EIO || e == EROFS)
                            ? e
                            : 0;
    }
    return result;
}

// Owner of the open workbook while the rows are written. An exception anywhere in WriteXlsx closes
// the book through the destructor; on the normal way WriteXlsx sets `book` to null and closes it
// itself to see the result.
struct Workbook {
    lxw_workbook* book = nullptr;
    ~Workbook()
    {
        if (book) {
            CloseWorkbook(book);
        }
    }
};

// Turns an error code of libxlsxwriter into an ExportError. The calls that write cells and set
// widths go through it, so a failure ends the export at the cell where it arises.
void Check(lxw_error error, const QString& path)
{
    if (error == LXW_NO_ERROR) {
        return;
    }
    if (error == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED) {
        throw ExportError(QStringLiteral("A text is longer than the 32,767 characters a cell of an "
                                         "Excel workbook holds."));
    }
    throw ExportError(QStringLiteral("The file %1 could not be written: %2")
                          .arg(QDir::toNativeSeparators(path), QString::fromUtf8(lxw_strerror(error))));
}

// libxlsxwriter writes each sheet to a temporary file first and does not
// check those writes: a full disk leaves a sheet cut short inside a zip
// that is otherwise sound, and workbook_close reports success. So the
// closed workbook is read back before it counts as written: every part is
// inflated and checked against the size and checksum of the zip's central
// directory, and every XML part parsed to its end. Part by part, in
// chunks, so that memory stays bounded whatever the size of the sheets.
//
// What is amiss; CheckWorkbook names the file and where to look.
[[noreturn]] void Incomplete(const QString& reason)
{
    throw ExportError(reason);
}

// Zip fields are little-endian and may stand at odd addresses. The bytes are put together one way
// on every machine: 34 12 gives 0x1234.
quint16 U16(const char* p)
{
    return qFromLittleEndian<quint16>(p);
}

quint32 U32(const char* p)
{
    return qFromLittleEndian<quint32>(p);
}

// One entry of the central directory. `offset` is where the part's local header begins, not its
// data; CheckPart finds the data from there.
struct ZipPart {
    QString name;
    quint16 method = 0;
    quint32 crc = 0;
    quint32 compressed = 0;
    quint32 size = 0;
    quint32 offset = 0;
};

// The reasons begin in lower case because CheckWorkbook places them after the colon of its own
// message.
const QString damaged_directory = QStringLiteral("its table of contents is missing or damaged.");

// Finds the end record at the tail of the file, and through it the table of contents, and returns
// one ZipPart per entry. Every length and position is tested against the bytes at hand before it
// is used, since a damaged file may hold arbitrary numbers.
std::vector<ZipPart> CentralDirectory(QFile& file)
{
    const int end_record = 22;
    const qint64 size = file.size();
    // The end record has 22 bytes and may be followed by a comment of up to 65,535, so it must
    // begin within this tail. A smaller file is read whole.
    const qint64 tail_size = std::min<qint64>(size, end_record + 65535);
    QByteArray tail;
    if (tail_size >= end_record && file.seek(size - tail_size)) {
        tail = file.read(tail_size);
    }
    // The end record is the last one whose comment runs to the end of the file.
    qsizetype at = tail.size() == tail_size ? tail.size() - end_record : -1;
    for (; at >= 0; --at) {
        const char* e = tail.constData() + at;
        // The signature alone could also occur by chance inside the comment. It counts only when
        // the comment length at byte 20 leads exactly to the end of the file.
        if (U32(e) == 0x06054b50 && at + end_record + U16(e + 20) == tail.size()) {
            break;
        }
    }
    if (at < 0) {
        Incomplete(damaged_directory);
    }
    const char* e = tail.constData() + at;
    const quint16 count = U16(e + 10);
    const quint32 directory_size = U32(e + 12);
    const quint32 directory_offset = U32(e + 16);
    // The archive must be in one piece, and the directory must end exactly where the end record
    // begins. In a file of 10,000 bytes without a comment the end record stands at 9,978, so a
    // directory at 9,500 must be 478 bytes long.
    if (U16(e + 4) != 0 || U16(e + 6) != 0 || U16(e + 8) != count
        || qint64(directory_offset) + directory_size != size - tail_size + at || !file.seek(directory_offset)) {
        Incomplete(damaged_directory);
    }
    const QByteArray directory = file.read(directory_size);
    if (directory.size() != qsizetype(directory_size)) {
        Incomplete(damaged_directory);
    }
    std::vector<ZipPart> parts;
    qsizetype pos = 0;
    for (int i = 0; i < count; ++i) {
        const int header = 46;
        const char* h = directory.constData() + pos;
        // The signature is read only after it is known that a whole header of 46 bytes remains.
        if (directory.size() - pos < header || U32(h) != 0x02014b50) {
            Incomplete(damaged_directory);
        }
        // The name, an extra field and a comment follow the header, each of variable length; their
        // three lengths give the start of the next entry.
        const qsizetype next = pos + header + U16(h + 28) + U16(h + 30) + U16(h + 32);
        if (next > directory.size()) {
            Incomplete(damaged_directory);
        }
        ZipPart part;
        part.name = QString::fromUtf8(h + header, U16(h + 28));
        part.method = U16(h + 10);
        part.crc = U32(h + 16);
        part.compressed = U32(h + 20);
        part.size = U32(h + 24);
        part.offset = U32(h + 42);
        parts.push_back(part);
        pos = next;
    }
    // Bytes left over after the last entry mean that the count and the size of the directory
    // contradict each other.
    if (pos != directory.size()) {
        Incomplete(damaged_directory);
    }
    return parts;
}

// Releases zlib's memory on every way out of CheckPart, which leaves by exception when a part is
// amiss. `open` is set only after a successful start, and CheckPart also reads it as the sign that
// the part is compressed.
struct Inflater {
    z_stream stream {};
    bool open = false;
    ~Inflater()
    {
        if (open) {
            inflateEnd(&stream);
        }
    }
};

// Reads an XML part as it is inflated, piece by piece, far faster than a
// full reader: the markup must be well-formed (every tag closed, quoted
// attributes, comments, processing instructions and CDATA sections
// ended), every element closed by its own end tag, and nothing but blanks
// after the root element. A part cut short, or with a piece missing from
// its middle, fails. What the elements say is not looked at.
class XmlCheck {
public:
    // Takes the next bytes; false with error() when the markup is amiss.
    bool add(const char* data, qsizetype n)
    {
        // The state lives in the members, so a piece may end anywhere, even inside a tag name or a
        // comment, and the next call goes on from there. The result does not depend on how the
        // document is divided.
        qsizetype i = 0;
        while (i < n) {
            // The long stretches at once, then the byte that ends one.
            switch (state_) {
            case State::Text:
                // Text inside the root element, up to the next tag.
                if (!stack_.empty()) {
                    // Inside the root element only "<" matters, so the search jumps straight to
                    // it. Outside the root the bytes go one by one to step, which accepts nothing
                    // but blanks there.
                    const void* open = std::memchr(data + i, '<', std::size_t(n - i));
                    if (!open) {
                        return true;
                    }
                    i = static_cast<const char*>(open) - data;
                }
                break;
            case State::Quoted: {
                const void* end = std::memchr(data + i, quote_, std::size_t(n - i));
                const qsizetype stop = end ? static_cast<const char*>(end) - data : n;
                // The value is searched for "<" only up to its closing quotation mark, or to the
                // end of the piece when the mark is still to come.
                if (std::memchr(data + i, '<', std::size_t(stop - i))) {
                    return fail("\"<\" in an attribute value");
                }
                i = stop;
                break;
            }
            case State::Name:
            case State::EndName: {
                const bool end_tag = state_ == State::EndName;
                qsizetype j = i;
                // A slash ends the name of a start tag, as in "<c/>". In an end tag it stays part
                // of the name, which then matches no open element and is refused.
                while (j < n && !Blank(data[j]) && data[j] != '>' && (end_tag || data[j] != '/')) {
                    ++j;
                }
                // The name is appended, not assigned: "<she" at the end of one piece and "et>" at
                // the start of the next still give "sheet".
                name_.append(data + i, std::size_t(j - i));
                i = j;
                break;
            }
            case State::Tag: {
                const qsizetype from = i;
                while (i < n && data[i] != '"' && data[i] != '\'' && data[i] != '/' && data[i] != '>' &&
                       data[i] != '<') {
                    ++i;
                }
                // Anything after a slash other than ">" takes back its meaning, so only a slash
                // directly before the ">" closes the element.
                if (i > from) {
                    self_closing_ = false;
                }
                break;
            }
            default:
                break;
            }
            if (i == n) {
                return true;
            }
            // step handles the byte that ended the stretch. It holds the full rules; the cases
            // above only shorten the way to the next byte that matters.
            if (!step(data[i])) {
                return false;
            }
            ++i;
        }
        return true;
    }
    // True when the document has ended: its root element is closed and no
    // markup is left open.
    bool complete() const { return root_closed_ && state_ == State::Text; }
    QString error() const { return error_; }

private:
    // Open stands just after "<"; Name and Tag are the name and the attributes of a start tag;
    // EndName and EndTag are the name of an end tag and the blanks after it. Special collects the
    // first characters after "<!" or "<?" until the kind is known, and Declaration then skips to
    // the end mark.
    enum class State { Text, Open, Name, Tag, Quoted, EndName, EndTag, Special, Declaration };

    bool fail(const char* reason)
    {
        error_ = QString::fromLatin1(reason);
        return false;
    }

    static bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    bool step(char c)
    {
        switch (state_) {
        case State::Text:
            if (c == '<') {
                state_ = State::Open;
            } else if (stack_.empty() && !Blank(c)) {
                return fail("text outside the root element");
            }
            return true;
        case State::Open:
            if (c == '/') {
                name_.clear();
                state_ = State::EndName;
            } else if (c == '?' || c == '!') {
                // A declaration, comment, CDATA section or processing
                // instruction: up to its own end.
                special_.assign(1, c);
                state_ = State::Special;
            } else if (Blank(c) || c == '>') {
                return fail("a tag without a name");
            } else {
                // The document may have one root only. Comments and processing instructions after
                // it are still accepted, as they go the other way above.
                if (root_closed_) {
                    return fail("a second root element");
                }
                name_.assign(1, c);
                state_ = State::Name;
            }
            return true;
        case State::Name:
            if (Blank(c) || c == '>' || c == '/') {
                state_ = State::Tag;
                // The character that ends the name belongs to the tag, so it is handled again in
                // the new state. This lets "<a>", "<a/>" and "<a b='1'>" share the code of Tag.
                return step(c);
            }
            name_.push_back(c);
            return true;
        case State::Tag:
            if (c == '"' || c == '\'') {
                quote_ = c;
                state_ = State::Quoted;
            } else if (c == '/') {
                self_closing_ = true;
            } else if (c == '>') {
                // An element that stays open goes on the stack until its end tag comes. A
                // self-closing one needs no entry, but when the stack is empty it is the root
                // itself and the document ends with it.
                if (!self_closing_) {
                    stack_.push_back(name_);
                } else if (stack_.empty()) {
                    root_closed_ = true;
                }
                self_closing_ = false;
                state_ = State::Text;
            } else if (c == '<') {
                return fail("a tag is not closed");
            } else {
                self_closing_ = false;
            }
            return true;
        case State::Quoted:
            if (c == quote_) {
                state_ = State::Tag;
            } else if (c == '<') {
                return fail("\"<\" in an attribute value");
            }
            return true;
        case State::EndName:
            if (c == '>' || Blank(c)) {
                // The end tag must name the innermost open element: in "<a><b></a>" the top of the
                // stack is "b", so "a" is refused. This is what shows that a piece is missing from
                // the middle of a part.
                if (stack_.empty() || stack_.back() != name_) {
                    return fail("an end tag that closes no element");
                }
                stack_.pop_back();
                root_closed_ = stack_.empty();
                state_ = c == '>' ? State::Text : State::EndTag;
                return true;
            }
            name_.push_back(c);
            return true;
        case State::EndTag:
            if (c == '>') {
                state_ = State::Text;
            } else if (!Blank(c)) {
                return fail("an end tag is not closed");
            }
            return true;
        case State::Special:
            special_.push_back(c);
            // The kind is settled as soon as the characters allow it. "!-" may still become a
            // comment and waits, while "!D" can be neither a comment nor CDATA and so ends at the
            // next ">".
            if (special_.size() == 3 && special_ == "!--") {
                end_ = "-->";
                state_ = State::Declaration;
            } else if (special_.size() == 8 && special_ == "![CDATA[") {
                end_ = "]]>";
                state_ = State::Declaration;
            } else if (special_[0] == '?') {
                end_ = "?>";
                state_ = State::Declaration;
            } else if (special_.size() >= 8 || (special_.size() > 1 && !std::string_view("!--").starts_with(special_)
                                                 && !std::string_view("![CDATA[").starts_with(special_))) {
                end_ = ">";  // <!DOCTYPE ...>
                state_ = State::Declaration;
            }
            if (state_ == State::Declaration) {
                // The characters of the opening mark must not count towards the closing one: in
                // "<!-->" the two dashes belong to the start, and the comment is still open.
                tail_[0] = tail_[1] = tail_[2] = 0;
            }
            return true;
        case State::Declaration:
            tail_[0] = tail_[1];
            tail_[1] = tail_[2];
            tail_[2] = c;
            // The last characters are compared with an end mark of one to three characters. As
            // they move on by one each time, "]]]>" is recognised as an end as well.
            if (std::string_view(tail_ + 3 - end_.size(), end_.size()) == end_) {
                state_ = State::Text;
            }
            return true;
        }
        return true;
    }

    State state_ = State::Text;
    // The names of the open elements, the root first. An empty stack means before or after the
    // root, and `root_closed_` tells the two apart.
    std::vector<std::string> stack_;
    std::string name_;
    std::string special_;
    // A view of one of the string literals set in step, which last as long as the program, so it
    // cannot outlive its text.
    std::string_view end_;
    char tail_[3] = {0, 0, 0};
    char quote_ = '"';
    bool self_closing_ = false;
    bool root_closed_ = false;
    QString error_;
};

// Reads one part through and compares it with its directory entry. Stored and deflated bytes both
// pass through `take`, which keeps the checksum and the size and feeds the XML check, so the tests
// at the end serve both.
void CheckPart(QFile& file, const ZipPart& part)
{
    const QString cut = QStringLiteral("the part %1 is cut short.").arg(part.name);
    if (part.method != 0 && part.method != Z_DEFLATED) {
        Incomplete(QStringLiteral("the part %1 is stored in an unknown way.").arg(part.name));
    }
    const int header = 30;
    QByteArray local;
    if (file.seek(part.offset)) {
        local = file.read(header);
    }
    // The lengths of the name and the extra field are taken from the local header, because they
    // may differ from those in the central directory. The size of `local` is tested first, before
    // any of its bytes are read.
    if (local.size() != header || U32(local.constData()) != 0x04034b50
        || !file.seek(qint64(part.offset) + header + U16(local.constData() + 26) + U16(local.constData() + 28))) {
        Incomplete(QStringLiteral("the part %1 is missing.").arg(part.name));
    }
    // The relationship parts end in ".rels" but are XML too. For the remaining parts the size and
    // the checksum have to do.
    const bool xml = part.name.endsWith(QLatin1String(".xml")) || part.name.endsWith(QLatin1String(".rels"));
    XmlCheck reader;
    uLong crc = crc32(0, nullptr, 0);
    qint64 size = 0;
    const auto take = [&](const char* data, qsizetype n) {
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data), uInt(n));
        size += n;
        if (xml && n > 0 && !reader.add(data, n)) {
            Incomplete(QStringLiteral("the part %1 is not well-formed XML: %2").arg(part.name, reader.error()));
        }
    };
    Inflater inflater;
    if (part.method == Z_DEFLATED) {
        // The negative window size asks for raw deflate data, since a zip part has no zlib header
        // or trailer. Its checksum is therefore compared here and not by zlib.
        if (inflateInit2(&inflater.stream, -MAX_WBITS) != Z_OK) {
            throw std::bad_alloc();
        }
        inflater.open = true;
    }
    QByteArray in(64 * 1024, Qt::Uninitialized);
    QByteArray out(256 * 1024, Qt::Uninitialized);
    qint64 left = part.compressed;
    int status = Z_OK;
    while (left > 0 && status != Z_STREAM_END) {
        // No more is read than the part still has, so the loop does not run into the next part.
        const qint64 n = file.read(in.data(), std::min<qint64>(in.size(), left));
        if (n <= 0) {
            Incomplete(cut);
        }
        left -= n;
        if (!inflater.open) {
            take(in.constData(), n);
            continue;
        }
        z_stream& z = inflater.stream;
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = uInt(n);
        // A full output buffer may mean that more is waiting in zlib, so inflate is called again
        // with the same input before the next piece is read.
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            status = inflate(&z, Z_NO_FLUSH);
            // Z_BUF_ERROR only says that no progress was possible, for example when the last
            // output filled the buffer exactly and nothing was left. Data that is really missing
            // shows below, as the end of the stream is not reached.
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
                Incomplete(QStringLiteral("the part %1 cannot be decompressed: %2")
                               .arg(part.name, QString::fromUtf8(z.msg ? z.msg : zError(status))));
            }
            take(out.constData(), out.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0 && status != Z_STREAM_END);
    }
    if (inflater.open && status != Z_STREAM_END) {
        Incomplete(cut);
    }
    // Compressed bytes after the end of the stream are as wrong as missing ones, whether still in
    // the file or already read into the buffer.
    if (left != 0 || (inflater.open && inflater.stream.avail_in != 0) || size != qint64(part.size)
        || crc != part.crc) {
        Incomplete(QStringLiteral("the part %1 does not match its size and checksum.").arg(part.name));
    }
    // The checksum can be right for a sheet that was already cut short when it was packed. Only
    // the open root element gives that away.
    if (xml && !reader.complete()) {
        Incomplete(cut);
    }
}

void CheckWorkbookParts(const QString& path, int sheets)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Incomplete(QStringLiteral("it cannot be read back: %1").arg(file.errorString()));
    }
    const std::vector<ZipPart> parts = CentralDirectory(file);
    QStringList required{QStringLiteral("[Content_Types].xml"), QStringLiteral("xl/workbook.xml")};
    // A directory can be sound in itself and still lack a sheet, so the sheets that must be there,
    // numbered from 1, are looked for by name before the parts are read.
    for (int i = 1; i <= sheets; ++i) {
        required << QStringLiteral("xl/worksheets/sheet%1.xml").arg(i);
    }
    for (const QString& name : required) {
        if (std::none_of(parts.begin(), parts.end(), [&](const ZipPart& p) { return p.name == name; })) {
            Incomplete(QStringLiteral("the part %1 is missing.").arg(name));
        }
    }
    for (const ZipPart& part : parts) {
        CheckPart(file, part);
    }
}

} // namespace

void CheckWorkbook(const QString& path, int sheets)
{
    try {
        // Only an ExportError gets the longer message; running out of memory passes through as it
        // is, since it says nothing about the file.
        CheckWorkbookParts(path, sheets);
    } catch (const ExportError& e) {
        // The sheets are written to the temporary folder first, unchecked:
        // a full disk there or beside the file is the usual cause.
        throw ExportError(QStringLiteral("The Excel workbook %1 could not be written completely (is the disk "
                                         "that holds it, or the temporary folder %2 where its sheets are "
                                         "written first, full?): %3")
                              .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(QDir::tempPath()),
                                   e.message()));
    }
}

namespace {

double Width(int characters)
{
    // Keeps columns readable whatever their content: 3 characters give a width of 7, 19 give 20,
    // and 200 give 61.
    return std::clamp(characters, 6, 60) + 1.0;
}

// The SPSS variable names: letters, digits and "_", beginning with a
// letter, unique without regard to case, at most 64 bytes.
std::vector<QString> SpssNames(const std::vector<ExportColumn>& columns)
{
    // The names are changed in a copy, so the caller's columns keep their own names, by which
    // WriteSav looks up the meanings. The order stays the same, and a name belongs to the column
    // with the same index.
    std::vector<ExportColumn> cleaned = columns;
    for (std::size_t i = 0; i < cleaned.size(); ++i) {
        QString name;
        for (const QChar c : cleaned[i].name) {
            // Letters outside ASCII count as unfit as well: "Größe" becomes "Gr__e". Two names may
            // become equal this way, so the names are shortened and made unique only after this
            // step.
            name += (c.unicode() < 0x80 && (c.isLetterOrNumber() || c == QLatin1Char('_')))
                        ? c
                        : QLatin1Char('_');
        }
        // "2nd" becomes "v2nd", "_id" becomes "v_id", and a name without characters becomes "v".
        if (name.isEmpty() || !name.at(0).isLetter()) {
            name.prepend(QLatin1Char('v'));
        }
        cleaned[i].name = name;
    }
    return ShortFieldNames(cleaned, 64);
}

// Seconds since 14 October 1582, the start of SPSS's dates.
double SpssSeconds(const QDateTime& value)
{
    // 1 January 1970 is day 141,428 of this count, so its midnight is 12,219,379,200 seconds. The
    // date and the time are taken as they stand in the value, without a change of time zone.
    const qint64 days = value.date().toJulianDay() - QDate(1970, 1, 1).toJulianDay() + 141428;
    return double(days) * 86400.0 + value.time().msecsSinceStartOfDay() / 1000.0;
}

struct SavOutput {
    QSaveFile* file;
};

// ReadStat calls this for each block of the file and hands back the context given to
// readstat_begin_writing_sav. A short write is reported as -1, which ReadStat turns into an error
// that CheckSav then throws.
ssize_t WriteSavBytes(const void* data, size_t length, void* context)
{
    auto* out = static_cast<SavOutput*>(context);
    const qint64 written = out->file->write(static_cast<const char*>(data), qint64(length));
    return written == qint64(length) ? ssize_t(length) : -1;
}

// Owns the writer, and with it the variables and label sets added to it. The pointers to them that
// WriteSav keeps are valid only while this object lives.
struct SavWriter {
    readstat_writer_t* writer = readstat_writer_init();
    ~SavWriter() { readstat_writer_free(writer); }
};

void CheckSav(readstat_error_t error)
{
    if (error != READSTAT_OK) {
        throw ExportError(QStringLiteral("The SPSS file could not be written: %1")
                              .arg(QString::fromUtf8(readstat_error_message(error))));
    }
}

// The longest text of each column in UTF-8 bytes, the fewest decimals
// (at most 10) that show every real, and the number of rows.
struct SavSurvey {
    std::vector<int> bytes;
    std::vector<int> decimals;
    qint64 rows = 0;
};

// The text in UTF-8 as QString::toUtf8 gives it, in `out`, whose room is
// used again from value to value.
const QByteArray& Utf8(const QString& text, QByteArray& out)
{
    const char16_t* u = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    out.resize(n);
    char* p = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        if (u[i] >= 0x80) {
            out = text.toUtf8();
            return out;
        }
        p[i] = char(u[i]);
    }
    return out;
}

// The first of the two passes of an SPSS export. The file states the width of each text variable
// and the number of rows ahead of the data, so both must be known before the first row is written.
SavSurvey SurveyForSav(ExportSource& rows)
{
    const auto& columns = rows.columns();
    SavSurvey survey;
    // Starting at 1 gives a column of empty texts or NULLs a width of one byte, as a text variable
    // cannot have the width 0.
    survey.bytes.assign(columns.size(), 1);
    survey.decimals.assign(columns.size(), 0);
    static const double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
    QByteArray text;
    ExportCells cells;
    while (rows.nextCells(cells)) {
        ++survey.rows;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const ExportCell& cell = cells[i];
            if (cell.type == ExportCell::Type::Null) {
                continue;
            }
            if (cell.type == ExportCell::Type::Utf8) {
                survey.bytes[i] = std::max(survey.bytes[i], cell.bytes);
            } else if (columns[i].kind == ExportKind::Text) {
                // The width counts bytes of UTF-8 and not characters: "ä" needs 2.
                survey.bytes[i] = std::max(survey.bytes[i], int(Utf8(cell.variant->toString(), text).size()));
            } else if (cell.type == ExportCell::Type::Real) {
                const double v = cell.real;
                int& d = survey.decimals[i];
                // For 2.25, no decimals give 2 and one gives 2.3, both too far off; two give 2.25
                // and the loop ends. `d` is the column's own count and is not set back, so later
                // values can only raise it. The tolerance grows with the value, as the precision
                // of a double does.
                while (d < 10 && std::isfinite(v) &&
                       std::fabs(std::round(v * powers[d]) / powers[d] - v) > 1e-12 * std::max(1.0, std::fabs(v))) {
                    ++d;
                }
            }
        }
    }
    // The second pass in WriteSav has to begin at the first row again.
    rows.rewind();
    return survey;
}

} // namespace

QString ColumnMeaning(const QString& name)
{
    if (name.compare(QLatin1String("archive"), Qt::CaseInsensitive) == 0) {
        return QStringLiteral("The archive file the research was read from.");
    }
    const ResearchColumn* column = FindColumn(name);
    if (!column) {
        return QString();
    }
    QString legend = QString::fromLatin1(column->legend);
    // Only an equals sign between blanks separates the opening words from the meaning. Value
    // labels such as "[0=Form A]" have no blanks around theirs, so they are kept for
    // LegendValueLabels.
    const qsizetype eq = legend.indexOf(QLatin1String(" = "));
    if (eq >= 0) {
        legend = legend.mid(eq + 3);
    }
    // Line breaks and runs of blanks become single blanks, so that the meaning fits on one line of
    // a cell or a variable label.
    return legend.simplified();
}

// Writes a header row and then one line per row, and returns the number of rows without the
// header. The QSaveFile puts the file at `path` only when it is committed, so an exception on the
// way leaves what was there untouched.
qint64 WriteCsv(const QString& path, ExportSource& rows)
{
    const auto& columns = rows.columns();
    QSaveFile file(path);
    OpenExportFile(file, path);
    QStringList header;
    for (const auto& c : columns) {
        header << CsvName(c.name);
    }
    file.write(header.join(QLatin1Char(',')).toUtf8() + "\r\n");
    // The rows are laid out in one buffer of bytes, written in large
    // pieces: no text is made per value.
    CsvBuffer out(file, path);
    ExportCells cells;
    qint64 count = 0;
    char number[40];
    for (; rows.nextCells(cells); ++count) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i > 0) {
                out.put(',');
            }
            const ExportCell& cell = cells[i];
            // The first four types carry their value directly and are written without a QVariant;
            // only the last takes the way through AppendCsvField. Both ways must lay out the same
            // value alike. A row of NULL, an empty text and 5 gives `,"",5`.
            switch (cell.type) {
            case ExportCell::Type::Null:
                break;
            case ExportCell::Type::Integer:
                out.put(number, std::size_t(std::to_chars(number, number + sizeof number, cell.integer).ptr - number));
                break;
            case ExportCell::Type::Real:
                out.put(number, std::size_t(ShortestRealText(cell.real, number)));
                break;
            case ExportCell::Type::Utf8: {
                // RFC 4180: quoted, a quotation mark doubled.
                out.put('"');
                const char* p = cell.utf8;
                const char* end = p + cell.bytes;
                while (p < end) {
                    // The bytes up to and including a quotation mark are copied at once, then a
                    // second mark is added and the search goes on after it: a"b gives "a""b". The
                    // text is UTF-8 already and needs no conversion.
                    const char* quote = static_cast<const char*>(std::memchr(p, '"', std::size_t(end - p)));
                    const char* stop = quote ? quote + 1 : end;
                    out.put(p, std::size_t(stop - p));
                    if (quote) {
                        out.put('"');
                    }
                    p = stop;
                }
                out.put('"');
                break;
            }
            case ExportCell::Type::Variant:
                AppendCsvField(out, *cell.variant, columns[i].kind);
                break;
            }
        }
        out.put('\r');
        out.put('\n');
        out.flushIfFull();
    }
    // The rows since the last full piece are still in the buffer and have to reach the file before
    // it is committed.
    out.flush();
    CommitExportFile(file, path);
    return count;
}

// Writes the sheet of the data and a second one, "Legend", with the meaning of each column, then
// closes the workbook and reads it back. Returns the number of rows without the header.
qint64 WriteXlsx(const QString& path, const QString& sheet_name, ExportSource& rows)
{
    // One pass: the column widths are known only after the last row, and
    // the sheet's columns are written when the workbook is closed.
    const auto& columns = rows.columns();
    std::vector<ColumnSurvey> survey(columns.size());
    const QByteArray file_name = QFile::encodeName(path);
    const QByteArray temp_dir = QFile::encodeName(QDir::tempPath());
    lxw_workbook_options options = {};
    // In this mode libxlsxwriter keeps only the current row in memory and writes it out when a
    // later one begins. The rows must therefore be written from top to bottom, and a finished row
    // cannot be changed.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(temp_dir.constData());
    Workbook wb;
    wb.book = workbook_new_opt(file_name.constData(), &options);
    if (!wb.book) {
        throw ExportError(QStringLiteral("The file %1 could not be created.").arg(QDir::toNativeSeparators(path)));
    }
    // Excel allows 31 characters in a sheet name, so the text is cut before it becomes UTF-8,
    // where the same 31 characters may take more bytes.
    const QByteArray sheet = (sheet_name.isEmpty() ? QStringLiteral("data") : sheet_name).left(31).toUtf8();
    lxw_worksheet* ws = workbook_add_worksheet(wb.book, sheet.constData());
    lxw_worksheet* legend = workbook_add_worksheet(wb.book, "Legend");
    // A sheet is refused when its name holds characters Excel forbids or is already taken, which
    // is why a data sheet cannot be called "Legend".
    if (!ws || !legend) {
        throw ExportError(QStringLiteral("The sheet name %1 cannot be used in an Excel workbook.")
                              .arg(QString::fromUtf8(sheet)));
    }
    lxw_format* bold = workbook_add_format(wb.book);
    format_set_bold(bold);
    lxw_format* date_time = workbook_add_format(wb.book);
    format_set_num_format(date_time, "yyyy-mm-dd hh:mm:ss");
    lxw_format* time = workbook_add_format(wb.book);
    format_set_num_format(time, "hh:mm:ss");

    for (std::size_t i = 0; i < columns.size(); ++i) {
        // The width survey starts from the column's own length, and at least 1. The longest text
        // found in the rows can only raise it.
        survey[i].text_length = std::max(1, columns[i].length);
        Check(worksheet_write_string(ws, 0, lxw_col_t(i), XmlSafeUtf8(columns[i].name).constData(), bold), path);
    }
    worksheet_freeze_panes(ws, 1, 0);

    // The legend first: a sheet left without a row keeps its temporary
    // file open when the workbook is closed half-way.
    int longest = 6;
    for (const auto& c : columns) {
        longest = std::max(longest, int(c.name.size()));
    }
    Check(worksheet_set_column(legend, 0, 0, Width(longest), nullptr), path);
    Check(worksheet_set_column(legend, 1, 1, 100, nullptr), path);
    Check(worksheet_write_string(legend, 0, 0, "Column", bold), path);
    Check(worksheet_write_string(legend, 0, 1, "Meaning", bold), path);
    worksheet_freeze_panes(legend, 1, 0);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto r = lxw_row_t(i + 1);
        Check(worksheet_write_string(legend, r, 0, XmlSafeUtf8(columns[i].name).constData(), nullptr), path);
        const QString meaning = ColumnMeaning(columns[i].name);
        if (!meaning.isEmpty()) {
            Check(worksheet_write_string(legend, r, 1, XmlSafeUtf8(meaning).constData(), nullptr), path);
        }
    }

    ExportCells cells;
    qint64 count = 0;
    QByteArray text;
    for (; rows.nextCells(cells); ++count) {
        // Row 0 is the header, so the row read as number `count` goes to row count + 1, and the
        // last one allowed is 1,048,575. With 1,048,576 rows the test succeeds at the last of
        // them, and the message gives count + 1, which is 1,048,576.
        if (count + 1 >= xlsx_max_rows) {
            // The rest is only counted, for the message.
            while (rows.nextCells(cells)) {
                ++count;
            }
            throw ExportError(QStringLiteral("An Excel workbook sheet holds at most %1 rows below its "
                                             "header row; the table has %2.")
                                  .arg(xlsx_max_rows - 1)
                                  .arg(count + 1));
        }
        const auto r = lxw_row_t(count + 1);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const ExportCell& cell = cells[i];
            const auto col = lxw_col_t(i);
            ColumnSurvey& s = survey[i];
            switch (cell.type) {
            case ExportCell::Type::Null:
                continue;
            case ExportCell::Type::Integer:
                // The length is taken from the integer itself, sign included, while the cell
                // receives a double, the one number type a workbook has.
                s.integer_digits = std::max(s.integer_digits, DecimalLength(cell.integer));
                Check(worksheet_write_number(ws, r, col, double(cell.integer), nullptr), path);
                continue;
            case ExportCell::Type::Real: {
                // Always finite.
                const double magnitude = std::fabs(cell.real);
                if (magnitude >= 1.0) {
                    // The digits before the point: for 250.5 the logarithm is about 2.4, which
                    // gives 2 + 1 = 3. Values below 1 are left out, since the logarithm would give
                    // zero or less.
                    s.integer_digits = std::max(s.integer_digits, int(std::floor(std::log10(magnitude))) + 1);
                }
                s.decimals = std::min(10, std::max(s.decimals, ShortestDecimals(cell.real)));
                Check(worksheet_write_number(ws, r, col, cell.real, nullptr), path);
                continue;
            }
            case ExportCell::Type::Utf8:
                // Always a text cell: "=1+2" stays that text.
                s.text_length = std::max(s.text_length, int(Utf16Length(cell.utf8, cell.bytes)));
                if (XmlSafeBytes(cell.utf8, cell.bytes)) {
                    // The bytes are passed on without a copy and without their length, so this
                    // relies on a zero byte after the text. XmlSafeBytes has made sure that none
                    // stands inside it.
                    Check(worksheet_write_string(ws, r, col, cell.utf8, nullptr), path);
                } else {
                    Check(worksheet_write_string(ws, r, col,
                                                 XmlSafeUtf8(QString::fromUtf8(cell.utf8, cell.bytes), text).constData(),
                                                 nullptr),
                          path);
                }
                continue;
            case ExportCell::Type::Variant:
                break;
            }
            // Only the Variant type reaches this point; for the other types `variant` must not be
            // followed.
            const QVariant& v = *cell.variant;
            switch (columns[i].kind) {
            case ExportKind::Integer: {
                const qlonglong n = v.toLongLong();
                s.integer_digits = std::max(s.integer_digits, DecimalLength(n));
                Check(worksheet_write_number(ws, r, col, double(n), nullptr), path);
                break;
            }
            case ExportKind::Boolean:
                Check(worksheet_write_boolean(ws, r, col, v.toBool(), nullptr), path);
                break;
            case ExportKind::Real:
                // A workbook has no place for NaN or infinity: the cell stays empty.
                if (const double d = v.toDouble(); std::isfinite(d)) {
                    const double magnitude = std::fabs(d);
                    if (magnitude >= 1.0) {
                        s.integer_digits = std::max(s.integer_digits, int(std::floor(std::log10(magnitude))) + 1);
                    }
                    s.decimals = std::min(10, std::max(s.decimals, ShortestDecimals(d)));
                    Check(worksheet_write_number(ws, r, col, d, nullptr), path);
                }
                break;
            case ExportKind::DateTime:
                // Dates and times are stored as numbers of days. Without the format given here the
                // cell would show the bare number.
                Check(worksheet_write_number(ws, r, col, SerialDate(v.toDateTime()), date_time), path);
                break;
            case ExportKind::Time:
                Check(worksheet_write_number(ws, r, col, DayFraction(v.toTime()), time), path);
                break;
            case ExportKind::Text:
                // Always a text cell: "=1+2" stays that text.
            {
                const QString value = v.toString();
                s.text_length = std::max(s.text_length, int(value.size()));
                Check(worksheet_write_string(ws, r, col, XmlSafeUtf8(value, text).constData(), nullptr), path);
                break;
            }
            }
        }
    }

    for (std::size_t i = 0; i < columns.size(); ++i) {
        const ColumnSurvey& s = survey[i];
        int chars = 0;
        switch (columns[i].kind) {
        case ExportKind::Text: chars = s.text_length; break;
        // The 2 stands for the decimal point and a minus sign: 250.5 with one decimal gives 3 + 1
        // + 2 = 6. The header counts as well below, so a long column name is not cut off.
        case ExportKind::Real: chars = s.integer_digits + s.decimals + 2; break;
        case ExportKind::Integer: chars = s.integer_digits + 1; break;
        case ExportKind::DateTime: chars = 19; break;
        case ExportKind::Time: chars = 8; break;
        case ExportKind::Boolean: chars = 1; break;
        }
        const auto col = lxw_col_t(i);
        Check(worksheet_set_column(ws, col, col, Width(std::max(chars, int(columns[i].name.size()))), nullptr),
              path);
    }

    lxw_workbook* book = wb.book;
    wb.book = nullptr;  // workbook_close frees it, whatever it returns
    int system_error = 0;
    const lxw_error closed = CloseWorkbook(book, &system_error);
    // The system's own reason, such as a full disk, says more than the library's code and is
    // reported first.
    if (system_error != 0) {
        throw ExportError(QStringLiteral("The file %1 could not be written: %2")
                              .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(system_error))));
    }
    Check(closed, path);
    // Two sheets are expected, the data and the legend. The row count is returned only after the
    // file has been read back in full.
    CheckWorkbook(path, 2);
    return count;
}

// Reads the source twice: SurveyForSav measures the columns and counts the rows, then the
// variables are declared and the rows written. Both passes must see the same table, which is
// tested at the end.
qint64 WriteSav(const QString& path, ExportSource& rows)
{
    const SavSurvey survey = SurveyForSav(rows);
    // The limit is the largest signed 32-bit number. Testing it here also makes the conversion to
    // long further down exact where long has 32 bits.
    if (survey.rows > 2147483647) {
        throw ExportError(QStringLiteral("The table has more than the 2,147,483,647 rows an SPSS file holds."));
    }
    const auto& columns = rows.columns();
    const std::vector<QString> names = SpssNames(columns);

    SavWriter sav;
    readstat_writer_t* w = sav.writer;
    CheckSav(readstat_set_data_writer(w, WriteSavBytes));
    CheckSav(readstat_writer_set_compression(w, READSTAT_COMPRESS_ROWS));
    std::vector<readstat_variable_t*> variables;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const ExportColumn& c = columns[i];
        const bool text = c.kind == ExportKind::Text;
        const QString meaning = ColumnMeaning(c.name);
        const auto labels = LegendValueLabels(meaning);
        readstat_label_set_t* label_set = nullptr;
        if (!labels.empty()) {
            // The type of the label set has to match that of its variable, so the values of a
            // number column are converted to doubles below. Each set gets a name of its own from
            // the column's index, such as "labels0".
            label_set = readstat_add_label_set(w, text ? READSTAT_TYPE_STRING : READSTAT_TYPE_DOUBLE,
                                               QStringLiteral("labels%1").arg(i).toLatin1().constData());
            for (const auto& [value, label] : labels) {
                const QByteArray label_text = label.toUtf8();
                if (text) {
                    readstat_label_string_value(label_set, value.toUtf8().constData(), label_text.constData());
                } else {
                    readstat_label_double_value(label_set, value.toDouble(), label_text.constData());
                }
            }
        }
        readstat_variable_t* v = readstat_add_variable(
            w, names[i].toUtf8().constData(), text ? READSTAT_TYPE_STRING : READSTAT_TYPE_DOUBLE,
            text ? std::size_t(std::max(1, survey.bytes[i])) : 0);
        if (!meaning.isEmpty()) {
            readstat_variable_set_label(v, meaning.toUtf8().left(255).constData());
        }
        if (label_set) {
            readstat_variable_set_label_set(v, label_set);
        }
        switch (c.kind) {
        case ExportKind::DateTime:
            readstat_variable_set_format(v, "DATETIME20");
            break;
        case ExportKind::Time:
            readstat_variable_set_format(v, "TIME8");
            break;
        case ExportKind::Real:
            // The width grows with the decimals: two give "F14.2", and the most the survey allows,
            // ten, give "F22.10". The format governs only how the value is shown; the file holds
            // the full double.
            readstat_variable_set_format(
                v, QStringLiteral("F%1.%2").arg(std::min(40, 12 + survey.decimals[i])).arg(survey.decimals[i])
                       .toLatin1().constData());
            break;
        case ExportKind::Integer:
        case ExportKind::Boolean:
            readstat_variable_set_format(v, "F8.0");
            break;
        case ExportKind::Text:
            break;
        }
        // Numbers with value labels are codes for categories, so they are marked as nominal like
        // texts; averaging them would mean nothing.
        readstat_variable_set_measure(v, text || label_set ? READSTAT_MEASURE_NOMINAL : READSTAT_MEASURE_SCALE);
        readstat_variable_set_alignment(v, text ? READSTAT_ALIGNMENT_LEFT : READSTAT_ALIGNMENT_RIGHT);
        variables.push_back(v);
    }

    QSaveFile file(path);
    OpenExportFile(file, path);
    // ReadStat keeps this address and passes it to WriteSavBytes until the writing ends, so the
    // object has to live as long as the loop below.
    SavOutput out{&file};
    CheckSav(readstat_begin_writing_sav(w, &out, long(survey.rows)));
    // The checks follow readstat_begin_writing_sav because that call chooses the file format whose
    // rules they apply.
    CheckSav(readstat_validate_metadata(w));
    for (readstat_variable_t* v : variables) {
        CheckSav(readstat_validate_variable(w, v));
    }
    ExportCells cells;
    QByteArray text;
    qint64 count = 0;
    // The count is tested before the next row is fetched. Once all counted rows are written, a
    // further row stays unread in the source, for the test after the loop to find.
    for (; count < survey.rows && rows.nextCells(cells); ++count) {
        CheckSav(readstat_begin_row(w));
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const ExportCell& cell = cells[i];
            readstat_variable_t* v = variables[i];
            switch (cell.type) {
            case ExportCell::Type::Null:
                CheckSav(readstat_insert_missing_value(w, v));
                continue;
            case ExportCell::Type::Integer:
                CheckSav(readstat_insert_double_value(w, v, double(cell.integer)));
                continue;
            case ExportCell::Type::Real:
                CheckSav(readstat_insert_double_value(w, v, cell.real));
                continue;
            case ExportCell::Type::Utf8:
                CheckSav(readstat_insert_string_value(w, v, cell.utf8));
                continue;
            case ExportCell::Type::Variant:
                break;
            }
            const QVariant& value = *cell.variant;
            switch (columns[i].kind) {
            case ExportKind::Text:
                CheckSav(readstat_insert_string_value(w, v, Utf8(value.toString(), text).constData()));
                break;
            case ExportKind::Integer:
                CheckSav(readstat_insert_double_value(w, v, double(value.toLongLong())));
                break;
            case ExportKind::Boolean:
                CheckSav(readstat_insert_double_value(w, v, value.toBool() ? 1.0 : 0.0));
                break;
            case ExportKind::Real:
                // NaN would be a strange value in the statistics, so it is stored as missing, just
                // as NULL is.
                if (std::isnan(value.toDouble())) {
                    CheckSav(readstat_insert_missing_value(w, v));
                } else {
                    CheckSav(readstat_insert_double_value(w, v, value.toDouble()));
                }
                break;
            case ExportKind::DateTime:
                CheckSav(readstat_insert_double_value(w, v, SpssSeconds(value.toDateTime())));
                break;
            case ExportKind::Time:
                // SPSS keeps a time of day as seconds since midnight, so 01:00:00.500 becomes
                // 3600.5; the format TIME8 shows it as a time.
                CheckSav(readstat_insert_double_value(w, v, value.toTime().msecsSinceStartOfDay() / 1000.0));
                break;
            }
        }
        CheckSav(readstat_end_row(w));
    }
    // The header already states the number of rows and the text widths come from the first pass.
    // If 3 rows were counted, a table of 2 ends the loop early and one of 4 still has a row to
    // give; both end the export.
    if (count != survey.rows || rows.nextCells(cells)) {
        throw ExportError(QStringLiteral("The table changed while it was being written."));
    }
    // ReadStat completes the file in this call, so it has to succeed before the commit puts the
    // file in its place.
    CheckSav(readstat_end_writing(w));
    CommitExportFile(file, path);
    return count;
}

} // namespace vemra
