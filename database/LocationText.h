// A database location as typed on the command line (--database, the path
// of --create-database): a PostgreSQL URL or the path of an SQLite file.
#pragma once

#include <QString>

namespace vemra {

// Whether the text, blanks around it dropped, has the form of a URL: a
// scheme of two or more characters (a letter first, then letters, digits,
// "+", "-" or ".") followed by ":/" (a drive letter such as C:/ is one
// character, so a Windows path is no URL).
bool LooksLikeUrl(const QString& text);

// Reads a typed location into `location`. A text that looks like a URL is
// taken as one, without the blanks around it: a PostgreSQL URL
// (postgresql:// or postgres://) that ParsePostgresLocation accepts, or
// refused; a URL of any other kind is refused as well. Anything else is a
// file path, taken as typed. A refusal's `error` never quotes the text
// after the scheme, where a user name and a password may stand.
bool ReadLocationText(const QString& typed, QString* location, QString* error);

} // namespace vemra
