/*
 * Sorts a typed database location into a file path or a PostgreSQL URL and refuses URLs of other
 * kinds. SchemeOf judges the form alone, and an empty scheme means a file path. ReadLocationText
 * then checks the scheme, the start of the URL and its parts in that order, and stops at the first
 * failure with location left unchanged.
 */
#include "database/LocationText.h"

#include "database/ResearchDatabase.h"

namespace vemra {

namespace {

// The scheme of a text that looks like a URL, or an empty text.
QString SchemeOf(const QString& text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // Below 2 covers a missing colon (-1) as well as a drive letter. A name such as notes:1.db
    // fails on the missing slash.
    if (colon < 2 || text.mid(colon + 1, 1) != QLatin1String("/")) {
        return QString();
    }
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = text.at(i);
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                            (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        const bool other = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') ||
                           c == QLatin1Char('-') || c == QLatin1Char('.');
        if (!letter && (i == 0 || !other)) {
            return QString();
        }
    }
    return text.left(colon);
}

} // namespace

bool LooksLikeUrl(const QString& text)
{
    return !SchemeOf(text.trimmed()).isEmpty();
}

bool ReadLocationText(const QString& typed, QString* location, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error) {
            *error = text;
        }
        return false;
    };
    const QString form = QStringLiteral("The form is postgresql://USER@HOST[:PORT]/DBNAME.");
    const QString trimmed = typed.trimmed();
    const QString scheme = SchemeOf(trimmed);
    if (scheme.isEmpty()) {
        // The untrimmed text is passed on because blanks can belong to a file name.
        if (location) {
            *location = typed;
        }
        return true;
    }
    const bool postgres = scheme.compare(QLatin1String("postgresql"), Qt::CaseInsensitive) == 0 ||
                          scheme.compare(QLatin1String("postgres"), Qt::CaseInsensitive) == 0;
    if (!postgres) {
        return fail(QStringLiteral("The database location is a URL of the kind %1:, which the program does "
                                   "not read: a database is an SQLite file, or a PostgreSQL server named "
                                   "postgresql://USER@HOST[:PORT]/DBNAME.")
                        .arg(scheme));
    }
    // SchemeOf asks for just one slash, so postgres:/host/db gets this far and is not taken for a
    // file.
    if (!IsPostgresLocation(trimmed)) {
        return fail(QStringLiteral("The database location is not a PostgreSQL URL: %1: must be followed "
                                   "by //. %2")
                        .arg(scheme, form));
    }
    QString parse_error;
    if (!ParsePostgresLocation(trimmed, nullptr, &parse_error)) {
        return fail(parse_error);
    }
    if (location) {
        *location = trimmed;
    }
    return true;
}

} // namespace vemra
