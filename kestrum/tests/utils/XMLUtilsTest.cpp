/*
 * Drives LoadXML through a missing model, missing, malformed and good files, and checks both ways
 * it reports a failure: an exception carrying a message, or a plain false, as its third argument
 * chooses. RaisedMessage asks for the exception and turns it into a text that can be compared.
 * After a load the same document object is queried, for its nodes on success and for the parser's
 * errors on failure.
 */
#include "utils/XMLUtils.h"

#include "utils/MyException.h"

#include "tests/utils/QtPrinters.h"
#include "tests/utils/TestHelpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace kestrum;
using namespace utilstest;

namespace {

// Stands for the caller's own message. With details on it comes first and the detail follows after
// a line break; with details off it stands alone.
const QString ListMessage = Q("Список названий баз данных не загружен.");

// The message of the MyException that LoadXML raises, or a note that it raised none.
QString RaisedMessage(TXmlDocument* Xml, const QString& FileName, const QString& Message, bool AddDetails)
{
    try {
        (void)LoadXML(Xml, FileName, true, Message, AddDetails);
    } catch (const MyException& e) {
        return e.Message();
    }
    // A visible marker, because an exception with an empty message is a valid result: MissingFile
    // expects one when neither a message nor details are given.
    return Q("<no error>");
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty folder and a
// fresh document. P only forms a path; the file is there only if the test writes it.
class LoadXmlTest : public ::testing::Test {
protected:
    QString P(const char* Name) const { return Dir_.filePath(Q(Name)); }

    QTemporaryDir Dir_;
    TXmlDocument Xml_;
};

}  // namespace

TEST_F(LoadXmlTest, NoModelIsReportedWithTheRoutineName)
{
    // The file does not exist either, so this also fixes the order: the model is checked before
    // the file. The message and the details flag have no influence on this text.
    EXPECT_EQ(RaisedMessage(nullptr, P("dbs.xml"), ListMessage, true), Q("XML=nil\r\n(Ошибка вызвана в LoadXML)"));
    EXPECT_EQ(RaisedMessage(nullptr, P("dbs.xml"), QString(), false), Q("XML=nil\r\n(Ошибка вызвана в LoadXML)"));
}

TEST_F(LoadXmlTest, MissingFile)
{
    const QString name = P("dbs.xml");
    const QString detail = Q("Файл по пути \"") + name + Q("\" не найден");
    // Goes through the combinations of message and details. With neither, the exception is still
    // raised but says nothing; with the third argument false, the failure is only the returned
    // false.
    EXPECT_EQ(RaisedMessage(&Xml_, name, ListMessage, true), ListMessage + Q("\r\n") + detail);
    EXPECT_EQ(RaisedMessage(&Xml_, name, QString(), true), detail);
    EXPECT_EQ(RaisedMessage(&Xml_, name, ListMessage, false), ListMessage);
    EXPECT_EQ(RaisedMessage(&Xml_, name, QString(), false), QString());
    EXPECT_FALSE(LoadXML(&Xml_, name, false, ListMessage, true));
    // A folder is no file.
    EXPECT_EQ(RaisedMessage(&Xml_, Dir_.path(), QString(), true),
              Q("Файл по пути \"") + Dir_.path() + Q("\" не найден"));
}

TEST_F(LoadXmlTest, NameIsReportedExpanded)
{
    // The temporary folder is TMPDIR's on Linux, TMP's on Windows (where the system names it with
    // backslashes).
#ifdef Q_OS_WIN
    const char* variable = "TMP";
#else
    const char* variable = "TMPDIR";
#endif
    const QString folder = QDir::toNativeSeparators(Dir_.path());
    // A null array means the variable was not set, which differs from set but empty, so the
    // original state can be restored exactly.
    const QByteArray oldTmp = qgetenv(variable);
    qputenv(variable, folder.toUtf8());
    // There is no separator between "%tmp%" and the file name, yet the expected path has one: the
    // expansion must end with it.
    const QString message = RaisedMessage(&Xml_, Q("%tmp%dbs.xml"), QString(), true);
    // The environment belongs to the whole process and later temporary folders depend on it, so it
    // is put back before the result is compared.
    if (oldTmp.isNull())
        qunsetenv(variable);
    else
        qputenv(variable, oldTmp);
    EXPECT_EQ(message, Q("Файл по пути \"") + folder + QDir::separator() + Q("dbs.xml\" не найден"));
}

TEST_F(LoadXmlTest, MalformedFileEndsWithTheParserMessagesOnePerLine)
{
    const QString name = P("dbs.xml");
    WriteFile(name, "<dbs>\n  <db name=\"a\">\n</dbs>\n");
    const QString message = RaisedMessage(&Xml_, name, ListMessage, true);
    EXPECT_EQ(message, ListMessage + Q("\r\nФайл по пути \"") + name + Q("\" не удалось прочитать.\r\n")
                           + Q("Строка 3, позиция 7: Opening and ending tag mismatch: db line 2 and dbs\r\n")
                           + Q("Строка 4, позиция 1: Premature end of data in tag dbs line 1\r\n"));
    // A failed load leaves no document but keeps the errors, so they can be read from the object
    // afterwards.
    EXPECT_FALSE(Xml_.IsLoaded());
    EXPECT_EQ(Xml_.Errors().size(), 2);
    EXPECT_EQ(RaisedMessage(&Xml_, name, ListMessage, false), ListMessage);
    EXPECT_FALSE(LoadXML(&Xml_, name, false, ListMessage, true));
}

TEST_F(LoadXmlTest, GoodFileIsWalkedByItsNodes)
{
    const QString name = P("dbs.xml");
    // Declared in windows-1251, as the product's files are.
    QByteArray data("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<dbs>\n  <!-- list -->\n"
                    "  <db name=\"tamsel_ts\" path_mdf=\"%appdir%Data\\\" default_mdf=\"\xc1\xc0\xc7\xc0.mdf\"/>\n"
                    "</dbs>\n<!-- trailer -->\n");
    // The bytes C1 C0 C7 C0 are "БАЗА" in windows-1251 and are not valid UTF-8, so the name comes
    // out right only if the declared encoding is followed.
    WriteFile(name, data);
    ASSERT_TRUE(LoadXML(&Xml_, name, true, ListMessage, true));
    EXPECT_TRUE(Xml_.Errors().isEmpty());
    EXPECT_EQ(Xml_.DocumentElement().Name(), Q("dbs"));
    // The document's last child is the comment after the element.
    EXPECT_FALSE(Xml_.Document().LastChild().IsElement());

    QStringList names;
    // The children of dbs include a comment besides the db element, so a walk has to test
    // IsElement before it reads attributes.
    for (TXmlNode node = Xml_.DocumentElement().FirstChild(); !node.IsNull(); node = node.Next()) {
        if (node.IsElement())
            names << node.Attribute(Q("name")) + Q("|") + node.Attribute(Q("path_mdf")) + Q("|")
                         + node.Attribute(Q("default_mdf")) + Q("|") + node.Attribute(Q("path_ldf"));
    }
    // "%appdir%" comes back unexpanded, and the absent path_ldf reads as an empty text, which
    // leaves the final "|" with nothing after it.
    EXPECT_EQ(names, QStringList{Q("tamsel_ts|%appdir%Data\\|БАЗА.mdf|")});
}

TEST_F(LoadXmlTest, ExternalEntitiesAreNotRead)
{
    const QString secret = P("secret.txt");
    // The file really exists, so the word's absence from the attribute cannot be put down to a
    // missing target.
    WriteFile(secret, "secret");
    const QString name = P("dbs.xml");
    WriteFile(name, "<?xml version=\"1.0\"?>\n<!DOCTYPE dbs [<!ENTITY s SYSTEM \"" + secret.toUtf8()
                        + "\">]>\n<dbs><db name=\"&s;\"/></dbs>\n");
    // XML forbids a reference to an external entity in an attribute value, so refusing the
    // document is as good an outcome as loading it without the file's text.
    if (LoadXML(&Xml_, name, false, QString(), false)) {
        EXPECT_FALSE(Xml_.DocumentElement().FirstChild().Attribute(Q("name")).contains(Q("secret")));
    }
}
