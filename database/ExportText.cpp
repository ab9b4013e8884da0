// The text formats of the export: delimited text, an HTML table and the
// XML persistence format of a record set.
#include "database/ExportWriters.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamWriter>

#include <limits>

namespace vemra {

namespace {

// The last step of the writers here. QSaveFile collects the output in a temporary file and puts it
// in the place of path on commit, so an export that throws earlier leaves an existing file as it
// was. commit also fails after an earlier write error, which is why the writers do not test the
// result of write.
void Commit(QSaveFile& file, const QString& path)
{
    if (!file.commit()) {
        throw ExportError(QStringLiteral("The file %1 could not be written: %2")
                              .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

// Opened without the Text flag, because the writers spell out CR LF themselves and the flag would
// turn it into CR CR LF on Windows.
void OpenForWriting(QSaveFile& file, const QString& path)
{
    if (!file.open(QIODevice::WriteOnly)) {
        throw ExportError(QStringLiteral("The file %1 could not be created: %2")
                              .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
}

// The inner quotes are doubled before the outer pair is added; the other order would double the
// outer pair too. The text 5" pipe becomes "5"" pipe".
QString Quoted(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// XML 1.0 cannot carry most control characters, not even escaped.
QString XmlSafe(const QString& text)
{
    QString safe = text;
    // One character replaces one, so the length stays the same. Tab, line feed and carriage return
    // are the control characters below 0x20 that XML 1.0 allows; 0x07, for example, becomes a
    // question mark.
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

// Tells whether a column name can serve as an attribute name in WriteRecordSetXml. Net_2 passes,
// 2nd fails on its first character and Net weight on the blank. A colon is refused because XML
// would read the part before it as a namespace prefix.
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
    // XML reserves names that begin with these three letters in upper or lower case, so XmlData is
    // refused as well.
    return !name.startsWith(QLatin1String("xml"), Qt::CaseInsensitive);
}

} // namespace

// Returns one name per column in column order, and the table writers index the result by column.
// Names are compared in upper case, so Name and NAME clash. With a max_length of 10, Description
// and Descriptions are both cut to Descriptio, and the second becomes Descripti1.
std::vector<QString> ShortFieldNames(const ExportData& data, int max_length)
{
    std::vector<QString> names;
    QSet<QString> used;
    for (std::size_t i = 0; i < data.columns.size(); ++i) {
        QString base = data.columns[i].name;
        // A column without a name is called after its position, counted from 1: the third becomes
        // F3.
        if (base.isEmpty()) {
            base = QStringLiteral("F%1").arg(i + 1);
        }
        QString name = base.left(max_length);
        for (int n = 1; used.contains(name.toUpper()); ++n) {
            const QString suffix = QString::number(n);
            // The suffix takes the place of the last characters when the name is at full length,
            // so the limit still holds. With a limit of 10, suffix 9 leaves 9 characters of the
            // name and suffix 10 leaves 8.
            name = base.left(max_length - suffix.size()) + suffix;
        }
        // Records the name with its suffix, so that a later column cannot take that one either.
        used.insert(name.toUpper());
        names.push_back(name);
    }
    return names;
}

void WriteDelimitedText(const QString& path, const ExportData& data)
{
    QSaveFile file(path);
    OpenForWriting(file, path);
    QStringList header;
    for (const auto& c : data.columns) {
        header << Quoted(c.name);
    }
    // The UTF-8 byte order mark, by which a reader can tell the encoding.
    QByteArray out = QByteArrayLiteral("\xEF\xBB\xBF");
    out += header.join(QLatin1Char(',')).toUtf8() + "\r\n";
    for (const auto& row : data.rows) {
        QStringList cells;
        for (std::size_t i = 0; i < data.columns.size(); ++i) {
            const QString text = ExportText(row[i], data.columns[i].kind);
            // An empty text is written as a pair of quotes while a null stays unquoted, so the two
            // can be told apart. The other kinds go out bare; a comma in their ExportText form
            // would split the cell in two.
            const bool quote = data.columns[i].kind == ExportKind::Text && row[i].isValid();
            cells << (quote ? Quoted(text) : text);
        }
        out += cells.join(QLatin1Char(',')).toUtf8() + "\r\n";
    }
    file.write(out);
    Commit(file, path);
}

void WriteHtmlTable(const QString& path, const QString& title, const ExportData& data)
{
    QSaveFile file(path);
    OpenForWriting(file, path);
    QString html;
    html += QStringLiteral("<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n");
    // The title is the single argument of its string, so a %1 within it is not replaced again.
    // Chaining another arg call behind it would change that.
    html += QStringLiteral("<title>%1</title>\r\n</head>\r\n<body>\r\n").arg(title.toHtmlEscaped());
    html += QStringLiteral("<table border=\"1\">\r\n<caption>%1</caption>\r\n<thead>\r\n<tr>")
                .arg(title.toHtmlEscaped());
    for (const auto& c : data.columns) {
        html += QStringLiteral("<th>%1</th>").arg(c.name.toHtmlEscaped());
    }
    html += QStringLiteral("</tr>\r\n</thead>\r\n<tbody>\r\n");
    for (const auto& row : data.rows) {
        html += QStringLiteral("<tr>");
        for (std::size_t i = 0; i < data.columns.size(); ++i) {
            const bool number = data.columns[i].kind == ExportKind::Integer ||
                                data.columns[i].kind == ExportKind::Real;
            html += number ? QStringLiteral("<td align=\"right\">") : QStringLiteral("<td>");
            // Escaped after formatting, so that < or & in a value shows as text and does not
            // become part of the page.
            html += ExportText(row[i], data.columns[i].kind).toHtmlEscaped();
            html += QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>\r\n");
    }
    html += QStringLiteral("</tbody>\r\n</table>\r\n</body>\r\n</html>\r\n");
    file.write(html.toUtf8());
    Commit(file, path);
}

// Streams the document into the QSaveFile in two parts: a schema that declares one typed attribute
// per column, then the rows. Both parts take their names from attribute_names, because a row value
// is matched to its column through that name.
void WriteRecordSetXml(const QString& path, const ExportData& data)
{
    QSaveFile file(path);
    OpenForWriting(file, path);
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    // A negative indent stands for tabs, here one per level.
    xml.setAutoFormattingIndent(-1);
    // The root element is itself called xml, and no XML declaration is written before it. The
    // namespaces are declared as plain attributes, so the prefixes are spelled out in the names
    // below and have to match these four.
    xml.writeStartElement(QStringLiteral("xml"));
    xml.writeAttribute(QStringLiteral("xmlns:s"), QStringLiteral("uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882"));
    xml.writeAttribute(QStringLiteral("xmlns:dt"), QStringLiteral("uuid:C2F41010-65B3-11d1-A29F-00AA00C14882"));
    xml.writeAttribute(QStringLiteral("xmlns:rs"), QStringLiteral("urn:schemas-microsoft-com:rowset"));
    xml.writeAttribute(QStringLiteral("xmlns:z"), QStringLiteral("#RowsetSchema"));

    // A column whose name is no XML name gets a made-up one; rs:name keeps
    // the real name.
    std::vector<QString> attribute_names;
    QSet<QString> used;
    for (std::size_t i = 0; i < data.columns.size(); ++i) {
        QString name = data.columns[i].name;
        if (!IsXmlName(name) || used.contains(name)) {
            name = QStringLiteral("c%1").arg(i + 1);
        }
        used.insert(name);
        attribute_names.push_back(name);
    }

    xml.writeStartElement(QStringLiteral("s:Schema"));
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("RowsetSchema"));
    xml.writeStartElement(QStringLiteral("s:ElementType"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("row"));
    xml.writeAttribute(QStringLiteral("content"), QStringLiteral("eltOnly"));
    for (std::size_t i = 0; i < data.columns.size(); ++i) {
        const ExportColumn& c = data.columns[i];
        xml.writeStartElement(QStringLiteral("s:AttributeType"));
        xml.writeAttribute(QStringLiteral("name"), attribute_names[i]);
        // If the third column is called Net weight, its attribute is c3 and rs:name holds Net
        // weight. For an unchanged name the extra attribute is left out.
        if (attribute_names[i] != c.name) {
            xml.writeAttribute(QStringLiteral("rs:name"), XmlSafe(c.name));
        }
        xml.writeAttribute(QStringLiteral("rs:number"), QString::number(i + 1));
        xml.writeAttribute(QStringLiteral("rs:nullable"), QStringLiteral("true"));
        // Attributes written after an empty element belong to it until the next element starts.
        // The switch below therefore describes s:datatype, and the attributes of s:AttributeType
        // have to be written before this line.
        xml.writeEmptyElement(QStringLiteral("s:datatype"));
        switch (c.kind) {
        case ExportKind::Integer: {
            bool wide = false;
            for (const auto& row : data.rows) {
                // A null reads as 0 here and so does not widen the column. One value such as
                // 3000000000 turns the whole column into i8.
                const qlonglong v = row[i].toLongLong();
                wide = wide || v > std::numeric_limits<qint32>::max() ||
                       v < std::numeric_limits<qint32>::min();
            }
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
        // Empty elements take no end call, so this closes s:AttributeType and not s:datatype.
        xml.writeEndElement();  // s:AttributeType
    }
    xml.writeEmptyElement(QStringLiteral("s:extends"));
    xml.writeAttribute(QStringLiteral("type"), QStringLiteral("rs:rowbase"));
    xml.writeEndElement();  // s:ElementType
    xml.writeEndElement();  // s:Schema

    xml.writeStartElement(QStringLiteral("rs:data"));
    for (const auto& row : data.rows) {
        xml.writeEmptyElement(QStringLiteral("z:row"));
        for (std::size_t i = 0; i < data.columns.size(); ++i) {
            // A null is stored by leaving its attribute out, which the schema permits through
            // rs:nullable.
            if (!row[i].isValid()) {
                continue;
            }
            QString value;
            switch (data.columns[i].kind) {
            case ExportKind::DateTime:
                // The dateTime type wants a T between date and time. Without an AM/PM mark in the
                // pattern hh runs from 00 to 23; fractions of a second are dropped.
                value = row[i].toDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
                break;
            case ExportKind::Boolean:
                value = row[i].toBool() ? QStringLiteral("True") : QStringLiteral("False");
                break;
            default:
                value = ExportText(row[i], data.columns[i].kind);
                break;
            }
            xml.writeAttribute(attribute_names[i], XmlSafe(value));
        }
    }
    xml.writeEndElement();  // rs:data
    xml.writeEndElement();  // xml
    xml.writeEndDocument();
    // After cancelWriting the commit fails, so Commit throws and the half-written document does
    // not replace an existing file.
    if (xml.hasError()) {
        file.cancelWriting();
    }
    Commit(file, path);
}

} // namespace vemra
