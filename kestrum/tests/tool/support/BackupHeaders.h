#pragma once

// What RESTORE HEADERONLY answers for a backup file: one row per backup set, with its position in
// the file and its identity, as SQL Server lists them.

#include "tests/sqlserver/support/TdsText.h"

#include <QDateTime>
#include <QUuid>

#include <vector>

namespace kestrum::tool::testing {

struct HeaderSet {
    int Position = 1;
    QString Guid;
    int Type = 1;  // 1 database, 5 differential, 2 log
    QDateTime Finished;
    QString DatabaseName = QStringLiteral("tamsel");
    qint64 Size = 3355443;
};

inline kestrum::testing::TdsReply BackupSetsReply(const std::vector<HeaderSet>& Sets)
{
    using kestrum::testing::TdsType;
    std::vector<kestrum::testing::TdsRow> rows;
    for (const HeaderSet& set : Sets)
        rows.push_back({set.DatabaseName + QStringLiteral(" backup on ") + set.Finished.toString(QStringLiteral("dd-MM-yyyy HH:mm")),
                        set.Type, set.Position, set.DatabaseName, set.Size, set.Finished, QUuid::fromString(set.Guid)});
    return kestrum::testing::TdsReply().Rows({{QStringLiteral("BackupName"), TdsType::NVarChar, 128},
                                              {QStringLiteral("BackupType"), TdsType::Int},
                                              {QStringLiteral("Position"), TdsType::Int},
                                              {QStringLiteral("DatabaseName"), TdsType::NVarChar, 128},
                                              {QStringLiteral("BackupSize"), TdsType::BigInt},
                                              {QStringLiteral("BackupFinishDate"), TdsType::DateTime},
                                              {QStringLiteral("BackupSetGUID"), TdsType::Guid}},
                                             rows);
}

// A file of one full backup, as BACKUP WITH INIT leaves it.
inline std::vector<HeaderSet> OneSet()
{
    return {{1, QStringLiteral("5d2e8c1a-7b3f-4c6d-9e0a-1b2c3d4e5f60"), 1, QDateTime(QDate(2026, 12, 1), QTime(10, 30, 5)),
             QStringLiteral("tamsel"), 3355443}};
}

// Two backups of one day in one file: the morning's full one and the evening's differential one.
inline const QString MorningGuid = QStringLiteral("6f1c2a0e-3b4d-4e5f-8a9b-0c1d2e3f4a5b");
inline const QString EveningGuid = QStringLiteral("a0b1c2d3-e4f5-4a6b-9c7d-8e9f0a1b2c3d");
inline std::vector<HeaderSet> TwoSetsOfOneDay()
{
    return {{1, MorningGuid, 1, QDateTime(QDate(2026, 12, 15), QTime(9, 0, 4))},
            {2, EveningGuid, 5, QDateTime(QDate(2026, 12, 15), QTime(22, 0, 4))}};
}

// What RESTORE HEADERONLY says of a file the scheduled run wrote: whose backup it is and its LSNs.
struct WrittenHeader {
    QString Server = QStringLiteral("TDSHOST\\SQLEXPRESS");
    QString DatabaseName = QStringLiteral("tamsel");
    int Type = 1;
    QString FirstLsn = QStringLiteral("37000000012800001");
    QString LastLsn = QStringLiteral("37000000014400001");
    int Count = 1;  // sets in the file
};

inline kestrum::testing::TdsReply WrittenHeaderReply(const WrittenHeader& Header = {})
{
    using kestrum::testing::TdsType;
    std::vector<kestrum::testing::TdsRow> rows;
    for (int position = 1; position <= Header.Count; ++position)
        rows.push_back({Header.DatabaseName + QStringLiteral(" backup"), Header.Type, position, Header.Server, Header.DatabaseName,
                        Header.FirstLsn, Header.LastLsn, qint64{2097152}, QDateTime(QDate(2026, 12, 17), QTime(2, 0, 4)),
                        QStringLiteral("5d2e8c1a-7b3f-4c6d-9e0a-1b2c3d4e5f6") + QString::number(position)});
    return kestrum::testing::TdsReply().Rows({{QStringLiteral("BackupName"), TdsType::NVarChar, 128},
                                              {QStringLiteral("BackupType"), TdsType::Int},
                                              {QStringLiteral("Position"), TdsType::Int},
                                              {QStringLiteral("ServerName"), TdsType::NVarChar, 128},
                                              {QStringLiteral("DatabaseName"), TdsType::NVarChar, 128},
                                              {QStringLiteral("FirstLSN"), TdsType::VarChar, 25},
                                              {QStringLiteral("LastLSN"), TdsType::VarChar, 25},
                                              {QStringLiteral("BackupSize"), TdsType::BigInt},
                                              {QStringLiteral("BackupFinishDate"), TdsType::DateTime},
                                              {QStringLiteral("BackupSetGUID"), TdsType::Guid}},
                                             rows);
}

// What the server answers when asked for its name.
inline kestrum::testing::TdsReply ServerNameReply(const QString& Name = QStringLiteral("TDSHOST\\SQLEXPRESS"))
{
    return kestrum::testing::TdsReply().Rows({{QStringLiteral("server_name"), kestrum::testing::TdsType::NVarChar, 128}}, {{Name}});
}

// The path a BACKUP statement sends the server to write.
inline QString BackupDiskOf(const QString& Statement)
{
    const QString marker = QStringLiteral("DISK = N'");
    const qsizetype start = Statement.indexOf(marker);
    if (start < 0)
        return QString();
    QString path;
    for (qsizetype i = start + marker.size(); i < Statement.size(); ++i) {
        if (Statement[i] == QLatin1Char('\'')) {
            if (i + 1 < Statement.size() && Statement[i + 1] == QLatin1Char('\'')) {
                path += QLatin1Char('\'');
                ++i;
                continue;
            }
            break;
        }
        path += Statement[i];
    }
    return path;
}

}  // namespace kestrum::tool::testing
