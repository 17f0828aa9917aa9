#pragma once

// What the tool relies on from its database connection: one connection, with query and
// stored-procedure objects created on it. Every failure is raised as DatabaseError.
//
// Statement objects must not outlive the connection that created them. All calls come from one
// thread at a time (in the tool, the session's: DbSession); an asynchronous statement runs
// elsewhere and is polled with IsExecuting(), and the wait of an opening (DbOpening::Run) may run
// elsewhere too. DbQuery::Cancel() alone may come from another thread meanwhile.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace kestrum {

class DbQuery;
class DbStoredProc;

enum class ExecuteOption {
    None,       // run and drain every result
    NoRecords,  // the statement returns no rows; same effect here
    Async,      // return at once; IsExecuting() reports until the statement ends
};

// Where a field of a result comes from, as the driver tells it: the table and the table's column.
// The parts are empty for a computed field or when the driver does not say.
struct FieldSource {
    QString Catalog;
    QString Schema;
    QString Table;
    QString Column;
};

// What the catalogue tells of a table column, for writing values back to it.
struct ColumnTraits {
    // Holds text: an empty text is a value of its own. For any other type an empty cell means NULL.
    bool Text = true;
    bool Nullable = true;
    // Can be compared with "=" (SQL Server refuses it for text, ntext, image, xml and the like), and
    // its value read as text is the value stored (not so for a float printed with 15 digits).
    bool Comparable = true;
    // The table's identity column (SQL Server's catalogue calls its type "int identity" and the like).
    bool Identity = false;
};

// A table's columns and its primary key, as the server's catalogue lists them.
struct TableDescription {
    QStringList Columns;
    // Per column, when the catalogue tells; may be empty.
    std::vector<ColumnTraits> Traits;
    // In the key's order; empty when the table has none.
    QStringList PrimaryKey;
};

// Receives the informational messages of the server (PRINT, "10 percent processed.", ...), on the
// thread that polls or runs the statement.
using InfoMessageHandler = std::function<void(const QString& Message)>;

// The waiting half of opening a connection, so that the wait for the server can run on another
// thread while the connection's own thread stays free. Made by DbConnection::PrepareOpen().
class DbOpening {
public:
    virtual ~DbOpening() = default;

    // False when the connection opened at once in PrepareOpen() and Run() has nothing to do.
    virtual bool Waits() const = 0;
    // Logs in to the server. Runs on any thread and touches nothing of the connection that made
    // it; raises DatabaseError when the server cannot be reached or refuses the login. Stop ends the
    // part of the wait that is the opening's own (a named instance's lookup) at once, with an error;
    // a wait inside the driver ends at its own time-out.
    virtual void Run(const std::stop_token& Stop) = 0;
};

class DbConnection {
public:
    virtual ~DbConnection() = default;

    // The connection string in OLE DB form (Data Source, User ID, Password, Integrated Security,
    // Initial Catalog, Provider). Takes effect at the next Open().
    virtual void SetConnectionString(const QString& ConnectionString) = 0;
    virtual QString ConnectionString() const = 0;
    // Used when the connection string names no provider; "SQLOLEDB.1" at start.
    virtual void SetProvider(const QString& Provider) = 0;
    virtual QString Provider() const = 0;

    virtual void Open() = 0;
    // Open() in two halves: PrepareOpen() takes the settings now (the connection string, the
    // provider, the default database, the login time-out), the opening's Run() waits for the
    // server wherever it is called, and FinishOpen() hands the opened link over to this closed
    // connection (on its own thread, after Run() returned). An opening that is never finished
    // frees what it opened. The base class opens in PrepareOpen(), for connections that never wait.
    virtual std::unique_ptr<DbOpening> PrepareOpen();
    virtual void FinishOpen(std::unique_ptr<DbOpening> Opening);
    // Also closes every statement object of the connection; waits for an asynchronous statement.
    virtual void Close() = 0;
    virtual bool Connected() const = 0;

    // On an open connection the following statements run in this database; set on a closed one it
    // applies when the connection opens.
    virtual void SetDefaultDatabase(const QString& Name) = 0;
    virtual QString DefaultDatabase() = 0;

    // Seconds; 0 waits without limit. Applies to Execute() and to statement objects created later.
    virtual void SetCommandTimeout(int Seconds) = 0;
    virtual int CommandTimeout() const = 0;
    // Seconds to wait for the server when the connection opens; takes effect at the next opening.
    virtual void SetLoginTimeout(int Seconds) = 0;
    virtual int LoginTimeout() const = 0;

    // Runs a statement; its results and row counts are ignored.
    virtual void Execute(const QString& CommandText, ExecuteOption Option = ExecuteOption::None) = 0;
    // True while an asynchronous Execute() runs. The first call after the statement ended with an
    // error raises that error.
    virtual bool IsExecuting() = 0;
    // Stops an asynchronous Execute(): asks the server to cancel it and returns once it has ended;
    // what it ended with is not raised. Nothing happens when none runs. A connection that cannot
    // cancel waits for the statement's end.
    virtual void Cancel();

