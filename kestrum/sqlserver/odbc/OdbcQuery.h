#pragma once

#include "sqlserver/odbc/ConnectionCore.h"
#include "sqlserver/odbc/OdbcStatement.h"
#include "sqlserver/odbc/ResultRows.h"

#include <map>
#include <mutex>

namespace kestrum::odbc {

// A query on an ODBC connection. Open() reads the whole result and lets go of the statement, so the
// connection is free for the next statement at once (drivers such as FreeTDS allow one active
// statement per connection) and an error that follows the rows is raised by Open(). The rows are
// kept in memory until the query is closed. A unidirectional query instead fetches each record as
// the caller moves on and keeps only the current one; it holds the connection until its last
// record has been read or it is closed.
class OdbcQuery final : public DbQuery, private StatementOwner {
public:
    OdbcQuery(std::shared_ptr<ConnectionCore> Core, DbConnection& Facade);
    ~OdbcQuery() override;

    DbConnection& Connection() override { return Facade_; }

    void SetSQL(const QString& Text) override;
    QString SQL() const override { return Sql_; }
    void SetCommandTimeout(int Seconds) override { Timeout_ = Seconds; }
    int CommandTimeout() const override { return Timeout_; }
    void SetUnidirectional(bool Unidirectional) override;

    void Open() override;
    void Close() override;
    bool Active() const override { return Active_; }
    bool Eof() const override { return !Active_ || Eof_; }
    void First() override;
    void Next() override;
    qint64 RecordCount() override;
    int MoreResultSets() const override { return MoreResultSets_; }

    int FieldCount() const override { return static_cast<int>(Columns_.size()); }
    QString FieldName(int Index) const override;
    QString FieldByName(const QString& Name) const override;
    QString FieldText(int Index) const override;
    bool FieldIsNull(int Index) const override;
    bool FieldIsBinary(int Index) const override;
    FieldSource FieldSourceOf(int Index) const override;
    void SaveFieldToFile(const QString& Name, const QString& FileName) const override;
    QByteArray FieldData(const QString& Name) const override;

    void SetBinaryParameterFromFile(const QString& Name, const QString& FileName) override;
    void SetParameter(const QString& Name, const QVariant& Value) override;
    void ClearParameters() override;

    qint64 ExecSQL() override;
    void ExecSQLAsync() override;
    bool IsExecuting() override;
    qint64 RowsAffected() const override { return RowsAffected_; }
    void Cancel() override;

private:
    // The statement Cancel() reaches; cleared before the statement is freed.
    void SetCancellable(SQLHSTMT Stmt) noexcept;

    void ReleaseStatement() noexcept override;

    // The text for the driver and the values of its markers, in order.
    QString PreparedText(std::vector<StatementParameter>& Values) const;
    void Declare(const QString& Name, std::unique_ptr<FileParameter> File, const QVariant& Value);
    // Fetches the record after the last one fetched; false at the end of the result.
    bool FetchNext();
    void FinishResult() noexcept;
    void CheckIndex(int Index) const;
    QByteArray FieldBytes(int Index) const;
    int FieldIndex(const QString& Name) const;

    std::shared_ptr<ConnectionCore> Core_;
    DbConnection& Facade_;
    QString Sql_;
    int Timeout_;
    bool Unidirectional_ = false;
    struct Parameter {
        std::unique_ptr<FileParameter> File;  // or a value given whole
        QVariant Value;
    };
    std::map<QString, Parameter> Parameters_;  // by lower-case name
    qint64 RowsAffected_ = -1;

    StmtHandle Stmt_;                    // the open result, until its last record has been fetched
    std::unique_ptr<RowReader> Reader_;  // goes before the statement it is bound to
    std::vector<Column> Columns_;
    ResultRows Result_;   // the whole result (not for a unidirectional query)
    Row Record_;          // the record fetched last: a unidirectional query's current one
    qint64 Current_ = 0;  // number of the current record
    qint64 Fetched_ = 0;  // records fetched so far
    bool Active_ = false;
    bool Eof_ = true;
    int MoreResultSets_ = 0;
    std::mutex CancelLock_;
    SQLHSTMT Cancellable_ = nullptr;
};

}  // namespace kestrum::odbc
