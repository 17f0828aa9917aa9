/*
 * Supplies the default behaviour of connections and queries that lack an optional ability. Opening
 * happens entirely in PrepareOpen(), cancelling becomes waiting, and describing a table or binding
 * a value raises DatabaseError.
 */
#include "sqlserver/db/DbConnection.h"

#include "sqlserver/db/DatabaseError.h"

#include <chrono>
#include <thread>

namespace kestrum {

namespace {

// The opening of a connection that opened at once.
class OpenedAtOnce final : public DbOpening {
public:
    bool Waits() const override { return false; }
    void Run(const std::stop_token&) override {}
};

}  // namespace

// An error of Open() is raised here already, not from the opening's Run().
std::unique_ptr<DbOpening> DbConnection::PrepareOpen()
{
    Open();
    return std::make_unique<OpenedAtOnce>();
}

// Nothing to hand over: the connection has been open since PrepareOpen().
void DbConnection::FinishOpen(std::unique_ptr<DbOpening> /*Opening*/) {}

void DbConnection::Cancel()
{
    // Polls every 10 ms, without a limit of its own. IsExecuting() raises a failed statement's
    // error, which also means the statement has ended, so the exception just leaves the loop.
    try {
        while (IsExecuting())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } catch (...) {
        // Its end is what was asked for; how it ended is not.
    }
}

TableDescription DbConnection::DescribeTable(const FieldSource& Table)
{
    throw DatabaseError(QStringLiteral("Соединение не описывает таблицу \"") + Table.Table + QStringLiteral("\"."));
}

QString DbConnection::DbmsName()
{
    return {};
}

QString DbConnection::QuoteName(const QString& Name)
{
    QString quoted = Name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool DbQuery::FieldIsBinary(int /*Index*/) const
{
    return false;
}

FieldSource DbQuery::FieldSourceOf(int /*Index*/) const
{
    return {};
}

QByteArray DbQuery::FieldData(const QString& Name) const
{
    // The first field whose name matches in any case wins. Binary text is decoded from its digits:
    // "0x4142" gives the two bytes "AB".
    for (int i = 0; i < FieldCount(); ++i) {
        if (FieldName(i).compare(Name, Qt::CaseInsensitive) != 0)
            continue;
        const QString text = FieldText(i);
        if (FieldIsBinary(i) && text.startsWith(QLatin1String("0x")))
            return QByteArray::fromHex(text.mid(2).toLatin1());
        return text.toUtf8();
    }
    // No field matched, so FieldByName() decides what an unknown name leads to.
    return FieldByName(Name).toUtf8();
}

void DbQuery::SetParameter(const QString& Name, const QVariant& /*Value*/)
{
    throw DatabaseError(QStringLiteral("Запрос не принимает параметр \"") + Name + QStringLiteral("\"."));
}

}  // namespace kestrum
