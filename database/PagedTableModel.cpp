/*
 * Serves a table view from SQL by paging on the key instead of scanning from the top. open()
 * learns the columns, refresh() fixes a snapshot (row count and last key), and data() or keyAt()
 * then go through page(), which finds a held page or builds a statement with fetchStatement().
 * With no reader the statement runs at once in fetch(); with one it is queued under a ticket and
 * readDone() takes the answer in. Both ways end in holdPage(), which evicts old pages and records
 * anchors that shorten later reads. Const methods change the mutable cache, so even a paint can
 * read, evict or record a failure.
 */
#include "database/PagedTableModel.h"

#include "database/ServerWait.h"
#include "database/TableColumns.h"
#include "database/TableReader.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <iterator>
#include <limits>

namespace vemra {

namespace {

// Keys known of rows read; beyond this many they are all forgotten, and
// reads start from the nearer end again until new ones are known.
constexpr int max_anchors = 8192;

QString QueryError(const QSqlQuery& q, const ServerWait& wait)
{
    // An expired wait takes precedence over whatever error the driver reports for the same query.
    if (wait.expired()) {
        return QStringLiteral("The database did not answer within %1 seconds.").arg(wait.seconds());
    }
    return DatabaseReason(q.lastError());
}

} // namespace

PagedTableModel::PagedTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

// Defined here because the header only forward-declares TableReader, and unique_ptr needs the
// complete type to destroy it.
PagedTableModel::~PagedTableModel() = default;

void PagedTableModel::readInBackground(const QString& location)
{
    reader_ = std::make_unique<TableReader>(location);
    connect(reader_.get(), &TableReader::done, this, &PagedTableModel::readDone);
}

// Resets to an empty, closed model first, so a failed open leaves nothing of the previous table
// showing. rows_ stays 0 even on success, until refresh() counts.
bool PagedTableModel::open(const QString& connection, const QString& table, const QStringList& key_columns)
{
    beginResetModel();
    connection_ = connection;
    table_ = table;
    key_columns_ = key_columns;
    key_fields_.clear();
    record_.clear();
    open_ = false;
    rows_ = 0;
    last_key_.clear();
    pages_.clear();
    anchors_.clear();
    error_.clear();

    // The false argument keeps Qt from opening a closed connection as a side effect of looking it
    // up.
    const QSqlDatabase db = QSqlDatabase::database(connection_, false);
    ServerWait wait(db);
    QSqlQuery q(db);
    // The condition matches no row, so the query yields the column descriptions without reading
    // data.
    if (!q.exec(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(table_))) {
        error_ = QueryError(q, wait);
    } else {
        record_ = q.record();
        for (const QString& name : key_columns_) {
            const int field = record_.indexOf(name);
            if (field < 0) {
                error_ = QStringLiteral("The table %1 has no column %2.").arg(table_, name);
                break;
            }
            // Positions follow the order of key_columns_, not of the table, so keyOf() gives
            // values in the order keyCondition() compares them.
            key_fields_.push_back(field);
        }
        open_ = error_.isEmpty() && !key_fields_.empty();
        if (!open_) {
            record_.clear();
        }
    }
    endResetModel();
    return open_;
}

// Row values compare column by column from the left, so (2, 9) < (3, 1) holds. Each condition adds
// one placeholder per key column, and the caller must bind a full key for it, in the order the
// conditions stand in the statement.
QString PagedTableModel::keyCondition(const char* op) const
{
    QStringList columns;
    QStringList marks;
    for (const QString& name : key_columns_) {
        columns << QuotedColumn(name);
        marks << QStringLiteral("?");
    }
    if (columns.size() == 1) {
        return columns[0] + QLatin1Char(' ') + QLatin1String(op) + QStringLiteral(" ?");
    }
    return QStringLiteral("(%1) %2 (%3)")
        .arg(columns.join(QStringLiteral(", ")), QLatin1String(op), marks.join(QStringLiteral(", ")));
}

// DESC has to follow every column: after the first alone it would not give the exact reverse of
// the ascending order, which the backward reads depend on.
QString PagedTableModel::orderBy(bool descending) const
{
    QStringList columns;
    for (const QString& name : key_columns_) {
        columns << QuotedColumn(name) + (descending ? QStringLiteral(" DESC") : QString());
    }
    return columns.join(QStringLiteral(", "));
}

bool PagedTableModel::refresh()
{
    if (!open_) {
        beginResetModel();
        rows_ = 0;
        last_key_.clear();
        pages_.clear();
        anchors_.clear();
        endResetModel();
        return false;
    }
    // The rows held stay until the count has come.
    if (reader_) {
        // Zero means that no refresh is under way. While one is, further calls share its answer
        // instead of queueing another count.
        if (refresh_ticket_ == 0) {
            refresh_ticket_ = reader_->read(refreshStatement(), {});
        }
        return true;
    }
    const QSqlDatabase db = QSqlDatabase::database(connection_, false);
    ServerWait wait(db);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // On failure the method returns before the reset, so the old snapshot and its pages stay in
    // view.
    if (!q.exec(refreshStatement()) || !q.next()) {
        failed(QueryError(q, wait));
        return false;
    }
    beginResetModel();
    rows_ = 0;
    last_key_.clear();
    pages_.clear();
    anchors_.clear();
    error_.clear();
    // Lets page() read again after an earlier failure.
    failed_ = false;
    // Column 0 is the count and the key starts at column 1. On an empty table the key subqueries
    // give NULL, so rows_ stays 0 and last_key_ empty.
    if (!q.value(1).isNull()) {
        for (int i = 0; i < key_columns_.size(); ++i) {
            last_key_ << q.value(i + 1);
        }
        // Qt models count rows in int, so a larger count is cut to the greatest int.
        rows_ = int(std::min<qlonglong>(q.value(0).toLongLong(), std::numeric_limits<int>::max()));
    }
    endResetModel();
    return true;
}

QString PagedTableModel::refreshStatement() const
{
    // One statement, so that the count and the last key are of one state
    // of the table.
    QStringList parts{QStringLiteral("(SELECT COUNT(*) FROM %1)").arg(table_)};
    // One scalar subquery for each key column, all with the same descending order. As the key is
    // unique, they all pick the same row and together form its key.
    for (const QString& name : key_columns_) {
        parts << QStringLiteral("(SELECT %1 FROM %2 ORDER BY %3 LIMIT 1)")
                     .arg(QuotedColumn(name), table_, orderBy(true));
    }
    return QStringLiteral("SELECT ") + parts.join(QStringLiteral(", "));
}

// Receives each background answer and tells by the ticket whether it is the refresh, a page still
// wanted, or one to ignore.
void PagedTableModel::readDone(quint64 ticket, const QList<QVariantList>& rows, const QString& error)
{
    if (ticket == refresh_ticket_) {
        refresh_ticket_ = 0;
        if (!error.isEmpty() || rows.isEmpty()) {
            failed(error.isEmpty() ? QStringLiteral("The table could not be counted.") : error);
            Q_EMIT refreshed(false);
            return;
        }
        const QVariantList& answer = rows.first();
        beginResetModel();
        rows_ = 0;
        last_key_.clear();
        pages_.clear();
        anchors_.clear();
        // Dropping the tickets makes late pages of the old snapshot unknown below, so they cannot
        // land at row numbers of the new one.
        page_tickets_.clear();
        pending_pages_.clear();
        error_.clear();
        failed_ = false;
        if (answer.size() > key_columns_.size() && !answer.value(1).isNull()) {
            for (int i = 0; i < key_columns_.size(); ++i) {
                last_key_ << answer.value(i + 1);
            }
            rows_ = int(std::min<qlonglong>(answer.value(0).toLongLong(), std::numeric_limits<int>::max()));
        }
        endResetModel();
        Q_EMIT refreshed(true);
        return;
    }
    const auto pending = page_tickets_.find(ticket);
    if (pending == page_tickets_.end()) {
        // A page of an earlier snapshot.
        return;
    }
    // Copied, because the erase invalidates the iterator and failed() may clear the whole table of
    // tickets.
    const PendingPage page_read = *pending;
    page_tickets_.erase(pending);
    pending_pages_.remove(page_read.number);
    if (!error.isEmpty()) {
        failed(error);
        return;
    }
    std::vector<QVariantList> read(rows.begin(), rows.end());
    if (page_read.descending) {
        std::reverse(read.begin(), read.end());
    }
    const int first = page_read.number * page_rows;
    // The last page may be partial: with 300 rows, page 2 starts at row 256 and holds min(128, 44)
    // = 44 rows.
    const int count = std::min(page_rows, rows_ - first);
    if (count <= 0) {
        return;
    }
    holdPage(page_read.number, first, count, std::move(read));
    Q_EMIT dataChanged(index(first, 0), index(first + count - 1, std::max(0, record_.count() - 1)));
}

// Sets the flag that stops page() from reading until a refresh succeeds. It is const because
// page() and rowOf() call it, hence the cast for the signal.
void PagedTableModel::failed(const QString& error) const
{
    error_ = error;
    failed_ = true;
    // Reads asked for after the one that failed would wait for the same
    // server again: they are dropped, and asked for anew after the next
    // refresh.
    if (reader_) {
        reader_->cancelPending();
        refresh_ticket_ = 0;
        page_tickets_.clear();
        pending_pages_.clear();
    }
    // The window learns of it, also of a read a paint asked for.
    Q_EMIT const_cast<PagedTableModel*>(this)->readFailure(error);
}

PagedTableModel::Key PagedTableModel::keyOf(const QVariantList& row) const
{
    Key key;
    for (int field : key_fields_) {
        key << row.value(field);
    }
    return key;
}

// Chooses the direction that skips fewer rows, as OFFSET still makes the server step over them.
// With 1000 rows and no anchors, rows 896 to 999 lie 896 rows from the start and 0 from the end,
// so they are read descending with LIMIT 104 OFFSET 0. With row 511 an anchor, rows 512 to 639 are
// read ascending from keys greater than its key, again with offset 0.
PagedTableModel::Fetch PagedTableModel::fetchStatement(int first, int count) const
{
    const int last = first + count - 1;
    // Start from the nearest row whose key is known, before or after the
    // rows wanted; the ends of the table count as known.
    int below = -1;
    Key below_key;
    // lowerBound() finds the first anchor at or after the first wanted row, so the one before it
    // lies strictly below the range.
    auto after_first = anchors_.lowerBound(first);
    if (after_first != anchors_.begin()) {
        const auto b = std::prev(after_first);
        below = b.key();
        below_key = b.value();
    }
    int above = rows_;
    Key above_key;
    const auto a = anchors_.upperBound(last);
    if (a != anchors_.end()) {
        above = a.key();
        above_key = a.value();
    }
    const int skip_below = first - below - 1;
    const int skip_above = above - last - 1;
    const bool descending = skip_above < skip_below;

    // Only rows up to the last key of the snapshot.
    QString where = keyCondition("<=");
    // The values must follow the placeholders in the text: the last key first, then the anchor's
    // key.
    QVariantList values = last_key_;
    if (!descending && below >= 0) {
        where += QStringLiteral(" AND ") + keyCondition(">");
        values += below_key;
    } else if (descending && above < rows_) {
        where += QStringLiteral(" AND ") + keyCondition("<");
        values += above_key;
    }
    Fetch statement;
    statement.sql = QStringLiteral("SELECT * FROM %1 WHERE %2 ORDER BY %3 LIMIT %4 OFFSET %5")
                        .arg(table_, where, orderBy(descending))
                        .arg(count)
                        .arg(descending ? skip_above : skip_below);
    statement.values = values;
    statement.descending = descending;
    return statement;
}

std::vector<QVariantList> PagedTableModel::fetch(int first, int count) const
{
    const Fetch statement = fetchStatement(first, count);
    const bool descending = statement.descending;
    const QSqlDatabase db = QSqlDatabase::database(connection_, false);
    ServerWait wait(db);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(statement.sql);
    for (const QVariant& v : statement.values) {
        q.addBindValue(v);
    }
    std::vector<QVariantList> rows;
    if (!q.exec()) {
        failed(QueryError(q, wait));
        return rows;
    }
    const int columns = record_.count();
    while (q.next()) {
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            row << q.value(c);
        }
        rows.push_back(std::move(row));
    }
    // Callers expect ascending rows, and a descending read delivers the last one first.
    if (descending) {
        std::reverse(rows.begin(), rows.end());
    }
    return rows;
}

