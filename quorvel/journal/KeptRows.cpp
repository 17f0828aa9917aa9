/*
 * Turns kept journal rows into the bytes of one file and back, accepting on the way in just what
 * the way out produces. KeptRowsBytes builds the JSON body from KeptRowObject, then puts a header
 * with the body's checksum before it. ReadKeptRows goes from cheap checks to costly ones: size,
 * header, version, checksum, JSON, then field by field through KeptRowFrom and the small Read
 * helpers. A single bad row refuses the whole file, so a caller never gets part of one. The
 * functions here share no changing state.
 */
#include "journal/KeptRows.h"

#include "journal/JournalSchema.h"
#include "journal/Sha256.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QList>
#include <QUuid>

#include <cmath>
#include <limits>

namespace quorvel {

namespace {

// Holds no space or line break: the reader splits the header at spaces and ends it at the first
// line break.
const QByteArray kKeptMagic = QByteArrayLiteral("QUORVEL-KEPT-JOURNAL-ROWS");
// The reader takes no other version and wants the exact set of fields, so a field added under the
// same version would be reported as damage and not as an unknown format.
const QByteArray kKeptVersion = QByteArrayLiteral("1");
// The header line is short; a file whose first line is longer is no such file.
constexpr qsizetype kMaxKeptHeaderBytes = 200;

// Every field of a row, as the file names them.
const QStringList kRowFields = {
    QStringLiteral("id"),
    QStringLiteral("at"),
    QStringLiteral("operation"),
    QStringLiteral("document_path"),
    QStringLiteral("sha256"),
    QStringLiteral("kind"),
    QStringLiteral("server"),
    QStringLiteral("port"),
    QStringLiteral("number"),
    QStringLiteral("result"),
    QStringLiteral("check_errors"),
    QStringLiteral("error_code"),
    QStringLiteral("error_message"),
};

// Whole numbers up to 2^53 are exact in a JSON number as Qt reads it.
constexpr qint64 kMaxExactInteger = qint64{1} << 53;

// Mirrors KeptRowFrom and kRowFields: a field added to one of the three has to be added to the
// others, or the reader refuses what is written here.
QJsonObject KeptRowObject(const JournalRecord& r)
{
    QJsonObject o;
    // JSON numbers are read back as doubles, so an id above 2^53 could change. Nothing is checked
    // here; WriteKeptRowsFile reads the bytes back and compares the rows before it saves them.
    o.insert(QStringLiteral("id"), static_cast<double>(r.Id));
    // An invalid time becomes an empty text, which ReadTime turns back into an invalid time.
    o.insert(QStringLiteral("at"), r.When.isValid() ? StoredTime(r.When) : QString());
    o.insert(QStringLiteral("operation"), JournalOperationName(r.Operation));
    o.insert(QStringLiteral("document_path"), r.DocumentPath);
    o.insert(QStringLiteral("sha256"), r.Sha256);
    o.insert(QStringLiteral("kind"), r.Kind);
    o.insert(QStringLiteral("server"), r.Server);
    o.insert(QStringLiteral("port"), r.Port);
    o.insert(QStringLiteral("number"), r.Number);
    o.insert(QStringLiteral("result"), r.Result);
    o.insert(QStringLiteral("check_errors"), r.CheckErrors);
    o.insert(QStringLiteral("error_code"), r.ErrorCode);
    o.insert(QStringLiteral("error_message"), r.ErrorMessage);
    return o;
}

// With names free of duplicates, equal counts and each name present leave no room for an extra
// field. For example, "id" and "note" against "id" and "rows" pass the count and fail at "rows".
bool HasExactly(const QJsonObject& object, const QStringList& names)
{
    if (object.size() != names.size())
        return false;
    for (const QString& name : names) {
        if (!object.contains(name))
            return false;
    }
    return true;
}

// Refuses and does not round: 80.5 fails because its floor is 80. The limits are compared as
// doubles, so min and max must be exact in a double, as those of both callers are. On failure out
// is left as it was.
bool ReadInteger(const QJsonValue& value, qint64 min, qint64 max, qint64& out)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number || number < static_cast<double>(min)
        || number > static_cast<double>(max))
        return false;
    out = static_cast<qint64>(number);
    return true;
}

