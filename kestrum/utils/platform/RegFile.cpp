#include "utils/platform/RegFile.h"

#include "utils/MyException.h"
#include "utils/platform/AnsiCodePage.h"

#include <QFile>
#include <QStringConverter>
#include <QStringDecoder>

namespace kestrum::platform {

namespace {

QString NormalKey(QString key)
{
    while (key.endsWith(QLatin1Char('\\')))
        key.chop(1);
    return key.toLower();
}

// Reads a double-quoted text starting at From (the opening quote); \\ and \" are the escapes.
// Returns the position after the closing quote, or -1 when it is missing.
qsizetype ReadQuoted(const QString& Line, qsizetype From, QString& Text)
{
    Text.clear();
    for (qsizetype i = From + 1; i < Line.size(); ++i) {
        const QChar c = Line[i];
        if (c == QLatin1Char('"'))
            return i + 1;
        if (c == QLatin1Char('\\') && i + 1 < Line.size()
            && (Line[i + 1] == QLatin1Char('\\') || Line[i + 1] == QLatin1Char('"'))) {
            Text += Line[++i];
            continue;
        }
        Text += c;
    }
    return -1;
}

// Bytes written as comma-separated hexadecimal pairs; nullopt when malformed.
std::optional<QByteArray> HexBytes(QStringView Data)
{
    QByteArray bytes;
    for (const QStringView part : Data.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint byte = part.trimmed().toUInt(&ok, 16);
        if (!ok || byte > 0xff)
            return std::nullopt;
        bytes.append(static_cast<char>(byte));
    }
    return bytes;
}

}  // namespace

std::optional<RegFile> RegFile::Load(const QString& FileName)
{
    QFile file(FileName);
    if (!file.exists())
        return std::nullopt;
    const auto unreadable = [&FileName](const QString& Why) {
        return Exception(QStringLiteral("Не удалось прочитать файл реестра \"") + FileName + QStringLiteral("\": ") + Why);
    };
    if (!file.open(QIODevice::ReadOnly))
        throw unreadable(file.errorString());
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw unreadable(file.errorString());

    // The registry editor writes UTF-16LE with a byte-order mark; REGEDIT4 files are 8-bit text in
    // the ANSI code page; other hand-written files are UTF-8.
    QString text;
    if (const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(data);
        marked && *marked != QStringConverter::Utf8) {
        QStringDecoder decoder(*marked);
        text = decoder.decode(data);
        if (decoder.hasError())
            throw unreadable(QStringLiteral("текст не читается в своей кодировке."));
    } else if (data.trimmed().startsWith("REGEDIT4")) {
        try {
            text = AnsiDecoder().decode(data);
        } catch (const Exception& error) {
            throw unreadable(error.Message() + QLatin1Char('.'));
        }
    } else {
        QStringDecoder decoder(QStringConverter::Utf8);
        text = decoder.decode(data);
        if (decoder.hasError())
            throw unreadable(QStringLiteral("текст не в кодировке UTF-8."));
    }
    std::optional<RegFile> reg = Parse(text);
    if (!reg)
        throw unreadable(QStringLiteral("это не файл реестра."));
    return reg;
}

std::optional<RegFile> RegFile::Parse(const QString& Text)
{
    // CR LF, LF or CR alone end a line.
    QString unified = Text;
    unified.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = unified.split(QLatin1Char('\n'));
    qsizetype index = 0;
    while (index < lines.size() && lines[index].trimmed().isEmpty())
        ++index;
    if (index == lines.size())
        return std::nullopt;
    const QString header = lines[index].trimmed();
    if (header != QStringLiteral("Windows Registry Editor Version 5.00") && header != QStringLiteral("REGEDIT4"))
        return std::nullopt;

    RegFile reg;
    QString section;  // normal form of the key being read; empty while in none
    for (++index; index < lines.size(); ++index) {
        QString line = lines[index].trimmed();
        // Long binary values go on over several lines, each but the last ending with a backslash.
        while (line.endsWith(QLatin1Char('\\')) && !line.startsWith(QLatin1Char('[')) && index + 1 < lines.size()) {
            line.chop(1);
            line += lines[++index].trimmed();
        }
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
            section.clear();
            if (close < 0)
                continue;
            if (line.startsWith(QStringLiteral("[-"))) {
                reg.DeleteKey(NormalKey(line.mid(2, close - 2)));
                continue;
            }
            section = NormalKey(line.mid(1, close - 1));
            if (!section.isEmpty())
                reg.AddKey(section);
            continue;
        }
        if (section.isEmpty())
            continue;

        QString name;
        qsizetype pos = 0;
        if (line.startsWith(QLatin1Char('@'))) {
            pos = 1;
        } else if (line.startsWith(QLatin1Char('"'))) {
            pos = ReadQuoted(line, 0, name);
            if (pos < 0)
                continue;
        } else {
            continue;
        }
        while (pos < line.size() && line[pos].isSpace())
            ++pos;
        if (pos >= line.size() || line[pos] != QLatin1Char('='))
            continue;
        const QString data = line.mid(pos + 1).trimmed();
        Values& values = reg._Keys[section];
        const QString valueKey = name.toLower();

        Value value;
        if (data.startsWith(QLatin1Char('"'))) {
            if (ReadQuoted(data, 0, value.Text) < 0)
                continue;
            value.IsText = true;
        } else if (data == QStringLiteral("-")) {
            values.remove(valueKey);
            continue;
        } else if (data.startsWith(QStringLiteral("hex(2):"), Qt::CaseInsensitive)
                   || data.startsWith(QStringLiteral("hex(1):"), Qt::CaseInsensitive)) {
            // Strings kept as UTF-16LE bytes with their terminating zero.
            const std::optional<QByteArray> bytes = HexBytes(QStringView(data).mid(7));
            if (!bytes)
                continue;
            const qsizetype units = bytes->size() / 2;
            QString text;
            for (qsizetype i = 0; i < units; ++i) {
                const auto lo = static_cast<uchar>(bytes->at(2 * i));
                const auto hi = static_cast<uchar>(bytes->at(2 * i + 1));
                text += QChar(static_cast<char16_t>(lo | (hi << 8)));
            }
            while (text.endsWith(QChar(u'\0')))
                text.chop(1);
            value.Text = text;
            value.IsText = true;
        } else if (data.startsWith(QStringLiteral("dword:"), Qt::CaseInsensitive)
                   || data.startsWith(QStringLiteral("hex"), Qt::CaseInsensitive)) {
            value.IsText = false;
        } else {
            continue;
        }
        values.insert(valueKey, value);
    }
    return reg;
}

void RegFile::AddKey(const QString& Key)
{
    // A key implies all the keys above it.
    QString key = Key;
    for (;;) {
        if (!_Keys.contains(key))
            _Keys.insert(key, Values());
        const qsizetype up = key.lastIndexOf(QLatin1Char('\\'));
        if (up < 0)
            return;
        key.truncate(up);
    }
}

void RegFile::DeleteKey(const QString& Key)
{
    const QString below = Key + QLatin1Char('\\');
    _Keys.removeIf([&](const auto& entry) { return entry.key() == Key || entry.key().startsWith(below); });
}

bool RegFile::HasKey(const QString& Key) const
{
    return _Keys.contains(NormalKey(Key));
}

std::optional<QString> RegFile::ReadString(const QString& Key, const QString& ValueName) const
{
    const auto key = _Keys.constFind(NormalKey(Key));
    if (key == _Keys.cend())
        return std::nullopt;
    const auto value = key->constFind(ValueName.toLower());
    if (value == key->cend())
        return QString();
    if (!value->IsText)
        throw Exception(QStringLiteral("Invalid data type for '") + ValueName + QLatin1Char('\''));
    return value->Text;
}

}  // namespace kestrum::platform
