/*
 * Builds the export in layers: each value is escaped on its own, values are joined into a line,
 * lines into one text, and that text is encoded and saved. The header and the rows list their nine
 * fields separately, so a column added to one has to go into the other at the same place.
 */
#include "journal/JournalCsv.h"

#include <QFileInfo>
#include <QSaveFile>

namespace quorvel {

namespace {

QString Field(QString value)
{
    // The apostrophe goes in before the quoting so that it ends up inside the quotes: =A1;B
    // becomes "'=A1;B".
    if (!value.isEmpty() && QStringLiteral("=+-@").contains(value.front()))
        value.prepend(QLatin1Char('\''));
    if (value.contains(QLatin1Char('"')) || value.contains(QLatin1Char(';')) || value.contains(QLatin1Char(','))
        || value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'))) {
        value.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QLatin1Char('"') + value + QLatin1Char('"');
    }
    return value;
}

QString Line(const QStringList& fields)
{
    QStringList quoted;
    for (const QString& field : fields)
        quoted << Field(field);
    // A semicolon: what a spreadsheet with Russian settings splits on.
    return quoted.join(QLatin1Char(';')) + QStringLiteral("\r\n");
}

}  // namespace

QString DocumentsCsvText(const std::vector<JournalDocument>& documents)
{
    QString text = Line({QStringLiteral("Дата и время"), QStringLiteral("Номер"), QStringLiteral("Статус"),
                         QStringLiteral("Вид"), QStringLiteral("Файл"), QStringLiteral("Операция"),
                         QStringLiteral("Итог"), QStringLiteral("Сервер"), QStringLiteral("SHA-256")});
    for (const JournalDocument& d : documents) {
        text += Line({d.LastTime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), d.Number, d.Status,
                      d.Kind, d.Path, JournalOperationCaption(d.LastOperation), d.LastOutcome, d.Server, d.Sha256});
    }
    return text;
}

bool WriteDocumentsCsv(const std::vector<JournalDocument>& documents, const QString& path, QString& error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    // The writes' results are not looked at here because QSaveFile remembers a failed write and
    // makes commit return false.
    file.write("\xEF\xBB\xBF");
    file.write(DocumentsCsvText(documents).toUtf8());
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace quorvel
