/*
 * Decodes a settings file once, when the object is built, and answers look-ups from memory, so
 * later changes to the file are not seen. DecodeSettingsText feeds Parse, which fills Sections_ in
 * file order and keeps repeated names. ReadString searches that list, and the number and Boolean
 * readers pass its result through ParseInteger.
 */
#include "tool/core/IniFile.h"

#include "tool/core/AnsiText.h"

#include <QFile>
#include <QStringDecoder>

#include <limits>
#include <optional>

namespace kestrum::tool {

namespace {

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString TrimBlanks(const QString& Text)
{
    qsizetype begin = 0;
    qsizetype end = Text.size();
    while (begin < end && IsBlank(Text[begin]))
        ++begin;
    while (end > begin && IsBlank(Text[end - 1]))
        --end;
    return Text.mid(begin, end - begin);
}

QString Decode(QStringConverter::Encoding Encoding, const QByteArray& Bytes)
{
    // The whole content comes in one call, so an incomplete sequence at its end counts as an error
    // instead of being held for a next call.
    QStringDecoder decoder(Encoding, QStringConverter::Flag::Stateless);
    return decoder.decode(Bytes);
}

}  // namespace

QString DecodeSettingsText(const QByteArray& Content)
{
    if (Content.startsWith("\xEF\xBB\xBF"))
        return Decode(QStringConverter::Utf8, Content.mid(3));
    if (Content.startsWith("\xFF\xFE"))
        return Decode(QStringConverter::Utf16LE, Content.mid(2));
    if (Content.startsWith("\xFE\xFF"))
        return Decode(QStringConverter::Utf16BE, Content.mid(2));
    return DecodeAnsiText(Content);
}

// Takes the sign and the base first, then reads the digits as an unsigned magnitude, so that the
// lowest qint64, whose magnitude is one above the highest, still fits. "-0x1F" gives -31.
std::optional<qint64> ParseInteger(const QString& Text)
{
    qsizetype pos = 0;
    bool negative = false;
    if (pos < Text.size() && (Text[pos] == QLatin1Char('-') || Text[pos] == QLatin1Char('+'))) {
        negative = Text[pos] == QLatin1Char('-');
        ++pos;
    }
    int base = 10;
    // mid() past the end yields an empty text, so a lone sign needs no check of its own here.
    if (Text.mid(pos, 1) == QLatin1String("$")) {
        base = 16;
        pos += 1;
    } else if (Text.mid(pos, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0) {
        base = 16;
        pos += 2;
    }
    // Refuses a text with no digits, such as "-", "$" or "0x".
    if (pos >= Text.size())
        return std::nullopt;
    // toULongLong would take blanks and a sign of its own; the platform's conversion does not.
    for (qsizetype i = pos; i < Text.size(); ++i) {
        const char16_t c = Text[i].unicode();
        const bool decimal = c >= u'0' && c <= u'9';
        const bool hex = (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!decimal && !(base == 16 && hex))
            return std::nullopt;
    }
    bool ok = false;
    const qulonglong magnitude = Text.mid(pos).toULongLong(&ok, base);
    const auto limit = static_cast<qulonglong>(std::numeric_limits<qint64>::max());
    // 9223372036854775808 passes only with a minus sign; a magnitude too large even for qulonglong
    // clears ok.
    if (!ok || magnitude > limit + (negative ? 1 : 0))
        return std::nullopt;
    // The lowest value is returned directly, since its magnitude has no positive qint64 to negate.
    if (negative)
        return magnitude == limit + 1 ? std::numeric_limits<qint64>::min() : -static_cast<qint64>(magnitude);
    return static_cast<qint64>(magnitude);
}

TIniFile::TIniFile(const QString& FileName)
{
    QFile file(FileName);
    if (!FileName.isEmpty() && file.open(QIODevice::ReadOnly))
        Parse(DecodeSettingsText(file.readAll()));
}

TIniFile TIniFile::FromBytes(const QByteArray& Content)
{
    TIniFile ini;
    ini.Parse(DecodeSettingsText(Content));
    return ini;
}

TIniFile TIniFile::FromText(const QString& Text)
{
    TIniFile ini;
    ini.Parse(Text);
    return ini;
}

void TIniFile::Parse(const QString& Text)
{
    QString text = Text;
    // Pairs are replaced first so that CR LF makes one break; a lone CR then ends a line too.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& rawLine : text.split(QLatin1Char('\n'))) {
        // Trimming before the tests lets an indented comment or section header be recognised.
        const QString line = TrimBlanks(rawLine);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Text after "]" is ignored, and a header without "]" takes the rest of the line as
            // its name.
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            Sections_.push_back({TrimBlanks(close < 0 ? line.mid(1) : line.mid(1, close - 1)), {}});
            continue;
        }
        // The first "=" splits the line, so "a=b=c" has the key "a" and the value "b=c". Lines
        // without "=" or ahead of the first header are dropped.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (Sections_.isEmpty() || equals < 0)
            continue;
        QString value = TrimBlanks(line.mid(equals + 1));
        // The size test keeps a value that is a single quote mark. Only one pair is removed, and
        // blanks inside it stay.
        if (value.size() >= 2 && value.front() == value.back()
            && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')))
            value = value.mid(1, value.size() - 2);
        Sections_.back().Entries.push_back({TrimBlanks(line.left(equals)), value});
    }
}

QString TIniFile::ReadString(const QString& Section, const QString& Key, const QString& Default) const
{
    // Windows looks only into the first section of the name, and takes the first key of the name there.
    for (const IniSection& section : Sections_) {
        if (section.Name.compare(Section, Qt::CaseInsensitive) != 0)
            continue;
        for (const Entry& entry : section.Entries) {
            if (entry.Key.compare(Key, Qt::CaseInsensitive) == 0)
                return entry.Value;
        }
        // The search ends here even if a later section of the same name has the key.
        return Default;
    }
    return Default;
}

qint64 TIniFile::ReadInt64(const QString& Section, const QString& Key, qint64 Default) const
{
    // A missing key reads as an empty text, which ParseInteger refuses, so it ends in Default just
    // as a malformed value does.
    return ParseInteger(ReadString(Section, Key, QString())).value_or(Default);
}

int TIniFile::ReadInteger(const QString& Section, const QString& Key, int Default) const
{
    const std::optional<qint64> value = ParseInteger(ReadString(Section, Key, QString()));
    // The range is checked before narrowing: 3000000000 gives Default, not a truncated number.
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return Default;
    return static_cast<int>(*value);
}

bool TIniFile::ReadBool(const QString& Section, const QString& Key, bool Default) const
{
    // Words are not understood: "true" or "yes" is no integer and gives Default.
    return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

}  // namespace kestrum::tool
