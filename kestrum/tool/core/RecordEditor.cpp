#include "tool/core/RecordEditor.h"

#include "utils/MyUtils.h"

#include <QSet>

#include <algorithm>

namespace kestrum::tool {

namespace {

const QString ReadOnly = QStringLiteral("Результат открыт только для просмотра: ");

QString Quoted(const QString& Name)
{
    return QLatin1Char('"') + Name + QLatin1Char('"');
}

QString TableTitle(const FieldSource& Source)
{
    return Source.Schema.isEmpty() ? Source.Table : Source.Schema + QLatin1Char('.') + Source.Table;
}

bool SameTable(const FieldSource& A, const FieldSource& B)
{
    return A.Catalog == B.Catalog && A.Schema == B.Schema && A.Table == B.Table;
}

QString QualifiedName(DbConnection& Connection, const FieldSource& Table)
{
    // Without a schema a catalogue name would be read as one; the table alone is then the one of
    // the current database.
    if (Table.Schema.isEmpty())
        return Connection.QuoteName(Table.Table);
    QString name = Connection.QuoteName(Table.Schema) + QLatin1Char('.') + Connection.QuoteName(Table.Table);
    if (!Table.Catalog.isEmpty())
        name = Connection.QuoteName(Table.Catalog) + QLatin1Char('.') + name;
    return name;
}

// The value to bind for a field in its editing form: binary data from its "0x" text.
QVariant ParameterValue(const EditTarget& Target, int Field, const FieldValue& Value)
{
    const bool binary = Target.Binary[static_cast<size_t>(Field)];
    if (!Value)
        return binary ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant();
    if (!binary)
        return *Value;
    const QString text = Value->trimmed();
    const QByteArray digits = text.mid(2).toLatin1();
    const QByteArray bytes = QByteArray::fromHex(digits);
    if (!text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) || digits.size() % 2 != 0
        || bytes.toHex().compare(digits, Qt::CaseInsensitive) != 0)
        throw Exception(QStringLiteral("Значение \"") + *Value
                        + QStringLiteral("\" не является двоичным: нужны 0x и шестнадцатеричные цифры."));
    return bytes;
}

// "k1 = :k1 AND k2 IS NULL": the record by the values of Fields as they were read.
QString Condition(const EditTarget& Target, const std::vector<int>& Fields, const std::vector<FieldValue>& Original,
                  EditStatement& Statement)
{
    QStringList terms;
    int values = 0;
    for (const int field : Fields) {
        const QString& column = Target.Columns[field];
        const FieldValue& value = Original[static_cast<size_t>(field)];
        if (!value) {
            terms << column + QStringLiteral(" IS NULL");
            continue;
        }
        const QString name = QStringLiteral("k%1").arg(++values);
        terms << column + QStringLiteral(" = :") + name;
        Statement.Parameters.emplace_back(name, ParameterValue(Target, field, value));
    }
    return terms.join(QStringLiteral(" AND "));
}

}  // namespace

ColumnTraits TraitsOf(const EditTarget& Target, int Field)
{
    const auto at = static_cast<size_t>(Field);
    return at < Target.Traits.size() ? Target.Traits[at] : ColumnTraits();
}

namespace {

// The key's fields, then the changed fields that can be compared: the record is written only while
// it still holds what was read.
std::vector<int> ConditionFields(const EditTarget& Target, const PendingRecord& Pending)
{
    std::vector<int> fields = Target.KeyFields;
    for (int field = 0; field < Target.Columns.size(); ++field) {
        const auto at = static_cast<size_t>(field);
        if (!Pending.Changed[at] || Target.Columns[field].isEmpty() || !TraitsOf(Target, field).Comparable
            || std::find(fields.begin(), fields.end(), field) != fields.end())
            continue;
        fields.push_back(field);
    }
    return fields;
}

QString CountRefusal(qint64 Count)
{
    if (Count < 0)
        return QStringLiteral("Сервер не сообщил, сколько записей затронуто; изменение отменено.");
    return QStringLiteral("Изменение затронуло бы ") + QString::number(Count) + QLatin1Char(' ')
           + PluralForm(QStringLiteral("записей"), QStringLiteral("запись"), QStringLiteral("записи"),
                        static_cast<double>(Count))
           + QStringLiteral(" вместо одной и отменено.");
}

std::unique_ptr<DbQuery> StatementQuery(DbConnection& Connection, const QString& Text,
                                        const std::vector<std::pair<QString, QVariant>>& Parameters)
{
    std::unique_ptr<DbQuery> query = Connection.CreateQuery();
    query->SetSQL(Text);
    for (const auto& [name, value] : Parameters)
        query->SetParameter(name, value);
    return query;
}

// The first field of the first record of Sql; nothing when there is none or it is NULL.
std::optional<QString> Scalar(DbConnection& Connection, const QString& Sql)
{
    const std::unique_ptr<DbQuery> query = StatementQuery(Connection, Sql, {});
    query->Open();
    if (query->Eof() || query->FieldCount() < 1 || query->FieldIsNull(0))
        return std::nullopt;
    return query->FieldText(0);
}

// The key an insert's OUTPUT clause put into its table variable.
QString OutputKey()
{
    return QStringLiteral("(SELECT TOP (1) k FROM @kestrum_new)");
}

struct Outcome {
    qint64 Count = -1;
    std::optional<QString> NewId;
};

// Runs Text with the statement's parameters. With ReadsRow the text ends in a row of the count and
// the key the server gave (or NULL); otherwise the count is the one the server reports.
Outcome Run(DbConnection& Connection, const EditStatement& Statement, const QString& Text, bool ReadsRow)
{
    const std::unique_ptr<DbQuery> query = StatementQuery(Connection, Text, Statement.Parameters);
    if (!ReadsRow)
        return {query->ExecSQL(), std::nullopt};
    query->Open();
    Outcome outcome;
    if (!query->Eof()) {
        bool number = false;
        outcome.Count = query->FieldText(0).toLongLong(&number);
        if (!number)
            outcome.Count = -1;
        if (query->FieldCount() > 1 && !query->FieldIsNull(1))
            outcome.NewId = query->FieldText(1);
    }
    return outcome;
}

}  // namespace

