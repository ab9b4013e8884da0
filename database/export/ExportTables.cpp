// The database-table formats of the export: dBASE through shapelib's DBF
// interface and Paradox through pxlib. Both hold text in the Windows
// Western code page; characters outside Latin-1 become "?".
#include "database/export/ExportWriters.h"

#include <QDir>
#include <QFile>
#include <QLocale>

extern "C" {
#include <paradox.h>
}
#include <shapefil.h>

#include <cerrno>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include <cstdio>

namespace vemra {

namespace {

QString Native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

bool FitsInt32(const QVariant& v)
{
    const qlonglong n = v.toLongLong();
    return n >= std::numeric_limits<qint32>::min() && n <= std::numeric_limits<qint32>::max();
}

int TextWidth(const ExportColumn& column, int max_width)
{
    return std::clamp(column.length, 1, max_width);
}

// ---- dBASE ---------------------------------------------------------------

struct DbfCloser {
    void operator()(DBFInfo* h) const { DBFClose(h); }
};

// shapelib writes the last record and the header as it closes the table
// and ignores whether that worked: its file calls go through these, which
// note any failed write, seek, flush or close for the writer to report.
thread_local int dbf_write_error = 0;

SAOffset DbfWrite(void* p, SAOffset size, SAOffset nmemb, SAFile file)
{
    const size_t done = std::fwrite(p, size, nmemb, reinterpret_cast<FILE*>(file));
    if (done != nmemb && dbf_write_error == 0) {
        dbf_write_error = errno != 0 ? errno : EIO;
    }
    return SAOffset(done);
}

// A seek writes out what the stream holds, and fails when that write does.
SAOffset DbfSeek(SAFile file, SAOffset offset, int whence)
{
    const int result = std::fseek(reinterpret_cast<FILE*>(file), long(offset), whence);
    if (result != 0 && dbf_write_error == 0) {
        dbf_write_error = errno != 0 ? errno : EIO;
    }
    return SAOffset(result);
}

int DbfFlush(SAFile file)
{
    const int result = std::fflush(reinterpret_cast<FILE*>(file));
    if (result != 0 && dbf_write_error == 0) {
        dbf_write_error = errno != 0 ? errno : EIO;
    }
    return result;
}

int DbfClose(SAFile file)
{
    const int result = std::fclose(reinterpret_cast<FILE*>(file));
    if (result != 0 && dbf_write_error == 0) {
        dbf_write_error = errno != 0 ? errno : EIO;
    }
    return result;
}

} // namespace

qint64 WriteDbf(const QString& path, ExportSource& rows, int version)
{
    // dBASE III allows 128 fields, IV and 5 allow 255.
    const std::size_t max_fields = version == 3 ? 128 : 255;
    if (rows.columns().empty() || rows.columns().size() > max_fields) {
        throw ExportError(QStringLiteral("A dBASE table holds 1 to %1 fields; the data has %2.")
                              .arg(max_fields)
                              .arg(rows.columns().size()));
    }
    const ExportSurvey survey = SurveyRows(rows);
    const std::vector<ExportColumn> columns = SurveyedColumns(rows, survey);
    // The record count of the header is 32 bits wide; shapelib counts in an int.
    if (survey.rows > std::numeric_limits<int>::max()) {
        throw ExportError(QStringLiteral("A dBASE table holds at most %1 records; the data has %2.")
                              .arg(std::numeric_limits<int>::max())
                              .arg(survey.rows));
    }
    // shapelib replaces the extension it is given by ".dbf".
    QString dbf_path = path;
    if (!dbf_path.endsWith(QLatin1String(".dbf"), Qt::CaseInsensitive)) {
        dbf_path += QLatin1String(".dbf");
    }
    QFile::remove(dbf_path);
    // Language driver 87 names the Windows Western code page, 200 the
    // Central European one.
    const int code_page = survey.code_page;
    SAHooks hooks;
    SASetupDefaultHooks(&hooks);
    hooks.FWrite = DbfWrite;
    hooks.FSeek = DbfSeek;
    hooks.FFlush = DbfFlush;
    hooks.FClose = DbfClose;
    // The library prints its errors; a failed write is reported here with
    // the system's reason instead.
    hooks.Error = [](const char*) {};
    dbf_write_error = 0;
    std::unique_ptr<DBFInfo, DbfCloser> dbf(DBFCreateLL(QFile::encodeName(dbf_path).constData(),
                                                        code_page == 1250 ? "LDID/200" : "LDID/87", &hooks));
    if (!dbf) {
        throw ExportError(QStringLiteral("The dBASE table %1 could not be created.").arg(Native(path)));
    }
    const std::vector<QString> names = ShortFieldNames(columns, 10);
    struct FieldPlan {
        DBFFieldType type;
        int width;
        int decimals;
    };
    std::vector<FieldPlan> plan;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const ExportColumn& c = columns[i];
        const ColumnSurvey& measured = survey.columns[i];
        FieldPlan p{FTString, 1, 0};
        switch (c.kind) {
        case ExportKind::Integer:
            p = {FTInteger, std::min(19, std::max(11, measured.integer_digits)), 0};
            break;
        case ExportKind::Real: {
            // 19 characters hold the sign, the integer digits, the point
            // and as many of the decimals needed as still fit.
            const int room = 19 - 2 - measured.integer_digits;
            p = {FTDouble, 19, std::clamp(measured.decimals, 1, std::max(room, 1))};
            break;
        }
        case ExportKind::Text:
            p = {FTString, TextWidth(c, 254), 0};
            break;
        case ExportKind::Time:
            p = {FTString, 8, 0};
            break;
        case ExportKind::DateTime:
            p = {FTString, 19, 0};
            break;
        case ExportKind::Boolean:
            p = {FTLogical, 1, 0};
            break;
        }
        plan.push_back(p);
        if (DBFAddField(dbf.get(), names[i].toLatin1().constData(), p.type, p.width, p.decimals) < 0) {
            throw ExportError(QStringLiteral("The field %1 could not be added to the dBASE table.")
                                  .arg(c.name));
        }
    }
    char blank[1] = {'\0'};
    ExportRow row;
    int record = 0;
    for (; rows.next(row); ++record) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const QVariant& v = row[i];
            const int field = int(i);
            int ok = 0;
            if (!v.isValid()) {
                // shapelib's null of a number is a field of "*", which
                // readers take as 0; a blank field is the empty value
                // that they read back as empty.
                ok = plan[i].type == FTInteger || plan[i].type == FTDouble
                         ? DBFWriteAttributeDirectly(dbf.get(), record, field, blank)
                         : DBFWriteNULLAttribute(dbf.get(), record, field);
            } else {
                switch (columns[i].kind) {
                case ExportKind::Integer:
                    ok = FitsInt32(v) ? DBFWriteIntegerAttribute(dbf.get(), record, field, int(v.toLongLong()))
                                      : DBFWriteDoubleAttribute(dbf.get(), record, field, v.toDouble());
                    break;
                case ExportKind::Real:
                    ok = DBFWriteDoubleAttribute(dbf.get(), record, field, v.toDouble());
                    break;
                case ExportKind::Boolean:
                    ok = DBFWriteLogicalAttribute(dbf.get(), record, field, v.toBool() ? 'T' : 'F');
                    break;
                default: {
                    const QByteArray text =
                        CodePageText(ExportText(v, columns[i].kind), code_page).left(plan[i].width);
                    ok = DBFWriteStringAttribute(dbf.get(), record, field, text.constData());
                    break;
                }
                }
            }
            if (!ok && dbf_write_error != 0) {
                throw ExportError(QStringLiteral("The dBASE table %1 could not be written: %2")
                                      .arg(Native(path), QString::fromLocal8Bit(std::strerror(dbf_write_error))));
            }
            if (!ok) {
                throw ExportError(QStringLiteral("The value of %1 in row %2 does not fit the dBASE field.")
                                      .arg(columns[i].name)
                                      .arg(record + 1));
            }
        }
    }
    dbf.reset();
    if (dbf_write_error != 0) {
        QFile::remove(dbf_path);
        throw ExportError(QStringLiteral("The dBASE table %1 could not be written: %2")
                              .arg(Native(path), QString::fromLocal8Bit(std::strerror(dbf_write_error))));
    }
    if (dbf_path != path && !QFile::rename(dbf_path, path)) {
        QFile::remove(dbf_path);
        throw ExportError(QStringLiteral("The dBASE table %1 could not be written.").arg(Native(path)));
    }
    return record;
}