// The range check is done on the wide value, so the narrowing below cannot change it.
bool ReadInt32(const QJsonValue& value, int& out)
{
    qint64 wide = 0;
    if (!ReadInteger(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), wide))
        return false;
    out = static_cast<int>(wide);
    return true;
}

bool ReadText(const QJsonValue& value, QString& out)
{
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

// Only the form the writer gives: a time read back and written again is the same text.
bool ReadTime(const QJsonValue& value, QDateTime& out)
{
    QString text;
    if (!ReadText(value, text))
        return false;
    if (text.isEmpty()) {
        // Empty stands for "no valid time" and is accepted; any other text must parse.
        out = QDateTime();
        return true;
    }
    out = QDateTime::fromString(text, Qt::ISODateWithMs);
    return out.isValid() && StoredTime(out) == text;
}

// Converting the name to a value and back catches a name that JournalOperationFromName maps to an
// operation with a different name. out is assigned even when the result is false.
bool ReadOperation(const QJsonValue& value, JournalOperation& out)
{
    QString name;
    if (!ReadText(value, name))
        return false;
    out = JournalOperationFromName(name);
    return JournalOperationName(out) == name;
}

// The row, or the name of the first field that is not as the writer writes it.
std::optional<JournalRecord> KeptRowFrom(const QJsonObject& o, QString& badField)
{
    JournalRecord r;
    const auto check = [&badField](bool ok, const char* field) {
        if (!ok && badField.isEmpty())
            badField = QString::fromLatin1(field);
        return ok;
    };
    // The && chain stops at the first failure, so badField names the earliest bad field in this
    // order. With port 80.5 and a numeric "result", it is "port" and "result" is not looked at.
    const bool ok = check(ReadInteger(o.value(QStringLiteral("id")), 0, kMaxExactInteger, r.Id), "id")
                    && check(ReadTime(o.value(QStringLiteral("at")), r.When), "at")
                    && check(ReadOperation(o.value(QStringLiteral("operation")), r.Operation), "operation")
                    && check(ReadText(o.value(QStringLiteral("document_path")), r.DocumentPath), "document_path")
                    && check(ReadText(o.value(QStringLiteral("sha256")), r.Sha256), "sha256")
                    && check(ReadText(o.value(QStringLiteral("kind")), r.Kind), "kind")
                    && check(ReadText(o.value(QStringLiteral("server")), r.Server), "server")
                    && check(ReadInt32(o.value(QStringLiteral("port")), r.Port), "port")
                    && check(ReadText(o.value(QStringLiteral("number")), r.Number), "number")
                    && check(ReadText(o.value(QStringLiteral("result")), r.Result), "result")
                    && check(ReadInt32(o.value(QStringLiteral("check_errors")), r.CheckErrors), "check_errors")
                    && check(ReadInt32(o.value(QStringLiteral("error_code")), r.ErrorCode), "error_code")
                    && check(ReadText(o.value(QStringLiteral("error_message")), r.ErrorMessage), "error_message");
    if (!ok)
        return std::nullopt;
    return r;
}

// QUuid also parses braces and capital letters; comparing with its own output leaves one spelling
// per id, so the same id cannot appear as two different texts. Unparsable text gives a null id and
// is refused too.
bool CanonicalUuid(const QString& text)
{
    const QUuid id = QUuid::fromString(text);
    return !id.isNull() && id.toString(QUuid::WithoutBraces) == text;
}

}  // namespace

