#include "RecordEditor.h"

#include "MyUtils.h"

#include <QSet>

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

// "k1 = :k1 AND k2 IS NULL": the record by its key as it was read.
QString KeyCondition(const EditTarget& Target, const std::vector<FieldValue>& Original, EditStatement& Statement)
{
    QStringList terms;
    int values = 0;
    for (const int field : Target.KeyFields) {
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
        if (SameTable(source, *table)) {
            for (const QString& candidate : description.Columns) {
                if (candidate.compare(source.Column, Qt::CaseInsensitive) == 0 && !taken.contains(candidate.toLower()))
                    column = candidate;
            }
        }
        if (!column.isEmpty())
            taken.insert(column.toLower());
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
    const QString condition = KeyCondition(Target, Original, statement);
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
    statement.Text = QStringLiteral("INSERT INTO ") + Target.Table
                     + (columns.isEmpty() ? QStringLiteral(" DEFAULT VALUES")
                                          : QStringLiteral(" (") + columns.join(QStringLiteral(", "))
                                                + QStringLiteral(") VALUES (") + markers.join(QStringLiteral(", "))
                                                + QLatin1Char(')'));
    return statement;
}

EditStatement DeleteStatement(const EditTarget& Target, const std::vector<FieldValue>& Original)
{
    EditStatement statement;
    const QString condition = KeyCondition(Target, Original, statement);
    statement.Text = QStringLiteral("DELETE FROM ") + Target.Table + QStringLiteral(" WHERE ") + condition;
    return statement;
}

void PostStatement(DbConnection& Connection, const EditStatement& Statement)
{
    const std::unique_ptr<DbQuery> query = Connection.CreateQuery();
    query->SetSQL(Statement.Text);
    for (const auto& [name, value] : Statement.Parameters)
        query->SetParameter(name, value);
    if (!Connection.Connected())
        Connection.Open();
    Connection.BeginTrans();
    qint64 count = 0;
    try {
        count = query->ExecSQL();
    } catch (...) {
        if (Connection.InTransaction())
            Connection.RollbackTrans();
        throw;
    }
    if (count == 1) {
        Connection.CommitTrans();
        return;
    }
    Connection.RollbackTrans();
    if (count < 0)
        throw PostRefused(QStringLiteral("Сервер не сообщил, сколько записей затронуто; изменение отменено."));
    if (count == 0)
        throw PostRefused(QStringLiteral("Запись не найдена: её изменили или удалили после чтения. Изменение отменено."));
    throw PostRefused(QStringLiteral("Изменение затронуло бы ") + QString::number(count) + QLatin1Char(' ')
                      + PluralForm(QStringLiteral("записей"), QStringLiteral("запись"), QStringLiteral("записи"),
                                   static_cast<double>(count))
                      + QStringLiteral(" вместо одной и отменено."));
}

}  // namespace kestrum::tool
