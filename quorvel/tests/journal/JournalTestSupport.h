#pragma once

#include "journal/JournalRecord.h"

#include <QCoreApplication>
#include <QDateTime>

namespace journaltest {

// The moment the tests' records start from.
inline const QDateTime t0(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// Qt SQL needs an application object to find its drivers.
inline void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "quorvel_journal_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);
}

inline quorvel::JournalRecord Sent(const QString& path, const QString& sha, const QString& number, const QDateTime& when)
{
    quorvel::JournalRecord r;
    r.When = when;
    r.Operation = quorvel::JournalOperation::Send;
    r.DocumentPath = path;
    r.Sha256 = sha;
    r.Kind = QStringLiteral("ДТ");
    r.Server = QStringLiteral("127.0.44.1");
    r.Number = number;
    return r;
}

inline quorvel::JournalRecord Status(const QString& number, const QString& result, const QDateTime& when)
{
    quorvel::JournalRecord r;
    r.When = when;
    r.Operation = quorvel::JournalOperation::Status;
    r.Server = QStringLiteral("127.0.44.1");
    r.Number = number;
    r.Result = result;
    return r;
}

}  // namespace journaltest
