// The columns of the database's two tables, one entry per column, in table
// order: the name, the SQL type on each engine, the kind of value, the
// longest text and the legend entry. The table's creation, the insert, the
// database window's legend and column widths and the export's column list
// are all made from these lists.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace vemra {

enum class DatabaseEngine { Sqlite, PostgreSql };

enum class ColumnKind { Integer, Real, Text, Time, DateTime };

struct ResearchColumn {
    const char* name;
    const char* sqlite_type;      // declaration used when the SQLite table is created
    const char* postgresql_type;  // the same for PostgreSQL
    ColumnKind kind;
    int length;                   // for text: the longest text it holds; 0 otherwise
    const char* legend;           // the legend entry; "\n" where it continues on a new line
};

struct TableDefinition {
    const char* name;  // as SQL writes it, unquoted (PostgreSQL folds it to lower case)
    const std::vector<ResearchColumn>& columns;
    // Table constraints after the columns, or empty.
    const char* sqlite_constraints;
    const char* postgresql_constraints;
};

// The table `Vemra`: one row per research.
const std::vector<ResearchColumn>& ResearchColumns();
const TableDefinition& ResearchTable();
// The table `VemraItems`: one row per item of every stored research.
const std::vector<ResearchColumn>& ItemColumns();
const TableDefinition& ItemTable();
// The table `VemraMarkers`: one row per event marker of every stored research.
const std::vector<ResearchColumn>& MarkerColumns();
const TableDefinition& MarkerTable();

// The table `VemraDisplay`: one row per research stored with the item
// table's degree columns, its station's display geometry and measures.
const std::vector<ResearchColumn>& DisplayColumns();
const TableDefinition& DisplayTable();

// Every table of the research database, in the order a new database
// creates them. A table added here needs its step in UpgradeSteps() too.
const std::vector<const TableDefinition*>& DatabaseTables();
// The table of that name (any letter case), or null.
const TableDefinition* FindTable(const QString& name);

// How a database that an earlier version made is brought to this version's
// tables when it is opened: one step for each table or column that a
// version added, oldest first. A step creates its table whole, or adds its
// column at the end of its table, empty in the rows already there (so such
// a column must allow NULL: no NOT NULL, no key). A database lacking any
// table or column of DatabaseTables() that no step adds is refused, and so
// is one whose tables cannot be brought to these columns.
struct UpgradeStep {
    const char* table;
    const char* column;  // null: the step creates the table
};
const std::vector<UpgradeStep>& UpgradeSteps();

QStringList ColumnNames(const std::vector<ResearchColumn>& columns);
QStringList ResearchColumnNames();

// The column of any of the tables with this name (any letter case), or null.
const ResearchColumn* FindColumn(const QString& name);

// A column name as SQL of either engine spells it: in double quotes, so
// that PostgreSQL keeps its case.
QString QuotedColumn(const QString& name);

// "CREATE TABLE name (columns, constraints)" for the engine.
QString CreateTableStatement(const TableDefinition& table, DatabaseEngine engine);
// A column's declaration for the engine: its quoted name and type.
QString ColumnDeclaration(const ResearchColumn& column, DatabaseEngine engine);

// The database window's width of a grid column of this kind, in pixels.
int ColumnWidth(ColumnKind kind);

} // namespace vemra
