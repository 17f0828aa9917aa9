/*
 * Feeds registry export text to RegFile, as a string through Parse or as files in a temporary
 * folder through Load, and compares what ReadString and HasKey answer. A lookup has three quiet
 * outcomes that the tests keep apart: the stored text, an empty text when the key is known but the
 * name is not, and no value when the key itself is unknown. A value that is not text raises an
 * exception instead. Load draws a similar line: a missing file gives no object, while a file that
 * is there but cannot be read or understood throws.
 */
#include "utils/platform/RegFile.h"

#include "utils/MyException.h"

#include "tests/utils/QtPrinters.h"
#include "tests/utils/TestHelpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using kestrum::Exception;
using kestrum::platform::RegFile;
using utilstest::Q;

namespace {

// The raw string holds the export as it stands in a file, so a doubled backslash here is two
// characters that the parser has to turn into one. The hex(2) bytes are UTF-16 with the low byte
// first: 25,00 is "%", 41,00 is "A", 25,00 is "%" and 00,00 is the ending zero, which gives "%A%".
// "Gone" is set and then deleted by "=-", and the last section deletes a key listed just before
// it, so the order of the lines matters to the result.
const char* const Export = R"(Windows Registry Editor Version 5.00

; Written by hand after a real export.
[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor\Tamsel]
@="default value"
"InstallDir"="C:\\Program Files\\Tamsel\\"
"Quoted"="say \"hi\""
"Имя"="значение"
"Count"=dword:0000002a
"Blob"=hex:01,02,\
  03,04
"Expand"=hex(2):25,00,41,00,25,00,00,00
"Gone"="x"
"Gone"=-

[HKEY_CURRENT_USER\Software\Old]
"a"="b"

[-HKEY_CURRENT_USER\Software\Old]
"after"="ignored"
)";

}  // namespace

TEST(RegFile, ReadsStringValuesOfAnExport)
{
    const std::optional<RegFile> reg = RegFile::Parse(Q(Export));
    ASSERT_TRUE(reg);
    const QString key = Q("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Tamsel");
    const struct {
        const char* key;
        const char* name;
        std::optional<const char*> expected;
    } cases[] = {
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Tamsel", "InstallDir", "C:\\Program Files\\Tamsel\\"},
        {"hkey_local_machine\\software\\vendor\\TAMSEL", "installdir", "C:\\Program Files\\Tamsel\\"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Tamsel", "", "default value"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Tamsel", "Quoted", "say \"hi\""},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Tamsel", "Имя", "значение"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Tamsel", "Expand", "%A%"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Tamsel", "Missing", ""},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Tamsel", "Gone", ""},
        // Keys above a listed key exist; keys not listed and deleted keys do not.
        {"HKEY_LOCAL_MACHINE\\SOFTWARE", "x", ""},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Other", "x", std::nullopt},
        {"HKEY_CURRENT_USER\\Software\\Old", "a", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<QString> value = reg->ReadString(Q(c.key), Q(c.name));
        // An expected empty text and an expected nullopt are different answers: "Gone" must give a
        // present but empty value, the deleted key no value at all. Comparing whole optionals
        // keeps a missing key from passing as an empty value.
        if (c.expected)
            EXPECT_EQ(value, std::optional<QString>(Q(*c.expected))) << c.key << " " << c.name;
        else
            EXPECT_FALSE(value) << c.key << " " << c.name;
    }
    EXPECT_TRUE(reg->HasKey(key));
    // Both names exist, but as a dword and as binary data. Throwing keeps them distinct from an
    // absent name, which reads as an empty text.
    EXPECT_THROW((void)reg->ReadString(key, Q("Count")), Exception);
    EXPECT_THROW((void)reg->ReadString(key, Q("Blob")), Exception);
}

TEST(RegFile, RejectsTextWithoutTheEditorHeader)
{
    // Without a header Parse gives no object even though the section and value are well formed.
    // The last case shows that a header alone, with no keys, is enough.
    EXPECT_FALSE(RegFile::Parse(Q("[HKEY_LOCAL_MACHINE\\X]\n\"a\"=\"b\"\n")));
    EXPECT_FALSE(RegFile::Parse(Q("")));
    EXPECT_TRUE(RegFile::Parse(Q("REGEDIT4\n")));
}

