#include "sqlserver/odbc/OdbcStoredProc.h"

#include "sqlserver/db/DatabaseError.h"
#include "sqlserver/odbc/OdbcCatalog.h"
#include "sqlserver/odbc/OdbcStatement.h"

#include <algorithm>

namespace kestrum::odbc {

namespace {

QString WithoutGroup(const QString& Name)
{
    const qsizetype semicolon = Name.lastIndexOf(QLatin1Char(';'));
    return semicolon < 0 ? Name : Name.left(semicolon);
}

QString Unqualified(const QString& Name)
{
    const QString name = WithoutGroup(Name);
    return name.mid(name.lastIndexOf(QLatin1Char('.')) + 1);
}

}  // namespace

OdbcStoredProc::OdbcStoredProc(std::shared_ptr<ConnectionCore> Core)
    : Core_(std::move(Core))
    , Timeout_(Core_->CommandTimeout)
{
}

void OdbcStoredProc::SetProcedureName(const QString& Name)
{
    if (Name != Name_) {
        Params_.clear();
        Refreshed_ = false;
        Listed_ = false;
    }
    Name_ = Name;
}

void OdbcStoredProc::RefreshParameters()
{
    // "_" in the name is a pattern character here; the rows are compared with the name below.
    const QString name = Unqualified(Name_);
    std::vector<Param> params;
    QString schema;
    bool found = false;
    // PROCEDURE_SCHEM, PROCEDURE_NAME, COLUMN_NAME, COLUMN_TYPE are columns 2 to 5.
    ReadCatalogue(
        *Core_, Timeout_, QStringLiteral("SQLProcedureColumns"),
        [&name](SQLHSTMT Stmt) {
            return SQLProcedureColumnsW(Stmt, nullptr, 0, nullptr, 0, WideArg(name), SQL_NTS, nullptr, 0);
        },
        [&](const Row& Values) {
            if (WithoutGroup(Values[2].Text).compare(name, Qt::CaseInsensitive) != 0)
                return;
            // The same name in two schemas: the first one is the procedure.
            if (!found) {
                schema = Values[1].Text;
                found = true;
            } else if (Values[1].Text != schema) {
                return;
            }
            params.push_back(Param{Values[3].Text, Values[4].Text.toShort() != SQL_RETURN_VALUE, {}, false});
        },
        QStringLiteral("Драйвер не сообщил параметры процедуры \"") + Name_ + QStringLiteral("\"."));
    // No list at all: the names set are left for the server to check at the execution.
    Listed_ = !params.empty();
    Params_ = std::move(params);
    Refreshed_ = true;
}

QStringList OdbcStoredProc::ParameterNames() const
{
    QStringList names;
    for (const Param& param : Params_)
        names << param.Name;
    return names;
}

OdbcStoredProc::Param* OdbcStoredProc::Find(const QString& Name)
{
    for (Param& param : Params_) {
        if (param.Name.compare(Name, Qt::CaseInsensitive) == 0)
            return &param;
    }
    return nullptr;
}

void OdbcStoredProc::SetParameter(const QString& Name, const QVariant& Value)
{
    Param* param = Find(Name);
    if (param == nullptr) {
        // A server that lists no parameters for the name (some list none for system procedures)
        // leaves the check to the execution.
        if (Listed_ || Name.compare(ReturnValueName, Qt::CaseInsensitive) == 0)
            throw DatabaseError(QStringLiteral("Параметр \"") + Name + QStringLiteral("\" не найден."));
        Params_.push_back(Param{Name, true, {}, false});
        param = &Params_.back();
    }
    if (!param->Input)
        throw DatabaseError(QStringLiteral("Параметр \"") + Name + QStringLiteral("\" не принимает значения."));
    param->Value = Value;
    param->Set = true;
}

QVariant OdbcStoredProc::Parameter(const QString& Name) const
{
    for (const Param& param : Params_) {
        if (param.Name.compare(Name, Qt::CaseInsensitive) == 0)
            return param.Value;
    }
    throw DatabaseError(QStringLiteral("Параметр \"") + Name + QStringLiteral("\" не найден."));
}

void OdbcStoredProc::ExecProc()
{
    // The return value's place first: adding it later would move the parameters pointed at.
    if (std::none_of(Params_.begin(), Params_.end(), [](const Param& P) { return !P.Input; }))
        Params_.push_back(Param{ReturnValueName, false, {}, false});
    std::vector<Param*> inputs;
    QStringList names;
    Param* result = nullptr;
    for (Param& param : Params_) {
        if (!param.Input) {
            result = &param;
        } else if (param.Set) {
            inputs.push_back(&param);
            names << param.Name;
        }
    }
    result->Value = QVariant();
    const QString batch = ProcedureBatch(Name_, names);

    Core_->Prepare();
    const InfoSink sink = Core_->Sink();
    StmtHandle stmt = Core_->NewStatement(Timeout_);
    std::vector<StatementParameter> values(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        const QVariant& value = inputs[i]->Value;
        // Sent as text, which the server converts to the parameter's type.
        if (value.typeId() == QMetaType::Bool)
            values[i].Value = value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        else
            values[i].Value = value.isNull() ? QVariant() : QVariant(value.toString());
    }

    // The return value is the single field of the last result set.
    QVariant returned;
    FetchBuffer buffer;
    const RowSetReader readLast = [&](SQLHSTMT Stmt) {
        const std::vector<Column> columns = DescribeColumns(Stmt);
        Row row;
        if (columns.size() == 1 && FetchRow(Stmt, columns, row, buffer, sink) && !row[0].Null)
            returned = row[0].Text.toInt();
        else
            returned = QVariant();
    };
    RunToEnd(stmt.Get(), batch, values, sink, readLast);
    result->Value = returned;
}

}  // namespace kestrum::odbc
