#include "tool/core/SqlConsole.h"

#include "tool/core/AnsiText.h"
#include "tool/core/AttachOperations.h"
#include "sqlserver/db/DatabaseError.h"
#include "utils/MyException.h"
#include "utils/MyUtils.h"
#include "tool/core/ToolCore.h"

#include <QDir>
#include <QSaveFile>

namespace kestrum::tool {

namespace {

const QString Tab = QStringLiteral("\t");
const QString LineEnd = QStringLiteral("\r\n");

void RequireOpen(const SqlResultModel& Result)
{
    if (!Result.IsOpen())
        throw DatabaseError(QStringLiteral("Набор данных закрыт."));
}

// Appends one record's line.
void AppendRecord(QString& Text, const SqlResultModel& Result, qint64 Row)
{
    Result.AppendLine(Text, Row);
    Text += LineEnd;
}

QString WriteError(const QString& FileName, const QString& Reason)
{
    return QStringLiteral("Не удалось записать файл \"") + QDir::toNativeSeparators(FileName)
           + QStringLiteral("\": ") + Reason;
}

}  // namespace

QString RecordCountText(qint64 Count)
{
    if (Count < 0)
        return QStringLiteral("Результат неизвестен.");
    return QStringLiteral("Обработано ") + QString::number(Count) + QLatin1Char(' ')
           + PluralForm(QStringLiteral("записей"), QStringLiteral("запись"), QStringLiteral("записи"),
                        static_cast<double>(Count));
}

QString ExportText(const SqlResultModel& Result)
{
    RequireOpen(Result);
    QString text = Result.ColumnNames().join(Tab) + LineEnd;
    for (qint64 row = 0; row < Result.RecordCount(); ++row)
        AppendRecord(text, Result, row);
    return text;
}

QString Utf8WithBom()
{
    return QStringLiteral("UTF-8-BOM");
}

bool ExportFitsCodePage(const SqlResultModel& Result, const QString& CodePage)
{
    RequireOpen(Result);
    if (CodePage == Utf8WithBom())
        return true;
    ExportEncoder encoder(AnsiEncoder(CodePage));
    return Result.FitsEncoder(encoder);
}

void SaveExport(const SqlResultModel& Result, const QString& FileName, const QString& CodePage)
{
    RequireOpen(Result);
    const bool bom = CodePage == Utf8WithBom();
    ExportEncoder encoder(bom ? QStringEncoder(QStringConverter::Utf8) : AnsiEncoder(CodePage));
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(WriteError(FileName, file.errorString()));
    if (bom && file.write("\xEF\xBB\xBF", 3) != 3)
        throw Exception(WriteError(FileName, file.errorString()));
    // Encoded and written in pieces, so the text is never held whole twice over.
    constexpr qsizetype PieceBytes = 1 << 20;
    QByteArray piece;
    piece.reserve(2 * PieceBytes);
    encoder.Append(piece, Result.ColumnNames().join(Tab) + LineEnd);
    const auto flush = [&] {
        if (file.write(piece) != piece.size())
            throw Exception(WriteError(FileName, file.errorString()));
        piece.resize(0);
    };
    for (qint64 row = 0; row < Result.RecordCount(); ++row) {
        Result.AppendEncodedLine(piece, row, encoder);
        if (piece.size() >= PieceBytes)
            flush();
    }
    flush();
    if (!file.commit())
        throw Exception(WriteError(FileName, file.errorString()));
}

void SqlConsole::SaveToFile(const QString& FileName, bool InUtf8) const
{
    SaveExport(Result_, FileName, InUtf8 ? Utf8WithBom() : Core_.Settings().ExportCodePage);
}

bool SqlConsole::ExportFitsCodePage() const
{
    return tool::ExportFitsCodePage(Result_, Core_.Settings().ExportCodePage);
}

void SqlConsole::Show()
{
    if (RememberedDBName.isEmpty())
        RememberedDBName = Core_.Settings()._CurrentDBName;
}

int SqlConsole::DropDownIndex(const QStringList& Names) const
{
    const qsizetype remembered = Names.indexOf(RememberedDBName);
    if (remembered >= 0)
        return static_cast<int>(remembered);
    return Names.isEmpty() ? -1 : 0;
}

void SqlConsole::ChangeDatabase(const QString& Name)
{
    RememberedDBName = Name;
    Core_.Connection().SetDefaultDatabase(Name);
}

void SqlConsole::UseDatabase(const QString& DBName)
{
    // With no database listed the connection stays in the one it is in.
    if (!DBName.isEmpty())
        Core_.Connection().SetDefaultDatabase(DBName);
}

void SqlConsole::OpenQuery(const QString& DBName, const QString& Text)
{
    const std::unique_ptr<QueryRun> run = BeginQuery(DBName, Text);
    ReadQuery(*run);
    FinishQuery(*run);
}

std::unique_ptr<QueryRun> SqlConsole::BeginQuery(const QString& DBName, const QString& Text)
{
    // Running a query closes the result shown, so a failure leaves none to export by mistake.
    CloseResult();
    auto run = std::make_unique<QueryRun>();
    run->DBName = DBName;
    run->Text = Text;
    run->Loaded = std::make_unique<SqlResultModel>();
    return run;
}

void SqlConsole::ReadQuery(QueryRun& Run)
{
    DbConnection& connection = Core_.Connection();
    if (!Run.Query)
        Run.Query = connection.CreateQuery();
    DbQuery& query = *Run.Query;
    UseDatabase(Run.DBName);
    query.SetCommandTimeout(ToolCommandTimeout);
    query.SetSQL(Run.Text);
    // The result is copied into the model as it is read, so the query need not hold it as well.
    query.SetUnidirectional(true);
    if (!connection.Connected())
        connection.Open();
    query.Open();
    // Where the fields come from is known while the result is open; the table's key is asked once
    // the connection is free again.
    std::vector<FieldSource> sources;
    std::vector<bool> binary;
    for (int field = 0; field < query.FieldCount(); ++field) {
        sources.push_back(query.FieldSourceOf(field));
        binary.push_back(query.FieldIsBinary(field));
    }
    Run.Loaded->Load(query);
    Run.MoreResultSets = query.MoreResultSets();
    query.Close();

    if (!sources.empty() && std::all_of(sources.begin(), sources.end(), [](const FieldSource& S) { return S.Table.isEmpty(); })) {
        // FreeTDS names no table for a field: SQL Server is asked.
        std::vector<FieldSource> described = DescribedFieldSources(connection, Run.Text, static_cast<int>(sources.size()));
        if (!described.empty())
            sources = std::move(described);
    }
    Run.Analysis = FindEditTarget(connection, sources, binary);
    // The connection the result belongs to, asked while the thread that read it has the connection.
    Run.Origin = OriginOf(Run.DBName);
}

void SqlConsole::CloseResult()
{
    Result_.Close();
    Target_.reset();
    Origin_.reset();
    MoreResultSets_ = 0;
}

ResultOrigin SqlConsole::OriginOf(const QString& DBName)
{
    DbConnection& connection = Core_.Connection();
    return {connection.ConnectionString(), connection.Provider(), DBName.isEmpty() ? connection.DefaultDatabase() : DBName};
}

ResultOrigin SqlConsole::CurrentOrigin()
{
    // A database picked in the box is made current before every statement; with none the result
    // belongs to the database the connection was in.
    return OriginOf(ShownDBName_);
}

bool SqlConsole::ResultReadElsewhere(const QString& ConnectString, const QString& Provider) const
{
    return Origin_ && (Origin_->ConnectString != ConnectString || Origin_->Provider != Provider);
}

void SqlConsole::RequireNoAttempt() const
{
    if (Core_.AttemptRunning())
        throw Exception(QStringLiteral("Запись не записана: идёт подключение к серверу. Дождитесь его окончания."));
}

void SqlConsole::RequireOrigin(const std::optional<ResultOrigin>& Origin, const QString& DBName)
{
    if (Origin && OriginOf(DBName) != *Origin)
        throw Exception(QStringLiteral("Запись не записана: результат прочитан через другое подключение или из другой "
                                       "базы, чем используется сейчас. Выполните запрос заново."));
}

void SqlConsole::RequireOrigin()
{
    RequireNoAttempt();
    RequireOrigin(Origin_, ShownDBName_);
}

void SqlConsole::FinishQuery(QueryRun& Run)
{
    Result_.Adopt(*Run.Loaded);
    MoreResultSets_ = Run.MoreResultSets;
    ShownDBName_ = Run.DBName;
    ShownText_ = Run.Text;
    Origin_ = Run.Origin;
    Target_ = std::move(Run.Analysis.Target);
    if (!Target_) {
        Result_.SetReadOnly(Run.Analysis.ReadOnlyReason);
        return;
    }
    std::vector<bool> editable;
    for (const QString& column : Target_->Columns)
        editable.push_back(!column.isEmpty());
    Result_.SetEditable(std::move(editable));
    std::vector<bool> text;
    for (const ColumnTraits& traits : Target_->Traits)
        text.push_back(traits.Text);
    Result_.SetTextColumns(std::move(text));
}

std::unique_ptr<StatementRun> SqlConsole::BeginStatement(const QString& DBName, const QString& Text)
{
    auto run = std::make_unique<StatementRun>();
    run->DBName = DBName;
    run->Text = Text;
    return run;
}

void SqlConsole::RunStatement(StatementRun& Run)
{
    DbConnection& connection = Core_.Connection();
    if (!Run.Query)
        Run.Query = connection.CreateQuery();
    DbQuery& query = *Run.Query;
    query.SetCommandTimeout(ToolCommandTimeout);
    UseDatabase(Run.DBName);
    query.SetSQL(Run.Text);
    if (!connection.Connected())
        connection.Open();
    Run.Count = query.ExecSQL();
}

void SqlConsole::RequireEditable() const
{
    if (!Result_.IsEditable() || !Target_)
        throw Exception(Result_.ReadOnlyReason().isEmpty() ? QStringLiteral("Набор данных закрыт.")
                                                           : Result_.ReadOnlyReason() + QLatin1Char('.'));
}

void SqlConsole::PostOtherThan(qint64 Row)
{
    // Another record being edited is written first, as leaving it does; dropping it instead would
    // lose the user's typing, and dropping an inserted one would move the rows after it.
    const std::optional<PendingRecord>& pending = Result_.Pending();
    if (pending && pending->Row != Row)
        Post();
}

void SqlConsole::StartEdit(qint64 Row)
{
    RequireEditable();
    if (Row < 0 || Row >= Result_.RecordCount())
        return;
    PostOtherThan(Row);
    Result_.StartEdit(Row);
}

void SqlConsole::StartInsert(qint64 Row)
{
    RequireEditable();
    PostOtherThan(-1);
    Result_.StartInsert(Row);
}

void SqlConsole::RequireKeyValues(const PendingRecord& Pending) const
{
    for (const int field : Target_->KeyFields) {
        const auto at = static_cast<size_t>(field);
        // An insert may leave its key to the server (an identity, a default).
        if (Pending.Values[at] || Pending.Inserted || !Pending.Changed[at] || TraitsOf(*Target_, field).Nullable)
            continue;
        throw Exception(QStringLiteral("Поле \"") + Result_.ColumnNames().value(field)
                        + QStringLiteral("\" входит в первичный ключ и не может быть пустым (NULL)."));
    }
}

void SqlConsole::Post()
{
    const std::unique_ptr<EditRun> run = PreparePost();
    if (!run)
        return;
    RunEdit(*run);
    FinishPost(*run);
}

std::unique_ptr<EditRun> SqlConsole::PreparePost()
{
    const std::optional<PendingRecord>& pending = Result_.Pending();
    if (!pending)
        return nullptr;
    RequireEditable();
    if (!pending->Inserted && std::none_of(pending->Changed.begin(), pending->Changed.end(), [](bool C) { return C; })) {
        Result_.CancelPending();
        return nullptr;
    }
    RequireKeyValues(*pending);
    auto run = std::make_unique<EditRun>();
    if (pending->Inserted) {
        run->Statement = InsertStatement(*Target_, *pending);
    } else {
        // Found by its key and the changed fields as they were read.
        run->Original = Result_.StoredValues(pending->Row);
        run->Statement = UpdateStatement(*Target_, run->Original, *pending);
        if (run->Statement.Text.isEmpty()) {
            Result_.CancelPending();
            return nullptr;
        }
    }
    // The connection is compared with the result's where the statement runs (RunEdit).
    RequireNoAttempt();
    run->Origin = Origin_;
    run->Target = *Target_;
    run->DBName = ShownDBName_;
    run->Row = pending->Row;
    run->Inserted = pending->Inserted;
    run->Typed = pending->Values;
    return run;
}

void SqlConsole::RunEdit(EditRun& Run)
{
    try {
        try {
            RequireOrigin(Run.Origin, Run.DBName);
        } catch (...) {
            Run.Refused = true;
            throw;
        }
        UseDatabase(Run.DBName);
        Run.NewId = PostStatement(Core_.Connection(), Run.Target, Run.Statement);
        Run.Written = true;
        // The record as the table now holds it: defaults, computed columns, triggers, the identity.
        if (!Run.Delete)
            Run.Fresh = ReadBack(Core_.Connection(), Run.Target, Run.Typed, Run.NewId);
    } catch (...) {
        Run.Error = std::current_exception();
    }
}

void SqlConsole::FinishPost(EditRun& Run)
{
    if (!Run.Written) {
        try {
            std::rethrow_exception(Run.Error);
        } catch (const PostRefused& refused) {
            // Someone else's change: what was typed stays, to be seen and posted again or cancelled.
            if (!refused.Conflict)
                Result_.CancelPending();
            throw;
        }
    }
    Result_.CommitPending();
    if (Run.Error)
        std::rethrow_exception(Run.Error);
    const std::vector<FieldValue>& values = Run.Fresh ? *Run.Fresh : Run.Typed;
    if (Run.Fresh)
        Result_.ReplaceRecord(Run.Row, values);
    if (!Run.Inserted) {
        // Other copies of the same record in the result show what it holds now.
        for (const qint64 copy : Result_.RecordsHolding(Run.Target.KeyFields, Run.Original, Run.Row))
            Result_.ReplaceRecord(copy, values);
    }
}

bool SqlConsole::PendingOtherThan(qint64 Row) const
{
    const std::optional<PendingRecord>& pending = Result_.Pending();
    return pending && pending->Row != Row;
}

void SqlConsole::Cancel()
{
    Result_.CancelPending();
}

void SqlConsole::DeleteRecord(qint64 Row)
{
    RequireEditable();
    if (Row < 0 || Row >= Result_.RecordCount())
        return;
    PostOtherThan(Row);
    const std::unique_ptr<EditRun> run = PrepareDelete(Row);
    if (!run)
        return;
    RunEdit(*run);
    FinishDelete(*run);
}

std::unique_ptr<EditRun> SqlConsole::PrepareDelete(qint64 Row)
{
    RequireEditable();
    if (Row < 0 || Row >= Result_.RecordCount())
        return nullptr;
    const std::optional<PendingRecord>& pending = Result_.Pending();
    const bool inserted = pending && pending->Inserted;
    // An inserted record that was never written is only dropped.
    if (inserted) {
        Result_.CancelPending();
        return nullptr;
    }
    RequireNoAttempt();
    auto run = std::make_unique<EditRun>();
    run->Delete = true;
    run->Origin = Origin_;
    run->Target = *Target_;
    run->DBName = ShownDBName_;
    run->Row = Row;
    run->Original = Result_.StoredValues(Row);
    run->Statement = DeleteStatement(*Target_, run->Original);
    return run;
}

void SqlConsole::FinishDelete(EditRun& Run)
{
    // Its changes go with it, unless the delete was refused before anything was sent.
    if (!Run.Refused)
        Result_.CancelPending();
    if (!Run.Written)
        std::rethrow_exception(Run.Error);
    // Copies of the deleted record go with it, from the last one up.
    std::vector<qint64> rows = Result_.RecordsHolding(Run.Target.KeyFields, Run.Original, -1);
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        Result_.RemoveRecord(*row);
}

void SqlConsole::Refresh()
{
    if (Result_.IsOpen())
        OpenQuery(ShownDBName_, ShownText_);
}

QString SqlConsole::ExecStatement(const QString& DBName, const QString& Text)
{
    const std::unique_ptr<StatementRun> run = BeginStatement(DBName, Text);
    RunStatement(*run);
    return RecordCountText(run->Count);
}

}  // namespace kestrum::tool
