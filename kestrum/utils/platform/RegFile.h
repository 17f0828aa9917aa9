#pragma once

// A registry as the Windows registry editor exports it (a .reg file): the registry of the tool on
// systems that have none of their own.

#include <QHash>
#include <QString>

#include <optional>

namespace kestrum::platform {

class RegFile {
public:
    // Reads a file: UTF-16 with its byte-order mark (as the registry editor writes it), a REGEDIT4
    // file in the ANSI code page, anything else as UTF-8. nullopt when the file does not exist;
    // raises an Exception when it exists but cannot be read, decoded or is no registry export.
    static std::optional<RegFile> Load(const QString& FileName);
    // Takes the text of an export; nullopt when its first line is no registry editor header.
    static std::optional<RegFile> Parse(const QString& Text);

    // Key names are full paths beginning with the root ("HKEY_LOCAL_MACHINE\SOFTWARE\Vendor");
    // keys and value names are compared without regard to case, as the registry does.
    bool HasKey(const QString& Key) const;
    // A string value: nullopt when the key is missing, empty when the value is missing.
    // Raises an Exception when the value exists but holds no text.
    std::optional<QString> ReadString(const QString& Key, const QString& ValueName) const;

private:
    struct Value {
        bool IsText = false;
        QString Text;
    };
    using Values = QHash<QString, Value>;

    // A "[key]" line adds the key and gives its normal form, the section that the value lines below
    // it fill; a "[-key]" line deletes the key and all below it. Either ends the section before.
    QString ReadKeyLine(const QString& Line);
    // A value line of Section: sets the value, or deletes it for "-"; lines that cannot be read are
    // passed over.
    void ReadValueLine(const QString& Section, const QString& Line);
    // The data of a value line: text between quotes, text kept as hex(1) or hex(2), and any other hex or
    // dword value (which is no text); nullopt for data that cannot be read.
    static std::optional<Value> DecodeValue(const QString& Data);

    void AddKey(const QString& Key);
    void DeleteKey(const QString& Key);

    QHash<QString, Values> Keys_;
};

}  // namespace kestrum::platform