// ---- Paradox -------------------------------------------------------------

namespace {

// pxlib keeps one block of the table in memory, but writes the header
// field by field for every record and reads it back, hundreds of small
// seeks, reads and writes through stdio per record. Its stream therefore
// reads and writes through a cache of the file's pages, which holds at most
// `max_pages` of them and writes a changed page back when it drops it and
// when flush() is called (after pxlib has closed the table).
class PageCache {
public:
    static constexpr qint64 page_size = 8192;
    static constexpr std::size_t max_pages = 32;

    PageCache(FILE* file, qint64 size) : file_(file), size_(size) {}
    ~PageCache() { flush(); }
    PageCache(const PageCache&) = delete;
    PageCache& operator=(const PageCache&) = delete;

    size_t read(size_t n, void* buffer)
    {
        auto* out = static_cast<char*>(buffer);
        size_t done = 0;
        while (done < n && position_ < size_) {
            Page& page = pageAt(position_ / page_size);
            const qint64 in_page = position_ % page_size;
            const qint64 take = std::min<qint64>({qint64(n - done), page_size - in_page, size_ - position_});
            std::memcpy(out + done, page.bytes.constData() + in_page, std::size_t(take));
            done += std::size_t(take);
            position_ += take;
        }
        return done;
    }

    size_t write(size_t n, const void* buffer)
    {
        const auto* in = static_cast<const char*>(buffer);
        size_t done = 0;
        while (done < n) {
            Page& page = pageAt(position_ / page_size);
            const qint64 in_page = position_ % page_size;
            const qint64 take = std::min<qint64>(qint64(n - done), page_size - in_page);
            std::memcpy(page.bytes.data() + in_page, in + done, std::size_t(take));
            page.dirty = true;
            done += std::size_t(take);
            position_ += take;
            size_ = std::max(size_, position_);
        }
        return done;
    }

