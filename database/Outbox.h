// The outbox: researches that could not be stored because the database
// could not be reached (a server away, a time-out, a rejected login, an
// SQLite file locked or unreadable) are kept in the folder outbox/ of the
// user's data folder, beside the journal, one file per research, and sent
// when the database can be reached again: at the next start, when the
// Database window opens, before the next research's row is stored, and by
// `vemra --send-outbox`.
//
// An entry is one research's rows (ResearchRow with its items) as compact
// JSON (UTF-8), a line break, then "sha256:" and the SHA-256 of the JSON in
// hexadecimal and a line break. It is written to a temporary file, synced,
// and only then takes its name NAME.json (the time it was kept, UTC, and
// the research's uuid), so that an entry is whole or absent. Entries are
// sent in the order of their names, each in the transaction of its insert,
// and removed once it is committed; an entry whose uuid is in the database
// already is removed without a second row. A damaged entry is moved to
// outbox/damaged/ and reported, never dropped.
#pragma once

#include "database/ResearchRow.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace vemra {

class ResearchDatabase;

// outbox/ in the research data folder (Journal.h); empty without one.
QString OutboxFolder();

// The entry's bytes, and reading them back. A damaged entry (cut short, a
// digest that does not match, a value missing or of the wrong kind) gives
// false and the reason.
QByteArray OutboxEntry(const ResearchRow& row);
bool ReadOutboxEntry(const QByteArray& bytes, ResearchRow* row, QString* error);

// Keeps `row` (whose uuid must be set) durably in `folder`; `path` receives
// the entry's file. On failure nothing is left behind and `error` says why.
bool KeepInOutbox(const QString& folder, const ResearchRow& row, QString* path, QString* error);

// The entries waiting in `folder`, in the order they are sent.
QStringList OutboxEntries(const QString& folder);

// What one sending of the outbox did.
struct OutboxDelivery {
    struct Stored {
        QString uuid;
        qint64 id = -1;
        bool was_stored = false;  // found in the database already
    };
    std::vector<Stored> stored;  // in the order sent
    QStringList damaged;         // entries moved aside: their new paths and why
    QStringList unreadable;      // entries left in place that cannot be read (another
                                 // account's, say), each with the system's reason
    int waiting = 0;             // entries left in the outbox
    bool busy = false;           // another program is sending this outbox
    QString error;               // why sending stopped; empty when all went
};

// Sends the entries of `folder` to `database`, in order, and stops at the
// first that cannot be stored because the database cannot be reached. An
// entry that the database refuses is moved aside like a damaged one; one
// that cannot be read stays where it is, for a program that can read it,
// and the entries after it are sent. Only one program sends a folder at a
// time: another one finds it busy.
OutboxDelivery SendOutbox(ResearchDatabase& database, const QString& folder);

// The examiner's texts.
// After a failed insert whose research was kept.
QString KeptInOutboxMessage(const QString& error, const QString& folder);
// After a failed insert whose research could not be kept either.
QString NotKeptMessage(const QString& error, const QString& keep_error);
// The researches stored now (empty when none was).
QString DeliveredMessage(const OutboxDelivery& delivery);
// The entries left because they cannot be read (empty when none was).
QString UnreadableEntriesMessage(const OutboxDelivery& delivery);
// Why a research that ends now must wait behind the outbox after
// `delivery`, with `left` entries still in it; empty when none of them can
// be stored before it (only entries that cannot be read are left: they
// would hold up every research after them).
QString OutboxHoldsUp(const OutboxDelivery& delivery, int left);
// The entries moved aside (empty when none was).
QString DamagedEntriesMessage(const OutboxDelivery& delivery);
// The main window's status line: how many wait (empty when none does).
QString OutboxStatusText(int waiting);

} // namespace vemra
