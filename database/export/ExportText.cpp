// The text formats of the export: delimited text, an HTML table and the
// XML persistence format of a record set.
#include "database/export/ExportWriters.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamWriter>

namespace vemra {

namespace {

// Doubles each quote inside the text and then wraps the whole in quotes, so that commas and line
// breaks stay inside one cell: 5" pipe becomes "5"" pipe". An empty text becomes "", a pair of
// quotes with nothing between them.
QString Quoted(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Tells whether a column name can serve unchanged as an attribute name. A colon is refused because
// it would be read as the end of a namespace prefix, and a leading "xml" in any letter case
// because XML reserves it. Digits, "-" and "." may follow the first character but not open the
// name: "a-1" passes, "2nd" fails. The test goes by UTF-16 units, so a letter stored as a
// surrogate pair is refused too.
bool IsXmlName(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char(':'))) {
        return false;
    }
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool start_ok = c.isLetter() || c == QLatin1Char('_');
        const bool ok = start_ok || (i > 0 && (c.isDigit() || c == QLatin1Char('-') ||
                                               c == QLatin1Char('.')));
        if (!ok) {
            return false;
        }
    }
    return !name.startsWith(QLatin1String("xml"), Qt::CaseInsensitive);
}

} // namespace

// XML 1.0 cannot carry most control characters, not even escaped.
QString XmlSafeText(const QString& text)
{
    QString safe = text;
    // The replacement is one character for one, so the length of the text does not change. Tab,
    // line feed and carriage return are the control characters below 0x20 that XML allows, and
    // they stay.
    for (QChar& c : safe) {
        const char16_t u = c.unicode();
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') {
            c = QLatin1Char('?');
        } else if (u == 0xFFFE || u == 0xFFFF) {
            c = QChar::ReplacementCharacter;
        }
    }
    return safe;
}