std::vector<FieldSource> DescribedFieldSources(DbConnection& Connection, const QString& Sql, int FieldCount)
{
    std::vector<FieldSource> sources;
    try {
        const std::unique_ptr<DbQuery> query = Connection.CreateQuery();
        query->SetSQL(QStringLiteral(
            "exec sp_describe_first_result_set @tsql = :tsql, @params = NULL, @browse_information_mode = 1"));
        query->SetParameter(QStringLiteral("tsql"), Sql);
        query->Open();
        // Browse mode adds the key columns the query left out as hidden ones, after the others.
        for (; !query->Eof(); query->Next()) {
            if (query->FieldByName(QStringLiteral("is_hidden")) == QLatin1String("1"))
                continue;
            sources.push_back({query->FieldByName(QStringLiteral("source_database")),
                               query->FieldByName(QStringLiteral("source_schema")),
                               query->FieldByName(QStringLiteral("source_table")),
                               query->FieldByName(QStringLiteral("source_column"))});
        }
    } catch (const Exception&) {
        // A server without the procedure, or a text it cannot describe: the result stays read-only.
        return {};
    }
    if (static_cast<int>(sources.size()) != FieldCount)
        return {};
    return sources;
}

EditAnalysis FindEditTarget(DbConnection& Connection, const std::vector<FieldSource>& Sources,
                            const std::vector<bool>& Binary)
{
    const FieldSource* table = nullptr;
    QStringList tables;
    for (const FieldSource& source : Sources) {
        if (source.Table.isEmpty())
            continue;
        if (table == nullptr)
            table = &source;
        if (!tables.contains(Quoted(TableTitle(source))))
            tables << Quoted(TableTitle(source));
    }
    if (table == nullptr)
        return {std::nullopt, ReadOnly + QStringLiteral("неизвестно, из какой таблицы взяты его поля")};
    if (tables.size() > 1)
        return {std::nullopt, ReadOnly + QStringLiteral("его поля взяты из нескольких таблиц (")
                                  + tables.join(QStringLiteral(", ")) + QLatin1Char(')')};

    TableDescription description;
    try {
        description = Connection.DescribeTable(*table);
    } catch (const Exception& error) {
        return {std::nullopt, ReadOnly + error.Message()};
    }
    const QString title = Quoted(TableTitle(*table));
    if (description.PrimaryKey.isEmpty())
        return {std::nullopt, ReadOnly + QStringLiteral("у таблицы ") + title + QStringLiteral(" нет первичного ключа")};

    // A field is written to the table column it names, once; a computed field, or one whose name
    // the table does not have (some drivers give an alias as the column), stays as it is.
    EditTarget target;
    target.Table = QualifiedName(Connection, *table);
    target.Binary = Binary;
    QStringList tableColumns;  // per field, as the catalogue spells it
    QSet<QString> taken;
    for (const FieldSource& source : Sources) {
        QString column;
        ColumnTraits traits;
        if (SameTable(source, *table)) {
            for (qsizetype at = 0; at < description.Columns.size(); ++at) {
                const QString& candidate = description.Columns[at];
                if (candidate.compare(source.Column, Qt::CaseInsensitive) == 0 && !taken.contains(candidate.toLower())) {
                    column = candidate;
                    if (static_cast<size_t>(at) < description.Traits.size())
                        traits = description.Traits[static_cast<size_t>(at)];
                }
            }
        }
        if (!column.isEmpty())
            taken.insert(column.toLower());
        target.Traits.push_back(traits);
        tableColumns << column;
        target.Columns << (column.isEmpty() ? QString() : Connection.QuoteName(column));
    }
    for (const QString& key : description.PrimaryKey) {
        const qsizetype field = tableColumns.indexOf(key);
        if (field < 0)
            return {std::nullopt, ReadOnly + QStringLiteral("в нём нет поля \"") + key
                                      + QStringLiteral("\" первичного ключа таблицы ") + title};
        target.KeyFields.push_back(static_cast<int>(field));
    }
    QString dbms;
    try {
        dbms = Connection.DbmsName();
    } catch (const Exception&) {
    }
    target.SqlServer = dbms.contains(QLatin1String("SQL Server"));
    target.Sqlite = dbms.contains(QLatin1String("SQLite"), Qt::CaseInsensitive);
    return {std::move(target), QString()};
}

