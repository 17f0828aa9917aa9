#pragma once

// The list of known databases (dbs.xml beside the program): for each name the candidate folders of
// its data file and log file.

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrum::tool {

struct KnownDatabasePaths {
    QString PathMdf;
    QString DefaultMdf;
    QString PathLdf;
    QString DefaultLdf;
};

class KnownDatabases {
public:
    // The names in the order of the file, duplicates included (for the drop-down list).
    const QStringList& Names() const { return Names_; }
    // The paths of a name, compared without regard to case; the later of equal names wins.
    std::optional<KnownDatabasePaths> Find(const QString& Name) const;

    void Clear();
    void Add(const QString& Name, const KnownDatabasePaths& Paths);

private:
    QStringList Names_;
    QHash<QString, KnownDatabasePaths> Paths_;
};

// Reads the file (after expanding its path macros) into List, which is cleared first. A missing
// file leaves the list empty; a file that cannot be read raises MyException
// "Список названий баз данных не загружен." with the details.
void LoadDBList(const QString& FileName, KnownDatabases& List);

// The data file and log file to propose for a known database: the path_* one when its folder exists
// (after expanding its macros), else the default_* one (expanded, not checked).
struct ProposedFiles {
    QString DataFile;
    QString LogFile;
};
ProposedFiles ProposeDatabaseFiles(const KnownDatabasePaths& Paths);

}  // namespace kestrum::tool
