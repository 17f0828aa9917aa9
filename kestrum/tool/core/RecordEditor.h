#pragma once

// Writing the console's edits back. A result whose fields come from one table with a primary key,
// all of the key among them, can have its records changed, inserted and deleted: each by one
// parameterised statement keyed by the primary key's values as they were read, run in a transaction
// of its own. A statement that would touch no record, or more than one, is rolled back.

#include "DbConnection.h"
#include "MyException.h"
#include "SqlResultModel.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>
#include <vector>

namespace kestrum::tool {

// Where a result's records live, with every name quoted for a statement.
struct EditTarget {
    QString Table;               // qualified by its schema (and catalogue) when the driver gave one
    QStringList Columns;         // per field: its table column, empty when the field cannot be written
    std::vector<int> KeyFields;  // the fields holding the primary key, in the key's order
    std::vector<bool> Binary;    // per field
};

struct EditAnalysis {
    std::optional<EditTarget> Target;
    QString ReadOnlyReason;  // when there is no target
};

// SQL Server's own account of where a query's fields come from (sp_describe_first_result_set in
// browse mode), for a driver that does not name them. Empty when the server cannot tell, or tells of
// another number of fields.
std::vector<FieldSource> DescribedFieldSources(DbConnection& Connection, const QString& Sql, int FieldCount);

// Works out the target from the sources the driver gave for the result's fields (one per field)
// and from the table's description in the catalogue.
EditAnalysis FindEditTarget(DbConnection& Connection, const std::vector<FieldSource>& Sources,
                            const std::vector<bool>& Binary);

struct EditStatement {
    QString Text;
    std::vector<std::pair<QString, QVariant>> Parameters;  // ":Name" and its value
};

// Original is the record as it was read: its key values find the record. Only changed fields are
// set; an insert names only the fields given a value.
EditStatement UpdateStatement(const EditTarget& Target, const std::vector<FieldValue>& Original,
                              const PendingRecord& Pending);
EditStatement InsertStatement(const EditTarget& Target, const PendingRecord& Pending);
EditStatement DeleteStatement(const EditTarget& Target, const std::vector<FieldValue>& Original);

// The statement would have touched no record or more than one, and was rolled back.
class PostRefused : public Exception {
public:
    using Exception::Exception;
};

// Runs Statement in a transaction of its own: committed when it touched exactly one record, rolled
// back otherwise (PostRefused) or when it failed (its error).
void PostStatement(DbConnection& Connection, const EditStatement& Statement);

}  // namespace kestrum::tool
