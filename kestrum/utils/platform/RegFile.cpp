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

// The lines of a text as written: CR LF, LF or CR alone end a line.
QStringList PhysicalLines(const QString& Text)
{
    QString unified = Text;
    unified.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return unified.split(QLatin1Char('\n'));
}

// Where the registry editor's header stands: the first line that is not blank, when it is one.
std::optional<qsizetype> HeaderLine(const QStringList& Lines)
{
    qsizetype index = 0;
    while (index < Lines.size() && Lines[index].trimmed().isEmpty())
        ++index;
    if (index == Lines.size())
        return std::nullopt;
    const QString header = Lines[index].trimmed();
    if (header != QStringLiteral("Windows Registry Editor Version 5.00") && header != QStringLiteral("REGEDIT4"))
        return std::nullopt;
    return index;
}

// The line at Index, trimmed. Long binary values go on over several lines, each but the last ending
// with a backslash: those are joined into one, and Index is left on the last of them.
QString JoinedLine(const QStringList& Lines, qsizetype& Index)
{
    QString line = Lines[Index].trimmed();
    while (line.endsWith(QLatin1Char('\\')) && !line.startsWith(QLatin1Char('[')) && Index + 1 < Lines.size()) {
        line.chop(1);
        line += Lines[++Index].trimmed();
    }
    return line;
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

// Strings kept as UTF-16LE bytes written in hexadecimal, their terminating zeros dropped; nullopt when
// the bytes are malformed.
std::optional<QString> Utf16Text(QStringView HexData)
{
    const std::optional<QByteArray> bytes = HexBytes(HexData);
    if (!bytes)
        return std::nullopt;
    const qsizetype units = bytes->size() / 2;
    QString text;
    for (qsizetype i = 0; i < units; ++i) {
        const auto lo = static_cast<uchar>(bytes->at(2 * i));
        const auto hi = static_cast<uchar>(bytes->at(2 * i + 1));
        text += QChar(static_cast<char16_t>(lo | (hi << 8)));
    }
    while (text.endsWith(QChar(u'\0')))
        text.chop(1);
    return text;
}

// A value line taken apart: "name"=data or @=data (the default value, with an empty name).
struct ValueLine {
    QString Name;
    QString Data;  // trimmed
};

// nullopt for a line that is no value line or whose name is not closed.
std::optional<ValueLine> SplitValueLine(const QString& Line)
{
    ValueLine parts;
    qsizetype pos = 0;
    if (Line.startsWith(QLatin1Char('@'))) {
        pos = 1;
    } else if (Line.startsWith(QLatin1Char('"'))) {
        pos = ReadQuoted(Line, 0, parts.Name);
        if (pos < 0)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    while (pos < Line.size() && Line[pos].isSpace())
        ++pos;
    if (pos >= Line.size() || Line[pos] != QLatin1Char('='))
        return std::nullopt;
    parts.Data = Line.mid(pos + 1).trimmed();
    return parts;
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
    const QStringList lines = PhysicalLines(Text);
    const std::optional<qsizetype> header = HeaderLine(lines);
    if (!header)
        return std::nullopt;

    RegFile reg;
    QString section;  // normal form of the key being read; empty while in none
    for (qsizetype index = *header + 1; index < lines.size(); ++index) {
        const QString line = JoinedLine(lines, index);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')))
            section = reg.ReadKeyLine(line);
        else if (!section.isEmpty())
            reg.ReadValueLine(section, line);
    }
    return reg;
}

QString RegFile::ReadKeyLine(const QString& Line)
{
    const qsizetype close = Line.lastIndexOf(QLatin1Char(']'));
    if (close < 0)
        return QString();
    if (Line.startsWith(QStringLiteral("[-"))) {
        DeleteKey(NormalKey(Line.mid(2, close - 2)));
        return QString();
    }
    const QString section = NormalKey(Line.mid(1, close - 1));
    if (!section.isEmpty())
        AddKey(section);
    return section;
}

void RegFile::ReadValueLine(const QString& Section, const QString& Line)
{
    const std::optional<ValueLine> parts = SplitValueLine(Line);
    if (!parts)
        return;
    Values& values = Keys_[Section];
    const QString valueKey = parts->Name.toLower();
    if (parts->Data == QStringLiteral("-")) {
        values.remove(valueKey);
        return;
    }
    if (const std::optional<Value> value = DecodeValue(parts->Data))
        values.insert(valueKey, *value);
}

std::optional<RegFile::Value> RegFile::DecodeValue(const QString& Data)
{
    Value value;
    if (Data.startsWith(QLatin1Char('"'))) {
        if (ReadQuoted(Data, 0, value.Text) < 0)
            return std::nullopt;
        value.IsText = true;
    } else if (Data.startsWith(QStringLiteral("hex(2):"), Qt::CaseInsensitive)
               || Data.startsWith(QStringLiteral("hex(1):"), Qt::CaseInsensitive)) {
        const std::optional<QString> text = Utf16Text(QStringView(Data).mid(7));
        if (!text)
            return std::nullopt;
        value.Text = *text;
        value.IsText = true;
    } else if (Data.startsWith(QStringLiteral("dword:"), Qt::CaseInsensitive)
               || Data.startsWith(QStringLiteral("hex"), Qt::CaseInsensitive)) {
        value.IsText = false;
    } else {
        return std::nullopt;
    }
    return value;
}

void RegFile::AddKey(const QString& Key)
{
    // A key implies all the keys above it.
    QString key = Key;
    for (;;) {
        if (!Keys_.contains(key))
            Keys_.insert(key, Values());
        const qsizetype up = key.lastIndexOf(QLatin1Char('\\'));
        if (up < 0)
            return;
        key.truncate(up);
    }
}

void RegFile::DeleteKey(const QString& Key)
{
    const QString below = Key + QLatin1Char('\\');
    Keys_.removeIf([&](const auto& entry) { return entry.key() == Key || entry.key().startsWith(below); });
}

bool RegFile::HasKey(const QString& Key) const
{
    return Keys_.contains(NormalKey(Key));
}

std::optional<QString> RegFile::ReadString(const QString& Key, const QString& ValueName) const
{
    const auto key = Keys_.constFind(NormalKey(Key));
    if (key == Keys_.cend())
        return std::nullopt;
    const auto value = key->constFind(ValueName.toLower());
    if (value == key->cend())
        return QString();
    if (!value->IsText)
        throw Exception(QStringLiteral("Invalid data type for '") + ValueName + QLatin1Char('\''));
    return value->Text;
}

}  // namespace kestrum::platform