EditStatement UpdateStatement(const EditTarget& Target, const std::vector<FieldValue>& Original,
                              const PendingRecord& Pending)
{
    EditStatement statement;
    QStringList assignments;
    for (int field = 0; field < Target.Columns.size(); ++field) {
        if (!Pending.Changed[static_cast<size_t>(field)] || Target.Columns[field].isEmpty())
            continue;
        const QString name = QStringLiteral("v%1").arg(assignments.size() + 1);
        assignments << Target.Columns[field] + QStringLiteral(" = :") + name;
        statement.Parameters.emplace_back(name, ParameterValue(Target, field, Pending.Values[static_cast<size_t>(field)]));
    }
    if (assignments.isEmpty())
        return statement;
    const QString condition = Condition(Target, ConditionFields(Target, Pending), Original, statement);
    statement.Text = QStringLiteral("UPDATE ") + Target.Table + QStringLiteral(" SET ")
                     + assignments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + condition;
    return statement;
}

EditStatement InsertStatement(const EditTarget& Target, const PendingRecord& Pending)
{
    EditStatement statement;
    QStringList columns;
    QStringList markers;
    for (int field = 0; field < Target.Columns.size(); ++field) {
        const FieldValue& value = Pending.Values[static_cast<size_t>(field)];
        if (!value || Target.Columns[field].isEmpty())
            continue;
        const QString name = QStringLiteral("v%1").arg(columns.size() + 1);
        columns << Target.Columns[field];
        markers << QLatin1Char(':') + name;
        statement.Parameters.emplace_back(name, ParameterValue(Target, field, value));
    }
    // A key left to the server is read back in the insert's own batch: SCOPE_IDENTITY() only when the
    // key is the identity column (another identity column of the table would give another record's
    // number); a key filled by a default or a sequence as the inserted row holds it.
    const bool keyLeftOut = std::any_of(Target.KeyFields.begin(), Target.KeyFields.end(), [&](int Field) {
        return !Pending.Values[static_cast<size_t>(Field)].has_value();
    });
    QString output;
    if (Target.SqlServer && Target.KeyFields.size() == 1 && keyLeftOut) {
        statement.ReadsNewId = true;
        const int key = Target.KeyFields.front();
        if (!TraitsOf(Target, key).Identity) {
            statement.NewIdFromOutput = true;
            output = QStringLiteral(" OUTPUT INSERTED.") + Target.Columns[key] + QStringLiteral(" INTO @kestrum_new (k)");
        }
    }
    statement.Text = QStringLiteral("INSERT INTO ") + Target.Table
                     + (columns.isEmpty() ? output + QStringLiteral(" DEFAULT VALUES")
                                          : QStringLiteral(" (") + columns.join(QStringLiteral(", ")) + QLatin1Char(')')
                                                + output + QStringLiteral(" VALUES (")
                                                + markers.join(QStringLiteral(", ")) + QLatin1Char(')'));
    if (statement.NewIdFromOutput)
        statement.Text = QStringLiteral("DECLARE @kestrum_new TABLE (k sql_variant); ") + statement.Text;
    return statement;
}

EditStatement DeleteStatement(const EditTarget& Target, const std::vector<FieldValue>& Original)
{
    EditStatement statement;
    const QString condition = Condition(Target, Target.KeyFields, Original, statement);
    statement.Text = QStringLiteral("DELETE FROM ") + Target.Table + QStringLiteral(" WHERE ") + condition;
    return statement;
}

QString ConflictMessage()
{
    return QStringLiteral("Запись не записана: после чтения её изменил или удалил другой пользователь. "
                          "Введённые значения оставлены; обновите результат, чтобы увидеть запись.");
}

