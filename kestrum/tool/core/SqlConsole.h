#pragma once

// The SQL console's work without windows: the remembered database, running the user's SQL as typed
// (a query into the result model, a statement with its count), and the tab-separated export.

#include "tool/core/RecordEditor.h"
#include "tool/core/SqlResultModel.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace kestrum::tool {

class ToolCore;

// "Результат неизвестен." for a negative count, otherwise "Обработано N запись/записи/записей".
QString RecordCountText(qint64 Count);

// The export lines: the column names, then one line per record with each field's text, joined by
// tabs and each ended by CR LF; tabs and line breaks inside values stay as they are. Raises
// DatabaseError "Набор данных закрыт." when no result is open.
QString ExportText(const SqlResultModel& Result);

// Writes the export lines to FileName in CodePage ("UTF-8-BOM": UTF-8 after a byte-order mark,
// which Excel reads), otherwise without a byte-order mark, replacing the file. The text goes to a temporary file beside it that replaces it only when complete, so a
// failure leaves the old file (or none) and no half-written one. Raises Exception.
void SaveExport(const SqlResultModel& Result, const QString& FileName, const QString& CodePage);
// The code page name SaveExport takes for UTF-8 after a byte-order mark.
QString Utf8WithBom();
// Whether CodePage (empty: the system's ANSI one) holds every character of the export.
bool ExportFitsCodePage(const SqlResultModel& Result, const QString& CodePage);

// The connection a result was read on: the login (server, user, authentication), the provider and
// the database. An edit of the result is written only over this very connection.
struct ResultOrigin {
    QString ConnectString;
    QString Provider;
    QString Database;
    bool operator==(const ResultOrigin&) const = default;
};

// A query run in three steps, so its reading can go to another thread: BeginQuery and FinishQuery
// on the window's thread, ReadQuery on any one while nothing else uses the connection. Query->Cancel()
// may be called from the window's thread meanwhile.
struct QueryRun {
    QString DBName;
    QString Text;
    std::unique_ptr<DbQuery> Query;
    std::unique_ptr<SqlResultModel> Loaded;
    int MoreResultSets = 0;
    EditAnalysis Analysis;
    // The connection the result was read on (ReadQuery tells).
    ResultOrigin Origin;
};

// A statement run the same way ("Выполнить апдейт").
struct StatementRun {
    QString DBName;
    QString Text;
    std::unique_ptr<DbQuery> Query;
    qint64 Count = -1;
};


// A post or delete run in three steps, so that its statements go to the session's thread: Prepare
// and Finish on the window's thread (they read and change the result), Run on any one while nothing
// else uses the connection. Run never raises: what it met is kept for Finish.
struct EditRun {
    EditTarget Target;
    EditStatement Statement;
    QString DBName;
    // The record as it was read (an update, a delete) and as typed (a post).
    std::vector<FieldValue> Original;
    std::vector<FieldValue> Typed;
    // The connection the result was read on; compared with the connection where the statement runs.
    std::optional<ResultOrigin> Origin;
    qint64 Row = -1;
    bool Inserted = false;
    bool Delete = false;
    // What Run met.
    bool Refused = false;  // the connection is no longer the result's: nothing was sent
    bool Written = false;
    std::optional<QString> NewId;
    std::optional<std::vector<FieldValue>> Fresh;
    std::exception_ptr Error;
};


class SqlConsole {
public:
    explicit SqlConsole(ToolCore& Core)
        : Core_(Core)
    {
    }

    // Kept with the database box; empty at start.
    QString RememberedDBName;

    // TabSQLQueryShow: the product database is remembered when nothing is yet.
    void Show();
    // DBNameDropDown: the index of the name to select among Names (non-empty ones, in order): the
    // remembered one when it is there, otherwise the first; -1 for no names.
    int DropDownIndex(const QStringList& Names) const;
    // DBNameSQLChange: the user's pick is remembered and becomes the connection's current database.
    void ChangeDatabase(const QString& Name);