    int seek(long offset, int whence)
    {
        const qint64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position_ : size_;
        if (base + offset < 0) {
            return -1;
        }
        position_ = base + offset;
        return 0;
    }

    long tell() const { return long(position_); }

    // Writes every changed page to the file; false when one could not be.
    bool flush()
    {
        for (Page& page : pages_) {
            writeBack(page);
        }
        return !failed_;
    }
    // The system's error of the first write that failed, or 0.
    int error() const { return error_; }

private:
    struct Page {
        qint64 index;
        QByteArray bytes;  // always page_size bytes
        bool dirty = false;
    };

    void writeBack(Page& page)
    {
        if (!page.dirty) {
            return;
        }
        const qint64 start = page.index * page_size;
        const std::size_t length = std::size_t(std::clamp<qint64>(size_ - start, 0, page_size));
        if (!failed_ && (std::fseek(file_, long(start), SEEK_SET) != 0 ||
                         std::fwrite(page.bytes.constData(), 1, length, file_) != length)) {
            failed_ = true;
            error_ = errno != 0 ? errno : EIO;
        }
        page.dirty = false;
    }

    Page& pageAt(qint64 index)
    {
        for (std::size_t i = 0; i < pages_.size(); ++i) {
            if (pages_[i].index == index) {
                if (i != 0) {
                    std::rotate(pages_.begin(), pages_.begin() + long(i), pages_.begin() + long(i) + 1);
                }
                return pages_.front();
            }
        }
        if (pages_.size() >= max_pages) {
            writeBack(pages_.back());
            pages_.pop_back();
        }
        // Past the end of what the file holds, a page reads as zeros.
        Page page{index, QByteArray(page_size, '\0')};
        if (std::fseek(file_, long(index * page_size), SEEK_SET) == 0) {
            std::fread(page.bytes.data(), 1, std::size_t(page_size), file_);
            std::clearerr(file_);
        }
        pages_.insert(pages_.begin(), std::move(page));
        return pages_.front();
    }

