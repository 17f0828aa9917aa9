#include "journal/KeptRowsFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace quorvel {

namespace {

const QString kKeptSuffix = QStringLiteral(".json");

QString KeptPrefix(const QString& journalPath)
{
    return QFileInfo(journalPath).fileName() + QStringLiteral(".kept-");
}

// A new name: the time orders the files as they were written, the process tells two programs' files apart.
QString NewKeptName(const QString& journalPath)
{
    const QFileInfo journal(journalPath);
    const QString base = journal.dir().filePath(KeptPrefix(journalPath)
                                                + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmsszzz"))
                                                + QLatin1Char('-') + QString::number(QCoreApplication::applicationPid()));
    QString name = base + kKeptSuffix;
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = base + QStringLiteral("-%1").arg(n) + kKeptSuffix;
    return name;
}

}  // namespace

bool WriteKeptRowsFile(const QString& journalPath, const KeptRows& kept, QString& path, QString& error)
{
    path = QDir::cleanPath(NewKeptName(journalPath));
    const QByteArray bytes = KeptRowsBytes(kept);
    if (bytes.size() > kMaxKeptRowsBytes || static_cast<qsizetype>(kept.Rows.size()) > kMaxKeptRows) {
        error = QStringLiteral("записей больше, чем помещается в такой файл (%1 байт, %2 записей)")
                    .arg(kMaxKeptRowsBytes)
                    .arg(kMaxKeptRows);
        return false;
    }
    // What is written is what the next start reads back, field for field.
    QString unread;
    const std::optional<KeptRows> back = ReadKeptRows(bytes, unread);
    if (!back || back->Id != kept.Id || back->Rows != kept.Rows) {
        error = QStringLiteral("записи не читаются обратно без изменений");
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

QStringList KeptRowsFiles(const QString& journalPath)
{
    const QFileInfo journal(journalPath);
    const QString prefix = KeptPrefix(journalPath);
    QStringList files;
    // Compared as text: the journal's name may hold what a name filter would read as a pattern.
    for (const QFileInfo& entry : journal.dir().entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (entry.fileName().startsWith(prefix) && entry.fileName().endsWith(kKeptSuffix))
            files << entry.filePath();
    }
    return files;
}

KeptFile ReadKeptRowsFile(const QString& path)
{
    KeptFile kept;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        kept.State = QFileInfo::exists(path) ? KeptFileState::Unreadable : KeptFileState::Gone;
        kept.Error = file.errorString();
        return kept;
    }
    // Read only as far as the reader looks: one byte more than the limit tells a file that is larger.
    const QByteArray bytes = file.read(std::min<qint64>(file.size(), kMaxKeptRowsBytes) + 1);
    if (file.error() != QFileDevice::NoError) {
        kept.State = KeptFileState::Unreadable;
        kept.Error = file.errorString();
        return kept;
    }
    std::optional<KeptRows> rows = ReadKeptRows(bytes, kept.Error);
    if (!rows) {
        kept.State = KeptFileState::Damaged;
        return kept;
    }
    kept.State = KeptFileState::Read;
    kept.Rows = std::move(*rows);
    return kept;
}

QString MoveKeptFileAside(const QString& path)
{
    const QString base = path + QStringLiteral(".damaged");
    QString aside = base;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = base + QStringLiteral("-%1").arg(n);
    // Never over another file: rename refuses an existing name.
    return QFile::rename(path, aside) ? aside : QString();
}

}  // namespace quorvel
