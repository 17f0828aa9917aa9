#pragma once

// Writing the console's edits back. A result whose fields come from one table with a primary key,
// all of the key among them, can have its records changed, inserted and deleted: each by one
// parameterised statement keyed by the primary key's values as they were read and by the values that
// were read of the fields it changes, so a record changed by someone else since is never overwritten.
// It runs in a transaction of its own, or, when the user has one open on the server, inside it under
// a savepoint, so that transaction is never ended by the console. A statement that would touch no
// record, or more than one, is rolled back.

#include "sqlserver/db/DbConnection.h"
#include "utils/MyException.h"
#include "tool/core/SqlResultModel.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>
#include <vector>

namespace kestrum::tool {

// Where a result's records live, with every name quoted for a statement.
struct EditTarget {
    QString Table;                     // qualified by its schema (and catalogue) when the driver gave one
    QStringList Columns;               // per field: its table column, empty when the field cannot be written
    std::vector<int> KeyFields;        // the fields holding the primary key, in the key's order
    std::vector<bool> Binary;          // per field
    std::vector<ColumnTraits> Traits;  // per field: its table column's
    // The server's dialect, for reading back what it assigned to a new record.
    bool SqlServer = false;
    bool Sqlite = false;
};

// A field's traits; the defaults when the catalogue did not tell.
ColumnTraits TraitsOf(const EditTarget& Target, int Field);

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
    // An insert that reads back the key the server gave the record: SQL Server's SCOPE_IDENTITY()
    // for a key that is the identity column; the inserted row's own key (OUTPUT INSERTED into a
    // table variable at the start of Text) for one filled by a default or a sequence.
    bool ReadsNewId = false;
    bool NewIdFromOutput = false;
};

// Original is the record as it was read: its key values, and the values of the changed fields, find
// the record (NULL as IS NULL). Only changed fields are set; an insert names only the fields given a
// value.
EditStatement UpdateStatement(const EditTarget& Target, const std::vector<FieldValue>& Original,
                              const PendingRecord& Pending);
EditStatement InsertStatement(const EditTarget& Target, const PendingRecord& Pending);
EditStatement DeleteStatement(const EditTarget& Target, const std::vector<FieldValue>& Original);

// The statement would have touched no record or more than one, and was rolled back. Conflict: it
// found no record, which someone else changed or deleted since it was read.
class PostRefused : public Exception {
public:
    PostRefused(const QString& Message, bool IsConflict)
        : Exception(Message)
        , Conflict(IsConflict)
    {
    }
    bool Conflict;
};

// The text of a refused post that found no record.
QString ConflictMessage();

// Runs Statement in a transaction of its own (under a savepoint of the user's one, when one is open
// on SQL Server): committed when it touched exactly one record, rolled back otherwise (PostRefused)
// or when it failed (its error). For an insert, the key the server gave the record when it read one
// back (SQL Server's SCOPE_IDENTITY(), SQLite's last_insert_rowid()).
std::optional<QString> PostStatement(DbConnection& Connection, const EditTarget& Target, const EditStatement& Statement);

// Whether the server has a transaction open on the connection that the console did not start (SQL
// Server's @@TRANCOUNT); false when it cannot tell.
bool ServerTransactionOpen(DbConnection& Connection);

// The record as the table now holds it, by its key (or, on SQLite, its rowid): the fields written to
// table columns, the others as in Values; nothing when it cannot be read back.
std::optional<std::vector<FieldValue>> ReadBack(DbConnection& Connection, const EditTarget& Target,
                                                const std::vector<FieldValue>& Values,
                                                const std::optional<QString>& NewId);

}  // namespace kestrum::tool