    // BOpenSQLClick: runs the text as a query in DBName; its records replace the result. On an
    // error the result is closed (an export then fails) and the error propagates.
    void OpenQuery(const QString& DBName, const QString& Text);
    // OpenQuery in its three steps (QueryRun). BeginQuery closes the result shown.
    std::unique_ptr<QueryRun> BeginQuery(const QString& DBName, const QString& Text);
    void ReadQuery(QueryRun& Run);
    void FinishQuery(QueryRun& Run);
    // The query shown and its database, which the navigator's refresh runs again.
    QString ShownDBName() const { return ShownDBName_; }
    QString ShownText() const { return ShownText_; }
    // Result sets the last query gave after the one shown (they are not shown).
    int MoreResultSets() const { return MoreResultSets_; }
    // The navigator's refresh: the query shown runs again in its database, whatever was typed since.
    void Refresh();
    // BExecSQLClick: runs the text as a statement in DBName; the text for the count label.
    QString ExecStatement(const QString& DBName, const QString& Text);
    // ExecStatement in two steps (StatementRun); RunStatement on any thread, as ReadQuery.
    std::unique_ptr<StatementRun> BeginStatement(const QString& DBName, const QString& Text);
    void RunStatement(StatementRun& Run);

    // BSaveExcelClick's writing: SaveExport in the code page of the settings, or in UTF-8 after a
    // byte-order mark when InUtf8.
    void SaveToFile(const QString& FileName, bool InUtf8 = false) const;
    // Whether the code page of the settings holds every character of the result.
    bool ExportFitsCodePage() const;

    // The navigator's editing; the result says whether it can be edited (SqlResultModel::IsEditable).
    // Starting on a record while another one is pending posts that one first.
    void StartEdit(qint64 Row);
    void StartInsert(qint64 Row);
    // Writes the pending record and reads it back as the table now holds it (values the server
    // assigned included); other copies of the record in the result are refreshed. A statement that
    // finds no record (changed or deleted by someone else since it was read) raises PostRefused and
    // leaves the record pending as typed; one that would touch more than one is undone in the grid
    // as well; any other error leaves the record pending. A key field set to NULL is refused unless
    // its column allows NULL.
    void Post();
    // Post() in three steps (EditRun); nothing when there is nothing to write (an unchanged record
    // is put back here). The other record pending before an edit or delete is posted the same way.
    std::unique_ptr<EditRun> PreparePost();
    void RunEdit(EditRun& Run);
    void FinishPost(EditRun& Run);
    // Whether starting on Row (an edit, an insert: -1, a delete) posts another record first.
    bool PendingOtherThan(qint64 Row) const;
    void Cancel();
    // Deletes the record on the server and from the result; a pending insert is just dropped.
    void DeleteRecord(qint64 Row);
    // DeleteRecord() in three steps, once no other record is pending; nothing when only a pending
    // insert was dropped.
    std::unique_ptr<EditRun> PrepareDelete(qint64 Row);
    void FinishDelete(EditRun& Run);

    SqlResultModel& Result() { return Result_; }

    // Whether a result is open that was read over another login or provider than ConnectString and
    // Provider: the connection is about to change under it.
    bool ResultReadElsewhere(const QString& ConnectString, const QString& Provider) const;
    // Closes the result without a word, as running a query does; a pending record is dropped (the
    // caller asks about it first).
    void CloseResult();

private:
    // The connection as it is now, in the terms of ResultOrigin.
    ResultOrigin CurrentOrigin();
    ResultOrigin OriginOf(const QString& DBName);
    // Raises while a connection attempt runs (the owner's state).
    void RequireNoAttempt() const;
    // Raises unless the connection (with DBName current) is still Origin.
    void RequireOrigin(const std::optional<ResultOrigin>& Origin, const QString& DBName);
    // Raises unless the connection is still the one the result was read on, with no attempt under way.
    void RequireOrigin();
    void UseDatabase(const QString& DBName);
    void RequireEditable() const;
    void PostOtherThan(qint64 Row);
    void RequireKeyValues(const PendingRecord& Pending) const;

    ToolCore& Core_;
    SqlResultModel Result_;
    // The query the result came from, and its database.
    QString ShownDBName_;
    QString ShownText_;
    std::optional<EditTarget> Target_;
    std::optional<ResultOrigin> Origin_;
    int MoreResultSets_ = 0;
};

}  // namespace kestrum::tool