TEST(RegFile, LoadsTheUtf16FilesTheEditorWrites)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(Q("export.reg"));
    {
        // The inner block destroys the QFile before Load runs, which flushes its buffer and closes
        // it.
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QString text = Q("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_USERS\\S]\r\n\"Путь\"=\"D:\\\\Данные\"\r\n");
        QByteArray utf16("\xff\xfe", 2);
        for (const QChar c : text) {
            // Each UTF-16 unit is written low byte first, to match the FF FE mark: "П" is U+041F
            // and becomes 1F 04.
            utf16.append(static_cast<char>(c.unicode() & 0xff));
            utf16.append(static_cast<char>(c.unicode() >> 8));
        }
        file.write(utf16);
    }
    const std::optional<RegFile> reg = RegFile::Load(name);
    ASSERT_TRUE(reg);
    EXPECT_EQ(reg->ReadString(Q("HKEY_USERS\\S"), Q("Путь")), std::optional<QString>(Q("D:\\Данные")));
    EXPECT_FALSE(RegFile::Load(dir.filePath(Q("missing.reg"))));
}

namespace {

// Gives back the full path, or a null string when the file cannot be opened or is written short,
// so a caller can tell a failed setup from a failed Load. Opening with WriteOnly empties an
// existing file, which lets a loop reuse one name.
QString WriteFile(const QTemporaryDir& Dir, const QString& Name, const QByteArray& Bytes)
{
    const QString name = Dir.filePath(Name);
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(Bytes) != Bytes.size())
        return QString();
    return name;
}

}  // namespace

TEST(RegFile, ReadsRegedit4FilesInTheAnsiCodePageWithAnyLineEnd)
{
    QTemporaryDir dir;
    // "Путь" = "D:\Данные" in windows-1251.
    const QByteArray name("\xcf\xf3\xf2\xfc");
    const QByteArray value("D:\\\\\xc4\xe0\xed\xed\xfb\xe5");
    // A lone "\r" is the hard case: a reader that splits only at "\n" would see the whole file as
    // one line. The value "b" after the Cyrillic one shows that the next line is still found.
    for (const QByteArray& end : {QByteArray("\r\n"), QByteArray("\n"), QByteArray("\r")}) {
        const QString file = WriteFile(dir, Q("ansi.reg"),
                                       "REGEDIT4" + end + end + "[HKEY_USERS\\S]" + end + "\"" + name + "\"=\"" + value
                                           + "\"" + end + "\"b\"=\"2\"" + end);
        const std::optional<RegFile> reg = RegFile::Load(file);
        ASSERT_TRUE(reg);
        EXPECT_EQ(reg->ReadString(Q("HKEY_USERS\\S"), Q("Путь")), std::optional<QString>(Q("D:\\Данные")));
        EXPECT_EQ(reg->ReadString(Q("HKEY_USERS\\S"), Q("b")), std::optional<QString>(Q("2")));
    }
}

TEST(RegFile, AFileThatCannotBeReadIsReportedNotReadAsEmpty)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(Q("folder.reg")));
    // The folder exists but is no readable file, so it must not be taken for a missing one. The
    // UTF-16 case needs its explicit length of 10 because the literal contains zero bytes; its
    // last two, 00 DC, are the unit U+DC00 with no partner. The last file decodes well but has no
    // header: Load throws there, where Parse only gives no object.
    const QString cases[] = {
        dir.filePath(Q("folder.reg")),
        // Not UTF-8, and no REGEDIT4 header to say it is ANSI.
        WriteFile(dir, Q("latin.reg"), "Windows Registry Editor Version 5.00\n[HKEY_USERS\\S]\n\"a\"=\"\xff\xfe\xfd\"\n"),
        // A lone surrogate in UTF-16.
        WriteFile(dir, Q("broken16.reg"), QByteArray("\xff\xfeW\0i\0n\0\x00\xdc", 10)),
        WriteFile(dir, Q("other.reg"), "just text\n"),
    };
    for (const QString& file : cases) {
        // An empty name means WriteFile failed. Stopping here keeps a broken setup from being
        // counted as the expected exception.
        ASSERT_FALSE(file.isEmpty());
        EXPECT_THROW(RegFile::Load(file), kestrum::Exception) << file.toStdString();
    }
}
