#include "tool/core/ScheduleSettings.h"

#include "tool/core/AnsiText.h"
#include "tool/core/IniFile.h"
#include "tool/core/MessageText.h"
#include "utils/MyException.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <optional>

namespace kestrum::tool {

namespace {

// settings.ini is small; anything larger is no settings file of this program.
constexpr qint64 SettingsLimit = 4 * 1024 * 1024;

struct SettingsEncoding {
    QByteArray Mark;
    std::optional<QStringConverter::Encoding> Unicode;  // nothing: the ANSI code page
};

SettingsEncoding EncodingOf(const QByteArray& Content)
{
    if (Content.startsWith("\xEF\xBB\xBF"))
        return {QByteArray("\xEF\xBB\xBF"), QStringConverter::Utf8};
    if (Content.startsWith("\xFF\xFE"))
        return {QByteArray("\xFF\xFE"), QStringConverter::Utf16LE};
    if (Content.startsWith("\xFE\xFF"))
        return {QByteArray("\xFE\xFF"), QStringConverter::Utf16BE};
    return {QByteArray(), std::nullopt};
}

QByteArray Encode(const SettingsEncoding& Encoding, const QString& Text)
{
    QStringEncoder encoder = Encoding.Unicode ? QStringEncoder(*Encoding.Unicode, QStringConverter::Flag::Stateless)
                                              : AnsiEncoder(QString());
    const QByteArray bytes = encoder.encode(Text);
    if (encoder.hasError())
        throw MyException(QString(), QStringLiteral("В значениях расписания есть символы, которых нет в кодировке settings.ini."));
    // Each character must come back as itself: no stand-in byte is ever written.
    if (!Encoding.Unicode && DecodeAnsiText(bytes) != Text)
        throw MyException(QString(), QStringLiteral("В значениях расписания есть символы, которых нет в кодировке settings.ini."));
    return Encoding.Mark + bytes;
}

// The section name of a line "[name]", or nothing.
std::optional<QString> SectionOf(const QString& Line)
{
    const QString line = Line.trimmed();
    if (!line.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype close = line.indexOf(QLatin1Char(']'));
    return (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed();
}

// The key of a line "key=value" that is no comment, or nothing.
std::optional<QString> KeyOf(const QString& Line)
{
    const QString line = Line.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals < 0)
        return std::nullopt;
    return line.left(equals).trimmed();
}

// A value the reader gives back as written: one it would strip of its quotes is quoted once more.
QString IniValue(const QString& Value)
{
    if (Value.contains(QLatin1Char('\n')) || Value.contains(QLatin1Char('\r')))
        throw MyException(QString(), QStringLiteral("Значение расписания не может содержать перевод строки."));
    const QString value = Value.trimmed();
    if (value.size() >= 2 && value.front() == value.back() && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')))
        return Quote + value + Quote;
    return value;
}

}  // namespace

QByteArray WithSchedule(const QByteArray& Content, const Schedule& Value)
{
    const SettingsEncoding encoding = EncodingOf(Content);
    const QString text = DecodeSettingsText(Content);
    const QString eol = text.contains(QStringLiteral("\r\n")) || !text.contains(QLatin1Char('\n')) ? CRLF : QStringLiteral("\n");
    QString normal = text;
    normal.replace(CRLF, QStringLiteral("\n"));
    QStringList lines = normal.split(QLatin1Char('\n'));
    // A file ending with a line end splits into a last empty piece; the end is written again below.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();

    const std::vector<IniKeyValue> values = ScheduleKeyValues(Value);
    std::vector<bool> written(values.size(), false);
    qsizetype section = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const std::optional<QString> name = SectionOf(lines[i]); name && name->compare(QLatin1String("schedule"), Qt::CaseInsensitive) == 0) {
            section = i;
            break;
        }
    }
    if (section < 0) {
        if (!lines.isEmpty() && !lines.back().trimmed().isEmpty())
            lines << QString();
        lines << QStringLiteral("[schedule]");
        section = lines.size() - 1;
    }
    // The section's end: the next section; the new keys go after its last line that is not blank.
    qsizetype end = section + 1;
    while (end < lines.size() && !SectionOf(lines[end]))
        ++end;
    for (qsizetype i = section + 1; i < end; ++i) {
        const std::optional<QString> key = KeyOf(lines[i]);
        if (!key)
            continue;
        for (std::size_t k = 0; k < values.size(); ++k) {
            if (!written[k] && key->compare(values[k].Key, Qt::CaseInsensitive) == 0) {
                lines[i] = values[k].Key + QLatin1Char('=') + IniValue(values[k].Value);
                written[k] = true;
                break;
            }
        }
    }
    qsizetype insert = end;
    while (insert > section + 1 && lines[insert - 1].trimmed().isEmpty())
        --insert;
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (!written[k])
            lines.insert(insert++, values[k].Key + QLatin1Char('=') + IniValue(values[k].Value));
    }
    // The file ends with a line end, as Notepad leaves the last key written.
    return Encode(encoding, lines.join(eol) + eol);
}

void WriteSchedule(const QString& FileName, const Schedule& Value)
{
    const auto fail = [&FileName](const QString& Reason) {
        throw MyException(QString(), QStringLiteral("Файл настроек ") + Quote + QDir::toNativeSeparators(FileName) + Quote
                                         + QStringLiteral(" не записан: ") + Reason);
    };
    QByteArray content;
    QFile file(FileName);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            fail(file.errorString());
        if (file.size() > SettingsLimit)
            fail(QStringLiteral("файл больше 4 МБ."));
        content = file.read(SettingsLimit);
        file.close();
    }
    QByteArray updated;
    try {
        updated = WithSchedule(content, Value);
    } catch (const std::exception& error) {
        fail(ExceptionMessage(error));
    }
    QSaveFile out(FileName);
    if (!out.open(QIODevice::WriteOnly) || out.write(updated) != updated.size() || !out.commit())
        fail(out.errorString());
}

}  // namespace kestrum::tool
