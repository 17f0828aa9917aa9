#pragma once

// A Windows INI file read the way Windows reads one (GetPrivateProfileString): section and key
// names compared without regard to case, the first of equal sections and keys counts, names and
// values trimmed of blanks, a value between matching quotes loses them, nothing else is escaped,
// lines beginning with ";" are comments. The file is UTF-8 or UTF-16 when a byte-order mark says so,
// otherwise text in the ANSI code page. Read only.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace kestrum::tool {

class TIniFile {
public:
    // A missing or unreadable file reads as an empty one: every key gives its default.
    explicit TIniFile(const QString& FileName);
    static TIniFile FromBytes(const QByteArray& Content);
    // The file's text already decoded.
    static TIniFile FromText(const QString& Text);

    // The value of the key; Default when the section or the key is missing (a key written with an
    // empty value gives an empty text).
    QString ReadString(const QString& Section, const QString& Key, const QString& Default) const;
    // A decimal integer (or "$"/"0x" hexadecimal, as the platform's conversion takes it); Default
    // when the key is missing or its value is no integer of that size.
    int ReadInteger(const QString& Section, const QString& Key, int Default) const;
    qint64 ReadInt64(const QString& Section, const QString& Key, qint64 Default) const;
    // ReadInteger with 0 or 1 as the default: any other integer than 0 is true.
    bool ReadBool(const QString& Section, const QString& Key, bool Default) const;

private:
    TIniFile() = default;
    void Parse(const QString& Text);

    struct Entry {
        QString Key;
        QString Value;
    };
    struct IniSection {
        QString Name;
        QList<Entry> Entries;
    };
    QList<IniSection> Sections_;
};

// The text of a settings file: decoded by its byte-order mark, else from the ANSI code page.
QString DecodeSettingsText(const QByteArray& Content);

// An integer as the platform converts text to one: optional blanks are not allowed, an optional
// sign, decimal digits or "$"/"0x" and hexadecimal digits. nullopt when that is not the text.
std::optional<qint64> ParseInteger(const QString& Text);

}  // namespace kestrum::tool