    virtual void BeginTrans() = 0;
    virtual void CommitTrans() = 0;
    // Raises when no transaction is active.
    virtual void RollbackTrans() = 0;
    virtual bool InTransaction() const = 0;

    virtual std::unique_ptr<DbQuery> CreateQuery() = 0;
    virtual std::unique_ptr<DbStoredProc> CreateStoredProc() = 0;

    virtual void SetOnInfoMessage(InfoMessageHandler Handler) = 0;

    // The table named by Table's catalog, schema and table parts. The base class raises: a connection
    // without a catalogue has no tables to describe.
    virtual TableDescription DescribeTable(const FieldSource& Table);
    // Name as an identifier in a statement, quoted the way the server quotes them; the quote
    // character inside the name is doubled.
    virtual QString QuoteName(const QString& Name);
    // The server's product name ("Microsoft SQL Server", "SQLite"); empty when not known.
    virtual QString DbmsName();
};

class DbQuery {
public:
    virtual ~DbQuery() = default;

    virtual DbConnection& Connection() = 0;

    // Setting the text closes an open result.
    virtual void SetSQL(const QString& Text) = 0;
    virtual QString SQL() const = 0;
    // Seconds; a new query takes the connection's command time-out.
    virtual void SetCommandTimeout(int Seconds) = 0;
    virtual int CommandTimeout() const = 0;
    // A unidirectional result keeps only the current record: First() runs the statement again and
    // RecordCount() is -1. For long results and large binary fields. It reads as the caller moves on
    // and so holds the connection (one active statement) until its last record is read or it closes.
    virtual void SetUnidirectional(bool Unidirectional) = 0;

    // Runs the text and stands on the first record of its first result set; raises when the text
    // gives no result set, or when a later statement of the text fails. Unless unidirectional, the
    // whole result is read here and held by the query, and the connection is free for the next
    // statement at once.
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual bool Active() const = 0;
    virtual bool Eof() const = 0;
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual qint64 RecordCount() = 0;
    // The result sets the text gave after the first one, once its last record has been read (they
    // are drained, not kept); 0 when the connection does not count them.
    virtual int MoreResultSets() const { return 0; }

    virtual int FieldCount() const = 0;
    virtual QString FieldName(int Index) const = 0;
    // Texts of the current record: NULL gives an empty text, binary data "0x" and hexadecimal digits.
    virtual QString FieldByName(const QString& Name) const = 0;
    virtual QString FieldText(int Index) const = 0;
    virtual bool FieldIsNull(int Index) const = 0;
    virtual bool FieldIsBinary(int Index) const;
    // Where the field's values come from; all parts empty unless the connection knows.
    virtual FieldSource FieldSourceOf(int Index) const;
    // Writes the field's bytes (binary data as is, text as UTF-8) as the whole content of the file.
    virtual void SaveFieldToFile(const QString& Name, const QString& FileName) const = 0;
    // The field's bytes as SaveFieldToFile writes them, for a caller that writes the file itself.
    // The base class reads them back from the field's text.
    virtual QByteArray FieldData(const QString& Name) const;

    // Declares a binary input parameter, written ":Name" in the text, whose value is the content of
    // the file; the file stays open for reading (others may read and write it) until the parameter
    // is replaced or the query is released.
    virtual void SetBinaryParameterFromFile(const QString& Name, const QString& FileName) = 0;
    // Declares an input parameter ":Name" with a value given whole: a QByteArray is binary data, any
    // other value is sent as its text; a null QVariant is NULL (binary NULL when its type is QByteArray).
    // The base class raises: a query that cannot bind values refuses them.
    virtual void SetParameter(const QString& Name, const QVariant& Value);
    virtual void ClearParameters() = 0;

    // Runs the text without a result set: the number of rows affected, -1 when the server told none.
    virtual qint64 ExecSQL() = 0;
    // As ExecSQL(), returning at once; IsExecuting() reports until it ends (raising its error then)
    // and RowsAffected() gives the count afterwards.
    virtual void ExecSQLAsync() = 0;
    virtual bool IsExecuting() = 0;
    virtual qint64 RowsAffected() const = 0;

    // Asks the server to stop what Open(), the reading of its records or ExecSQL() is doing on
    // another thread; that call then ends with an error. The only call that may come from another
    // thread. Nothing happens when nothing runs; the base class does nothing.
    virtual void Cancel() {}
};

class DbStoredProc {
public:
    virtual ~DbStoredProc() = default;

    // The name may carry a group number ("sp_detach_db;1").
    virtual void SetProcedureName(const QString& Name) = 0;
    virtual QString ProcedureName() const = 0;
    virtual void SetCommandTimeout(int Seconds) = 0;
    virtual int CommandTimeout() const = 0;

    // Asks the server for the parameter list, "@RETURN_VALUE" included.
    virtual void RefreshParameters() = 0;
    virtual QStringList ParameterNames() const = 0;
    // Raises for a name that is not in the list.
    virtual void SetParameter(const QString& Name, const QVariant& Value) = 0;
    virtual QVariant Parameter(const QString& Name) const = 0;

    // Runs the procedure; "@RETURN_VALUE" holds its return value afterwards.
    virtual void ExecProc() = 0;
};

}  // namespace kestrum