// Last step of each writer here: moves the finished temporary file of the QSaveFile to the target
// path. Until commit() succeeds, a file that already stood at the path keeps its old content, and
// a failure is thrown as ExportError with that file still in place.
void CommitExportFile(QSaveFile& file, const QString& path)
{
    // commit() flushes what is still buffered but does not see that flush
    // fail (a full disk, a file size limit): the flush is checked first.
    // After a short write the second try fails with the system's reason.
    if (!file.flush() && !file.flush()) {
        // The reason is copied before cancelWriting(), which puts its own message in place of the
        // system's.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw ExportError(QStringLiteral("The file %1 could not be written: %2")
                              .arg(QDir::toNativeSeparators(path), reason));
    }
    if (!file.commit()) {
        throw ExportError(QStringLiteral("The file %1 could not be written: %2")
                              .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

// Opens the temporary file behind the QSaveFile, not the target itself. When a writer throws later
// on, the destructor discards what was written and the target stays as it was.
void OpenExportFile(QSaveFile& file, const QString& path)
{
    if (!file.open(QIODevice::WriteOnly)) {
        throw ExportError(QStringLiteral("The file %1 could not be created: %2")
                              .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

// Returns one name per column, in column order, each unique without regard to letter case. A name
// that is taken gets a number, and the base is cut further to make room for it: with a limit of
// 10, two columns "CustomerName" become "CustomerNa" and "CustomerN1". max_length has to be larger
// than the number of digits such a suffix can reach, or the cut no longer holds the limit.
std::vector<QString> ShortFieldNames(const std::vector<ExportColumn>& columns, int max_length)
{
    std::vector<QString> names;
    QSet<QString> used;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        QString base = columns[i].name;
        if (base.isEmpty()) {
            // A column without a name is called after its position counted from 1, so the third
            // one becomes "F3". This name goes through the same check for duplicates as the
            // others.
            base = QStringLiteral("F%1").arg(i + 1);
        }
        QString name = base.left(max_length);
        // The set holds upper-case forms, so "Name" and "NAME" collide. Each try starts again from
        // the full base, so suffixes replace one another and do not pile up.
        for (int n = 1; used.contains(name.toUpper()); ++n) {
            const QString suffix = QString::number(n);
            name = base.left(max_length - suffix.size()) + suffix;
        }
        used.insert(name.toUpper());
        names.push_back(name);
    }
    return names;
}

// Streams the rows in a single pass, without a survey, and returns the number of data rows; the
// header line is not counted.
qint64 WriteDelimitedText(const QString& path, ExportSource& rows)
{
    const auto& columns = rows.columns();
    QSaveFile file(path);
    OpenExportFile(file, path);
    QStringList header;
    for (const auto& c : columns) {
        header << Quoted(c.name);
    }
    // The UTF-8 byte order mark has to come before anything else; spreadsheets recognise the
    // encoding by it.
    file.write(QByteArrayLiteral("\xEF\xBB\xBF"));
    file.write(header.join(QLatin1Char(',')).toUtf8() + "\r\n");
    ExportRow row;
    qint64 count = 0;
    for (; rows.next(row); ++count) {
        QStringList cells;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const QString text = ExportText(row[i], columns[i].kind);
            // Only text that has a value is quoted. An empty string is thus written as "", while a
            // null stays without quotes and can be told from it.
            const bool quote = columns[i].kind == ExportKind::Text && row[i].isValid();
            cells << (quote ? Quoted(text) : text);
        }
        // The result of a write is not looked at here: QSaveFile remembers a failed write, and
        // CommitExportFile reports it.
        file.write(cells.join(QLatin1Char(',')).toUtf8() + "\r\n");
    }
    CommitExportFile(file, path);
    return count;
}

// Title, column names and values are all escaped, so "a<b" shows as text and does not open a tag.
qint64 WriteHtmlTable(const QString& path, const QString& title, ExportSource& rows)
{
    const auto& columns = rows.columns();
    QSaveFile file(path);
    OpenExportFile(file, path);
    // The title is the page's, not the table's: a caption would be read
    // by spreadsheets as a first row above the column names.
    QString html;
    html += QStringLiteral("<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n");
    html += QStringLiteral("<title>%1</title>\r\n</head>\r\n<body>\r\n").arg(title.toHtmlEscaped());
    html += QStringLiteral("<table border=\"1\">\r\n<thead>\r\n<tr>");
    for (const auto& c : columns) {
        html += QStringLiteral("<th>%1</th>").arg(c.name.toHtmlEscaped());
    }
    html += QStringLiteral("</tr>\r\n</thead>\r\n<tbody>\r\n");
    file.write(html.toUtf8());
    ExportRow row;
    qint64 count = 0;
    for (; rows.next(row); ++count) {
        // The assignment drops the previous row, so the buffer holds one row at a time however
        // long the table is.
        html = QStringLiteral("<tr>");
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const bool number = columns[i].kind == ExportKind::Integer ||
                                columns[i].kind == ExportKind::Real;
            html += number ? QStringLiteral("<td align=\"right\">") : QStringLiteral("<td>");
            html += ExportText(row[i], columns[i].kind).toHtmlEscaped();
            html += QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>\r\n");
        file.write(html.toUtf8());
    }
    file.write("</tbody>\r\n</table>\r\n</body>\r\n</html>\r\n");
    CommitExportFile(file, path);
    return count;
}

// Surveys the rows first, because the schema, with its types and lengths, stands in the file ahead
// of the data. Schema and rows are tied together by attribute_names: the name declared for a
// column must be the one its values are written under.
qint64 WriteRecordSetXml(const QString& path, ExportSource& rows)
{
    const ExportSurvey survey = SurveyRows(rows);
    const std::vector<ExportColumn> columns = SurveyedColumns(rows, survey);
    QSaveFile file(path);
    OpenExportFile(file, path);
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    // A negative indent makes Qt indent with tabs, one for each level.
    xml.setAutoFormattingIndent(-1);
    xml.writeStartElement(QStringLiteral("xml"));
    xml.writeAttribute(QStringLiteral("xmlns:s"), QStringLiteral("uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882"));
    xml.writeAttribute(QStringLiteral("xmlns:dt"), QStringLiteral("uuid:C2F41010-65B3-11d1-A29F-00AA00C14882"));
    xml.writeAttribute(QStringLiteral("xmlns:rs"), QStringLiteral("urn:schemas-microsoft-com:rowset"));
    // Points to the schema inside this same document; the part after "#" must equal the id written
    // on s:Schema below.
    xml.writeAttribute(QStringLiteral("xmlns:z"), QStringLiteral("#RowsetSchema"));

    // A column whose name is no XML name gets a made-up one; rs:name keeps
    // the real name.
    std::vector<QString> attribute_names;
    QSet<QString> used;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        QString name = columns[i].name;
        // A third column "Order No" becomes "c3" because of its space, and "c3_1" if an earlier
        // column already has the name "c3". A repeated name is replaced the same way, the first
        // one keeping it. Case counts here, unlike in ShortFieldNames, since XML tells "Name" from
        // "name".
        for (int n = 0; !IsXmlName(name) || used.contains(name); ++n) {
            name = n == 0 ? QStringLiteral("c%1").arg(i + 1) : QStringLiteral("c%1_%2").arg(i + 1).arg(n);
        }
        used.insert(name);
        attribute_names.push_back(name);
    }

    xml.writeStartElement(QStringLiteral("s:Schema"));
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("RowsetSchema"));
    xml.writeStartElement(QStringLiteral("s:ElementType"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("row"));
    xml.writeAttribute(QStringLiteral("content"), QStringLiteral("eltOnly"));
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const ExportColumn& c = columns[i];
        xml.writeStartElement(QStringLiteral("s:AttributeType"));
        xml.writeAttribute(QStringLiteral("name"), attribute_names[i]);
        if (attribute_names[i] != c.name) {
            xml.writeAttribute(QStringLiteral("rs:name"), XmlSafeText(c.name));
        }
        xml.writeAttribute(QStringLiteral("rs:number"), QString::number(i + 1));
        xml.writeAttribute(QStringLiteral("rs:nullable"), QStringLiteral("true"));
        // An empty element takes the attributes written after it and closes itself at the next
        // element or end tag. The writeEndElement() after the switch therefore closes
        // s:AttributeType, not this one.
        xml.writeEmptyElement(QStringLiteral("s:datatype"));
        switch (c.kind) {
        case ExportKind::Integer: {
            // One value outside the 32-bit range, such as 3000000000, makes the whole column "i8"
            // with 8 bytes and 19 digits; otherwise 4 bytes and 10 digits are enough.
            const bool wide = !survey.columns[i].fits_int32;
            xml.writeAttribute(QStringLiteral("dt:type"), wide ? QStringLiteral("i8") : QStringLiteral("int"));
            xml.writeAttribute(QStringLiteral("dt:maxLength"), wide ? QStringLiteral("8") : QStringLiteral("4"));
            xml.writeAttribute(QStringLiteral("rs:precision"), wide ? QStringLiteral("19") : QStringLiteral("10"));
            xml.writeAttribute(QStringLiteral("rs:fixedlength"), QStringLiteral("true"));
            break;
        }
        case ExportKind::Real:
            xml.writeAttribute(QStringLiteral("dt:type"), QStringLiteral("float"));
            xml.writeAttribute(QStringLiteral("dt:maxLength"), QStringLiteral("8"));
            xml.writeAttribute(QStringLiteral("rs:precision"), QStringLiteral("15"));
            xml.writeAttribute(QStringLiteral("rs:fixedlength"), QStringLiteral("true"));
            break;
        case ExportKind::Text:
            xml.writeAttribute(QStringLiteral("dt:type"), QStringLiteral("string"));
            xml.writeAttribute(QStringLiteral("rs:dbtype"), QStringLiteral("str"));
            xml.writeAttribute(QStringLiteral("dt:maxLength"), QString::number(c.length));
            break;
        case ExportKind::Time:
            xml.writeAttribute(QStringLiteral("dt:type"), QStringLiteral("time"));
            xml.writeAttribute(QStringLiteral("dt:maxLength"), QStringLiteral("6"));
            xml.writeAttribute(QStringLiteral("rs:fixedlength"), QStringLiteral("true"));
            break;
        case ExportKind::DateTime:
            xml.writeAttribute(QStringLiteral("dt:type"), QStringLiteral("dateTime"));
            xml.writeAttribute(QStringLiteral("rs:dbtype"), QStringLiteral("variantdate"));
            xml.writeAttribute(QStringLiteral("dt:maxLength"), QStringLiteral("16"));
            xml.writeAttribute(QStringLiteral("rs:fixedlength"), QStringLiteral("true"));
            break;
        case ExportKind::Boolean:
            xml.writeAttribute(QStringLiteral("dt:type"), QStringLiteral("boolean"));
            xml.writeAttribute(QStringLiteral("dt:maxLength"), QStringLiteral("2"));
            xml.writeAttribute(QStringLiteral("rs:fixedlength"), QStringLiteral("true"));
            break;
        }
        xml.writeEndElement();  // s:AttributeType
    }
    xml.writeEmptyElement(QStringLiteral("s:extends"));
    xml.writeAttribute(QStringLiteral("type"), QStringLiteral("rs:rowbase"));
    xml.writeEndElement();  // s:ElementType
    xml.writeEndElement();  // s:Schema

    xml.writeStartElement(QStringLiteral("rs:data"));
    ExportRow row;
    qint64 count = 0;
    for (; rows.next(row); ++count) {
        xml.writeEmptyElement(QStringLiteral("z:row"));
        for (std::size_t i = 0; i < columns.size(); ++i) {
            // A null is expressed by leaving its attribute out, which the schema permits through
            // rs:nullable. An empty string is still written, as an attribute with an empty value.
            if (!row[i].isValid()) {
                continue;
            }
            QString value;
            switch (columns[i].kind) {
            case ExportKind::DateTime:
                // Date and time are joined by "T", as in 2024-02-01T13:05:09; fractions of a
                // second are dropped.
                value = row[i].toDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
                break;
            case ExportKind::Boolean:
                value = row[i].toBool() ? QStringLiteral("True") : QStringLiteral("False");
                break;
            default:
                value = ExportText(row[i], columns[i].kind);
                break;
            }
            xml.writeAttribute(attribute_names[i], XmlSafeText(value));
        }
    }
    xml.writeEndElement();  // rs:data
    xml.writeEndElement();  // xml
    xml.writeEndDocument();
    // After cancelWriting() the commit cannot succeed, so CommitExportFile throws and a damaged
    // document never replaces the target.
    if (xml.hasError()) {
        file.cancelWriting();
    }
    CommitExportFile(file, path);
    return count;
}

} // namespace vemra
