/*
 * Gives the journal tests ready-made records, whole-file reads and writes, and a second database
 * connection that blocks the journal's writers. The record makers set only the fields they are
 * given plus a few constants, so a test adds ports, errors or a file path to the returned record
 * itself. EnsureApplication has to run before a journal or a LockHolder opens its database.
 */
#pragma once

#include "journal/JournalRecord.h"
#include "journal/SqlConnection.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace journaltest {

// The moment the tests' records start from.
inline const QDateTime t0(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// Qt SQL needs an application object to find its drivers.
inline void EnsureApplication()
{
    // QCoreApplication keeps a reference to argc and the argv pointer, so all three must outlive
    // this call.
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

inline void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads the same as an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Another program's connection to the journal, holding its write lock while it lives (or until Release).
class LockHolder {
public:
    explicit LockHolder(const QString& path)
        : connection_(path, QString())
    {
        QSqlDatabase db = connection_.Database();
        EXPECT_TRUE(db.open());
        QSqlQuery query(db);
        // IMMEDIATE takes SQLite's write lock now; a plain BEGIN would lock nothing yet.
        EXPECT_TRUE(query.exec(QStringLiteral("BEGIN IMMEDIATE"))) << query.lastError().text().toStdString();
    }
    ~LockHolder() { Release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    void Release()
    {
        if (released_)
            return;
        // Makes the destructor's call harmless after an explicit Release, since a second ROLLBACK
        // would fail.
        released_ = true;
        QSqlQuery query(connection_.Database());
        EXPECT_TRUE(query.exec(QStringLiteral("ROLLBACK")));
    }

private:
    quorvel::SqlConnection connection_;
    bool released_ = false;
};

}  // namespace journaltest