    FILE* file_;
    qint64 size_;
    qint64 position_ = 0;
    bool failed_ = false;
    int error_ = 0;
    std::vector<Page> pages_;  // most recently used first
};

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

struct ParadoxErrors {
    QString first;
    PageCache* cache = nullptr;
};

void ParadoxError(pxdoc_t*, int, const char* message, void* data)
{
    auto* errors = static_cast<ParadoxErrors*>(data);
    if (errors && errors->first.isEmpty() && message) {
        errors->first = QString::fromLocal8Bit(message);
    }
}

PageCache& CacheOf(pxdoc_t* p)
{
    return *static_cast<ParadoxErrors*>(p->errorhandler_user_data)->cache;
}

size_t CachedRead(pxdoc_t* p, pxstream_t*, size_t n, void* buffer)
{
    return CacheOf(p).read(n, buffer);
}

size_t CachedWrite(pxdoc_t* p, pxstream_t*, size_t n, void* buffer)
{
    return CacheOf(p).write(n, buffer);
}

int CachedSeek(pxdoc_t* p, pxstream_t*, long offset, int whence)
{
    return CacheOf(p).seek(offset, whence);
}

long CachedTell(pxdoc_t* p, pxstream_t*)
{
    return CacheOf(p).tell();
}

struct ParadoxDoc {
    pxdoc_t* doc = nullptr;
    bool created = false;
    ~ParadoxDoc()
    {
        if (doc) {
            if (created) {
                PX_close(doc);
            }
            PX_delete(doc);
        }
    }
};

// Paradox counts days from 1 January of the year 1, which is day 1.
long ParadoxDay(const QDate& date)
{
    return PX_GregorianToSdn(date.year(), date.month(), date.day()) - 1721425L;
}

// pxlib writes the header of a Paradox 7 table. Paradox 4 and 5 headers
// differ from it only in the file version byte and in the room for the
// table name (79 bytes instead of 261), after which the field names,
// field numbers and sort order follow.
void MakeParadoxHeader(const QString& path, char version_id)
{
    QFile file(path);
    auto fail = [&path] {
        throw ExportError(QStringLiteral("The Paradox table %1 could not be written.").arg(Native(path)));
    };
    if (!file.open(QIODevice::ReadWrite)) {
        fail();
    }
    QByteArray header = file.read(0x800);
    auto u16 = [&header](int at) {
        return int(quint8(header.at(at))) | (int(quint8(header.at(at + 1))) << 8);
    };
    if (header.size() < 0x80) {
        fail();
    }
    const int header_size = u16(0x02);
    const int fields = u16(0x21);
    const int name_at = 0x78 + 2 * fields + 4 + 4 * fields;
    constexpr int long_name = 261;
    constexpr int short_name = 79;
    if (header_size > header.size() || name_at + long_name > header_size) {
        fail();
    }
    const QByteArray rest = header.mid(name_at + long_name, header_size - name_at - long_name);
    header.replace(name_at + short_name, rest.size(), rest);
    header.replace(name_at + short_name + rest.size(), long_name - short_name,
                   QByteArray(long_name - short_name, '\0'));
    header[name_at + short_name - 1] = '\0';
    header[0x39] = version_id;
    if (!file.seek(0) || file.write(header.left(header_size)) != header_size) {
        fail();
    }
}

} // namespace