// The reference points into pages_ or at the shared empty page. Use it before anything else can
// call page() or reset the model, since an insertion or eviction may invalidate it.
const PagedTableModel::Page& PagedTableModel::page(int number) const
{
    auto it = pages_.find(number);
    static const Page unread;
    // After a failed read nothing is asked for until the next refresh: a
    // server that does not answer is not waited for at every paint.
    if (it == pages_.end() && failed_) {
        return unread;
    }
    if (it == pages_.end()) {
        const int first = number * page_rows;
        const int count = std::min(page_rows, rows_ - first);
        if (reader_) {
            // Asked for once; the view is told when it has come.
            if (!pending_pages_.contains(number)) {
                const Fetch statement = fetchStatement(first, count);
                pending_pages_.insert(number);
                page_tickets_.insert(reader_->read(statement.sql, statement.values),
                                     PendingPage{number, statement.descending});
            }
            return unread;
        }
        std::vector<QVariantList> rows = fetch(first, count);
        if (failed_) {
            return unread;
        }
        holdPage(number, first, count, std::move(rows));
        it = pages_.find(number);
    }
    // Stamps the page as the most recently used, which holdPage() goes by when it evicts.
    it->used = ++use_counter_;
    return *it;
}

void PagedTableModel::holdPage(int number, int first, int count, std::vector<QVariantList> rows) const
{
    // Evicts the page with the lowest stamp before inserting, so no more than kept_pages are held.
    // Its anchors stay, and make reading it again cheap.
    if (pages_.size() >= kept_pages) {
        auto oldest = pages_.begin();
        for (auto p = pages_.begin(); p != pages_.end(); ++p) {
            if (p->used < oldest->used) {
                oldest = p;
            }
        }
        pages_.erase(oldest);
    }
    // A page that came back short (rows deleted since the snapshot) is
    // shown as it is, but its keys are not trusted as positions.
    if (int(rows.size()) == count && count > 0) {
        if (anchors_.size() > max_anchors) {
            anchors_.clear();
        }
        // Both ends are kept so that the neighbouring pages can start right beside them: a full
        // page 2 records rows 256 and 383.
        anchors_.insert(first, keyOf(rows.front()));
        anchors_.insert(first + count - 1, keyOf(rows.back()));
    }
    Page fetched;
    fetched.rows = std::move(rows);
    fetched.used = ++use_counter_;
    pages_.insert(number, std::move(fetched));
}