bool ServerTransactionOpen(DbConnection& Connection)
{
    if (!Connection.DbmsName().contains(QLatin1String("SQL Server")))
        return false;
    try {
        return Scalar(Connection, QStringLiteral("SELECT @@TRANCOUNT")).value_or(QString()).toInt() > 0;
    } catch (const Exception&) {
        return false;
    }
}

std::optional<QString> PostStatement(DbConnection& Connection, const EditTarget& Target, const EditStatement& Statement)
{
    if (!Connection.Connected())
        Connection.Open();
    Outcome outcome;
    if (Target.SqlServer && ServerTransactionOpen(Connection)) {
        // The user's transaction stays theirs: the statement runs inside it under a savepoint, which
        // alone is rolled back when the statement touched the wrong number of records. The driver's
        // own transaction calls are not made, as ending them would end the user's transaction.
        // The count comes from the batch itself, so a session with NOCOUNT ON cannot leave a change
        // in place that is reported as refused.
        const QString text = QStringLiteral("SAVE TRANSACTION kestrum_post; ") + Statement.Text
                             + QStringLiteral("; DECLARE @kestrum_rows int = @@ROWCOUNT, @kestrum_id numeric(38, 0) = "
                                              "SCOPE_IDENTITY(); IF @kestrum_rows <> 1 ROLLBACK TRANSACTION kestrum_post; "
                                              "SELECT @kestrum_rows, ")
                             + (Statement.NewIdFromOutput ? OutputKey() : QStringLiteral("@kestrum_id"));
        outcome = Run(Connection, Statement, text, true);
        if (!Statement.ReadsNewId)
            outcome.NewId.reset();
    } else {
        const QString text = Statement.ReadsNewId
                                 ? Statement.Text + QStringLiteral("; SELECT @@ROWCOUNT, ")
                                       + (Statement.NewIdFromOutput ? OutputKey() : QStringLiteral("SCOPE_IDENTITY()"))
                                 : Statement.Text;
        Connection.BeginTrans();
        try {
            outcome = Run(Connection, Statement, text, Statement.ReadsNewId);
            if (outcome.Count == 1 && Target.Sqlite && Statement.Text.startsWith(QLatin1String("INSERT")))
                outcome.NewId = Scalar(Connection, QStringLiteral("SELECT last_insert_rowid()"));
        } catch (...) {
            if (Connection.InTransaction())
                Connection.RollbackTrans();
            throw;
        }
        if (outcome.Count == 1) {
            Connection.CommitTrans();
            return outcome.NewId;
        }
        Connection.RollbackTrans();
    }
    if (outcome.Count == 1)
        return outcome.NewId;
    if (outcome.Count == 0)
        throw PostRefused(ConflictMessage(), true);
    throw PostRefused(CountRefusal(outcome.Count), false);
}

std::optional<std::vector<FieldValue>> ReadBack(DbConnection& Connection, const EditTarget& Target,
                                                const std::vector<FieldValue>& Values,
                                                const std::optional<QString>& NewId)
{
    QStringList columns;
    std::vector<int> fields;
    for (int field = 0; field < Target.Columns.size(); ++field) {
        if (Target.Columns[field].isEmpty())
            continue;
        columns << Target.Columns[field];
        fields.push_back(field);
    }
    if (columns.isEmpty())
        return std::nullopt;
    EditStatement statement;
    QString condition;
    if (NewId && Target.Sqlite) {
        condition = QStringLiteral("rowid = :k1");
        statement.Parameters.emplace_back(QStringLiteral("k1"), *NewId);
    } else {
        std::vector<FieldValue> key = Values;
        if (NewId && Target.KeyFields.size() == 1)
            key[static_cast<size_t>(Target.KeyFields.front())] = NewId;
        for (const int field : Target.KeyFields) {
            if (!key[static_cast<size_t>(field)])
                return std::nullopt;  // a key the server gave that was not read back
        }
        condition = Condition(Target, Target.KeyFields, key, statement);
    }
    try {
        const std::unique_ptr<DbQuery> query = StatementQuery(
            Connection,
            QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + Target.Table
                + QStringLiteral(" WHERE ") + condition,
            statement.Parameters);
        query->Open();
        if (query->Eof() || query->FieldCount() != static_cast<int>(fields.size()))
            return std::nullopt;
        std::vector<FieldValue> values = Values;
        for (size_t i = 0; i < fields.size(); ++i) {
            const int index = static_cast<int>(i);
            values[static_cast<size_t>(fields[i])] = query->FieldIsNull(index) ? FieldValue() : FieldValue(query->FieldText(index));
        }
        query->Next();
        if (!query->Eof())
            return std::nullopt;  // the key no longer finds one record
        return values;
    } catch (const Exception&) {
        // The record was written; only the fresh copy is missing, and the typed values stand for it.
        return std::nullopt;
    }
}

}  // namespace kestrum::tool
