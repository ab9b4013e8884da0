// A read-only view of one database table in the order of its key that
// reads only the rows asked for: the row count comes from the database, and
// rows are fetched a page at a time when a view needs them, so that opening,
// refreshing and moving to either end cost the same for ten rows as for a
// million. A few pages are kept; the rest are read again when needed.
//
// The view is a snapshot: refresh() takes the number of rows and the last
// key, and every page is read within that key, so rows stored by another
// connection come in only at the next refresh, at the end. Rows deleted by
// another connection meanwhile leave the rows after them one place off, or
// show empty cells at the end, until the next refresh.
#pragma once

#include <QAbstractTableModel>
#include <QSet>
#include <QHash>
#include <QMap>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

namespace vemra {

class TableReader;

class PagedTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // A row's key: the values of the key columns, in their order.
    using Key = QVariantList;

    static constexpr int page_rows = 128;
    static constexpr int kept_pages = 32;

    explicit PagedTableModel(QObject* parent = nullptr);
    ~PagedTableModel() override;

    // Takes the columns of `table` on the connection named `connection` and
    // reads no row; the view is empty until refresh(). `key_columns` name
    // the table's unique key, the order of the rows. False, with
    // lastError(), when the table cannot be read.
    bool open(const QString& connection, const QString& table, const QStringList& key_columns);
    bool isOpen() const { return open_; }
    // Reads the row count and the last key and forgets the rows held. False,
    // with lastError(), on a failure; the view then keeps what it held.
    bool refresh();
    QString lastError() const { return error_; }
    // Whether a read failed since the last refresh (a server away, a wait
    // that expired): rows not held show empty and are not asked for again
    // until the next refresh succeeds.
    bool readFailed() const { return failed_; }

    // From now on every read goes to a thread of its own with a connection
    // of its own to `location` (TableReader.h), so that the view's window
    // never waits for a server: refresh() only asks for the count (true:
    // asked) and refreshed() tells when it came; a row not held shows empty
    // until its page arrives and dataChanged() says so; keyAt() gives the
    // keys of rows held only, rowOf() -1.
    void readInBackground(const QString& location);
    bool readsInBackground() const { return reader_ != nullptr; }
    // Whether a read asked for has not come back yet.
    bool reading() const { return refresh_ticket_ != 0 || !page_tickets_.isEmpty(); }

Q_SIGNALS:
    // A read failed; `error` is the database's reason.
    void readFailure(const QString& error);
    // A refresh in the background came back: `ok` when the view holds the
    // new count, false when it keeps the old one.
    void refreshed(bool ok);

public:
    // The table's columns as the driver describes them.
    QSqlRecord record() const { return record_; }

    // The key of a row (read from the database if it is not held), or an
    // empty key.
    Key keyAt(int row) const;
    // The row of `key` in the current snapshot; when that row is gone, the
    // row that followed it, or the last row when none did; -1 when the
    // table is empty or on a failure. `near_end` says where the row is
    // likely to be, so that the count runs from the nearer end.
    int rowOf(const Key& key, bool near_end) const;
    // How many rows are held in memory.
    int heldRows() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Page {
        std::vector<QVariantList> rows;
        quint64 used = 0;
    };
    const Page& page(int number) const;
    // Reads rows [first, first + count) of the snapshot.
    std::vector<QVariantList> fetch(int first, int count) const;
    // The statement that reads them, its values, and whether it reads
    // backwards (its rows then come last first).
    struct Fetch {
        QString sql;
        QVariantList values;
        bool descending = false;
    };
    Fetch fetchStatement(int first, int count) const;
    QString refreshStatement() const;
    // Takes in a page that was read, keeping the keys of its ends.
    void holdPage(int number, int first, int count, std::vector<QVariantList> rows) const;
    void readDone(quint64 ticket, const QList<QVariantList>& rows, const QString& error);
    Key keyOf(const QVariantList& row) const;
    // "(k1, k2) op (?, ?)" over the key columns.
    QString keyCondition(const char* op) const;
    QString orderBy(bool descending) const;

    QString connection_;
    QString table_;
    QStringList key_columns_;
    std::vector<int> key_fields_;
    QSqlRecord record_;
    bool open_ = false;
    int rows_ = 0;
    Key last_key_;
    mutable QString error_;
    mutable bool failed_ = false;
    // Records a failed read and tells the view's window.
    void failed(const QString& error) const;
    mutable QHash<int, Page> pages_;
    mutable quint64 use_counter_ = 0;
    // Rows whose keys are known, to start a read from the nearest of them.
    mutable QMap<int, Key> anchors_;
    // Reads in the background: the reader, the refresh asked for, and the
    // pages asked for by ticket (their number and direction).
    std::unique_ptr<TableReader> reader_;
    mutable quint64 refresh_ticket_ = 0;
    struct PendingPage {
        int number = 0;
        bool descending = false;
    };
    mutable QHash<quint64, PendingPage> page_tickets_;
    mutable QSet<int> pending_pages_;
};

} // namespace vemra