// With a background reader, asking for a row not held returns an empty key but also queues its
// page.
PagedTableModel::Key PagedTableModel::keyAt(int row) const
{
    if (row < 0 || row >= rows_) {
        return {};
    }
    const Page& p = page(row / page_rows);
    const size_t offset = size_t(row % page_rows);
    return offset < p.rows.size() ? keyOf(p.rows[offset]) : Key();
}

// Finds the position by counting the rows on one side of the key instead of searching pages. It
// would block on the database, so it declines when reads go to the background.
int PagedTableModel::rowOf(const Key& key, bool near_end) const
{
    if (rows_ == 0 || key.size() != key_columns_.size() || reader_) {
        return -1;
    }
    const QSqlDatabase db = QSqlDatabase::database(connection_, false);
    ServerWait wait(db);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (near_end) {
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 AND %3")
                      .arg(table_, keyCondition(">="), keyCondition("<=")));
    } else {
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table_, keyCondition("<")));
    }
    for (const QVariant& v : key) {
        q.addBindValue(v);
    }
    // The second condition bounds the count by the snapshot's last key, leaving out rows added
    // after it.
    if (near_end) {
        for (const QVariant& v : last_key_) {
            q.addBindValue(v);
        }
    }
    if (!q.exec() || !q.next()) {
        failed(QueryError(q, wait));
        return -1;
    }
    const qlonglong counted = q.value(0).toLongLong();
    // Counting from the end includes the key's own row: of 1000 rows, 10 from the key onwards put
    // it at row 990. A key past the last one counts 0 and gives 1000, which the clamp turns into
    // 999.
    const qlonglong before = near_end ? rows_ - counted : counted;
    return int(std::clamp<qlonglong>(before, 0, rows_ - 1));
}

int PagedTableModel::heldRows() const
{
    int held = 0;
    for (const Page& p : pages_) {
        held += int(p.rows.size());
    }
    return held;
}

int PagedTableModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent gets 0, as Qt expects of flat models.
    return parent.isValid() ? 0 : rows_;
}

int PagedTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : record_.count();
}

QVariant PagedTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole) || index.row() >= rows_ ||
        index.column() >= record_.count()) {
        return QVariant();
    }
    // Painting a cell can therefore start a read, and without a reader it waits for the result.
    const Page& p = page(index.row() / page_rows);
    const size_t offset = size_t(index.row() % page_rows);
    // A page that is short or not yet read has no row at this offset, and the cell shows empty.
    return offset < p.rows.size() ? p.rows[offset].value(index.column()) : QVariant();
}

QVariant PagedTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < record_.count()) {
        return record_.fieldName(section);
    }
    // The base class numbers the vertical header from 1.
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace vemra