qint64 WriteParadox(const QString& path, const QString& table_name, ExportSource& rows, int version)
{
    if (rows.columns().empty() || rows.columns().size() > 255) {
        throw ExportError(QStringLiteral("A Paradox table holds 1 to 255 fields; the data has %1.")
                              .arg(rows.columns().size()));
    }
    const ExportSurvey survey = SurveyRows(rows);
    const std::vector<ExportColumn> columns = SurveyedColumns(rows, survey);
    // Declared before the document, so that they outlive its closing.
    ParadoxErrors errors;
    std::unique_ptr<FILE, FileCloser> fp;
    std::unique_ptr<PageCache> cache;
    ParadoxDoc px;
    px.doc = PX_new3(ParadoxError, nullptr, nullptr, nullptr, &errors);
    if (!px.doc) {
        throw ExportError(QStringLiteral("The Paradox library could not be started."));
    }
    // Time, timestamp and logical fields came with Paradox 5.
    const bool modern = version >= 5;
    const std::vector<QString> names = ShortFieldNames(columns, 25);
    const int n = int(columns.size());
    auto* fields = static_cast<pxfield_t*>(
        px.doc->malloc(px.doc, sizeof(pxfield_t) * std::size_t(n), "export field definitions"));
    if (!fields) {
        throw ExportError(QStringLiteral("Out of memory."));
    }
    for (int i = 0; i < n; ++i) {
        const ExportColumn& c = columns[std::size_t(i)];
        const ColumnSurvey& measured = survey.columns[std::size_t(i)];
        pxfield_t& f = fields[i];
        f.px_fname = PX_strdup(px.doc, names[std::size_t(i)].toLatin1().constData());
        f.px_fdc = 0;
        switch (c.kind) {
        case ExportKind::Integer: {
            // Long integers came with Paradox 5 as well. Readers take an
            // empty long integer for its smallest value, an empty Number
            // for empty: a column with empty values is a Number.
            const bool as_long = modern && measured.fits_int32 && !measured.has_null;
            f.px_ftype = as_long ? pxfLong : pxfNumber;
            f.px_flen = as_long ? 4 : 8;
            break;
        }
        case ExportKind::Real:
            f.px_ftype = pxfNumber;
            f.px_flen = 8;
            break;
        case ExportKind::Text:
            f.px_ftype = pxfAlpha;
            f.px_flen = TextWidth(c, 255);
            break;
        case ExportKind::Time: {
            // A time field is a long integer underneath: with empty values
            // the column is a text.
            const bool as_time = modern && !measured.has_null;
            f.px_ftype = as_time ? pxfTime : pxfAlpha;
            f.px_flen = as_time ? 4 : 8;
            break;
        }
        case ExportKind::DateTime:
            f.px_ftype = modern ? pxfTimestamp : pxfAlpha;
            f.px_flen = modern ? 8 : 19;
            break;
        case ExportKind::Boolean:
            f.px_ftype = modern ? pxfLogical : pxfShort;
            f.px_flen = modern ? 1 : 2;
            break;
        }
    }
    QFile::remove(path);
    fp.reset(std::fopen(QFile::encodeName(path).constData(), "w+b"));
    if (!fp) {
        px.doc->free(px.doc, fields);
        throw ExportError(QStringLiteral("The Paradox table %1 could not be created.").arg(Native(path)));
    }
    if (PX_create_fp(px.doc, fields, n, fp.get(), pxfFileTypNonIndexDB) < 0) {
        throw ExportError(QStringLiteral("The Paradox table %1 could not be created. %2")
                              .arg(Native(path), errors.first)
                              .trimmed());
    }
    px.created = true;
    // From here on the table's stream reads and writes through the page cache.
    const long position = std::ftell(fp.get());
    if (position < 0 || std::fflush(fp.get()) != 0 || std::fseek(fp.get(), 0, SEEK_END) != 0) {
        throw ExportError(QStringLiteral("The Paradox table %1 could not be written.").arg(Native(path)));
    }
    cache = std::make_unique<PageCache>(fp.get(), std::ftell(fp.get()));
    cache->seek(position, SEEK_SET);
    errors.cache = cache.get();
    px.doc->px_stream->read = CachedRead;
    px.doc->px_stream->write = CachedWrite;
    px.doc->px_stream->seek = CachedSeek;
    px.doc->px_stream->tell = CachedTell;

    const int code_page = survey.code_page;
    PX_set_value(px.doc, "codepage", float(code_page));
    PX_set_tablename(px.doc, CodePageText(table_name, code_page).left(78).constData());

    const int record_size = PX_get_recordsize(px.doc);
    QByteArray buffer(record_size, '\0');
    ExportRow row;
    qint64 r = 0;
    for (; rows.next(row); ++r) {
        buffer.fill('\0');
        char* at = buffer.data();
        for (int i = 0; i < n; ++i) {
            const pxfield_t* f = PX_get_field(px.doc, i);
            const QVariant& v = row[std::size_t(i)];
            if (v.isValid()) {
                switch (f->px_ftype) {
                case pxfLong:
                    PX_put_data_long(px.doc, at, f->px_flen, int(v.toLongLong()));
                    break;
                case pxfNumber:
                    PX_put_data_double(px.doc, at, f->px_flen, v.toDouble());
                    break;
                case pxfTime:
                    PX_put_data_long(px.doc, at, f->px_flen, v.toTime().msecsSinceStartOfDay());
                    break;
                case pxfTimestamp: {
                    const QDateTime dt = v.toDateTime();
                    const double ms = double(ParadoxDay(dt.date())) * 86400000.0 +
                                      double(dt.time().msecsSinceStartOfDay());
                    PX_put_data_double(px.doc, at, f->px_flen, ms);
                    break;
                }
                case pxfLogical:
                    PX_put_data_byte(px.doc, at, f->px_flen, v.toBool() ? 1 : 0);
                    break;
                case pxfShort:
                    PX_put_data_short(px.doc, at, f->px_flen, v.toBool() ? 1 : 0);
                    break;
                default: {
                    QByteArray text =
                        CodePageText(ExportText(v, columns[std::size_t(i)].kind), code_page)
                            .left(f->px_flen);
                    // An empty text is Paradox's null; pxlib needs a
                    // buffer of the field's full length.
                    QByteArray padded(f->px_flen, '\0');
                    std::memcpy(padded.data(), text.constData(), std::size_t(text.size()));
                    PX_put_data_alpha(px.doc, at, f->px_flen, padded.data());
                    break;
                }
                }
            }
            at += f->px_flen;
        }
        if (PX_put_record(px.doc, buffer.data()) < 0) {
            throw ExportError(QStringLiteral("Row %1 could not be written to the Paradox table. %2")
                                  .arg(r + 1)
                                  .arg(errors.first)
                                  .trimmed());
        }
    }
    PX_close(px.doc);
    px.created = false;
    const bool flushed = cache->flush();
    int reason = cache->error();
    cache.reset();
    const bool closed = std::fclose(fp.release()) == 0;
    if (!closed && reason == 0) {
        reason = errno != 0 ? errno : EIO;
    }
    if (!errors.first.isEmpty() || !flushed || !closed) {
        // The system's reason (a full disk) before the library's account.
        throw ExportError(QStringLiteral("The Paradox table %1 could not be written: %2")
                              .arg(Native(path), reason != 0 ? QString::fromLocal8Bit(std::strerror(reason))
                                                             : errors.first.trimmed()));
    }
    MakeParadoxHeader(path, modern ? char(0x0a) : char(0x09));
    return r;
}

} // namespace vemra