QByteArray KeptRowsBytes(const KeptRows& kept)
{
    QJsonArray rows;
    for (const JournalRecord& r : kept.Rows)
        rows.append(KeptRowObject(r));
    QJsonObject file;
    file.insert(QStringLiteral("id"), kept.Id);
    file.insert(QStringLiteral("rows"), rows);
    QByteArray body = QJsonDocument(file).toJson(QJsonDocument::Indented);
    // Qt's reader drops a U+FEFF that opens a text; written as an escape it is kept. (Its bytes can only be that
    // character, inside a text: everything else of the file is ASCII.)
    body.replace("\xEF\xBB\xBF", "\\ufeff");
    // The checksum is taken after the replacement above, over the exact bytes that follow the line
    // break, because the reader hashes them before parsing.
    return kKeptMagic + ' ' + kKeptVersion + ' ' + Sha256Hex(body).toLatin1() + '\n' + body;
}

// error is set on each failing path and left untouched on success.
std::optional<KeptRows> ReadKeptRows(const QByteArray& bytes, QString& error)
{
    // ReadKeptRowsFile passes at most one byte over the limit, which is enough to be refused here.
    if (bytes.size() > kMaxKeptRowsBytes) {
        error = QStringLiteral("файл больше %1 байт").arg(kMaxKeptRowsBytes);
        return std::nullopt;
    }
    const qsizetype lineEnd = bytes.indexOf('\n');
    if (lineEnd < 0 || lineEnd > kMaxKeptHeaderBytes) {
        error = QStringLiteral("нет строки заголовка");
        return std::nullopt;
    }
    const QList<QByteArray> header = bytes.left(lineEnd).split(' ');
    // A doubled or trailing space makes an empty fourth piece and is refused as well.
    if (header.size() != 3 || header[0] != kKeptMagic) {
        error = QStringLiteral("файл записан не этой программой");
        return std::nullopt;
    }
    if (header[1] != kKeptVersion) {
        error = QStringLiteral("неизвестная версия формата");
        return std::nullopt;
    }
    const QByteArray body = bytes.mid(lineEnd + 1);
    if (Sha256Hex(body).toLatin1() != header[2]) {
        error = QStringLiteral("контрольная сумма не совпадает: файл изменён или записан не полностью");
        return std::nullopt;
    }
    QJsonParseError parsing;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parsing);
    if (parsing.error != QJsonParseError::NoError || !document.isObject()) {
        error = QStringLiteral("содержимое не читается как JSON (позиция %1)").arg(parsing.offset);
        return std::nullopt;
    }
    const QJsonObject file = document.object();
    if (!HasExactly(file, {QStringLiteral("id"), QStringLiteral("rows")}) || !file.value(QStringLiteral("rows")).isArray()) {
        error = QStringLiteral("неверный набор полей");
        return std::nullopt;
    }
    KeptRows kept;
    if (!ReadText(file.value(QStringLiteral("id")), kept.Id) || !CanonicalUuid(kept.Id)) {
        error = QStringLiteral("неверный идентификатор файла");
        return std::nullopt;
    }
    const QJsonArray rows = file.value(QStringLiteral("rows")).toArray();
    // Checked before memory is reserved for the rows.
    if (rows.size() > kMaxKeptRows) {
        error = QStringLiteral("записей больше %1").arg(kMaxKeptRows);
        return std::nullopt;
    }
    kept.Rows.reserve(static_cast<std::size_t>(rows.size()));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QJsonObject row = rows.at(i).toObject();
        // toObject gives an empty object for a value of another type, so the type is checked on
        // the value itself.
        if (!rows.at(i).isObject() || !HasExactly(row, kRowFields)) {
            // Rows are numbered from 1 in messages: index 0 is reported as row 1.
            error = QStringLiteral("запись %1: неверный набор полей").arg(i + 1);
            return std::nullopt;
        }
        QString badField;
        std::optional<JournalRecord> record = KeptRowFrom(row, badField);
        if (!record) {
            error = QStringLiteral("запись %1: неверное поле «%2»").arg(i + 1).arg(badField);
            return std::nullopt;
        }
        kept.Rows.push_back(std::move(*record));
    }
    return kept;
}

}  // namespace quorvel
