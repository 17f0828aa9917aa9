/*
 * Checks what happens between starting the program and its main window: PrepareStart reads the
 * settings file into the global PRG_Config and either lets the start go on or ends it with an exit
 * code. Messages land in a RecordingDialogs object, so the tests can compare their text, caption,
 * icon and buttons. Further tests cover the helpers for exception texts and file dialog filters,
 * and the application object's handling of an exception thrown while an event is delivered.
 */
#include "config/Config.h"
#include "app/QtDialogs.h"
#include "tests/app/RecordingDialogs.h"
#include "app/Startup.h"
#include "app/TApplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quorvel;

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the global namespace,
// where QString lives. With it a failed comparison prints readable text.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

class Startup : public ::testing::Test {
protected:
    // PRG_Config is global and outlives a test. Without the reset, a server read by one test would
    // still be there when another expects the defaults.
    void SetUp() override { PRG_Config = {}; }
    void TearDown() override { PRG_Config = {}; }

    // Truncation lets a loop call this repeatedly: a shorter text leaves no tail of the one
    // before. The file is closed, and so flushed, when f goes out of scope, before the caller can
    // use the path. The check is an EXPECT because GoogleTest's ASSERT macros need a function
    // returning void.
    QString WriteConfig(const QByteArray& xml)
    {
        const QString path = dir.filePath(QStringLiteral("quorvel.ini"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(xml);
        return path;
    }

    // GoogleTest builds a new fixture object for each test, so each starts with an empty folder,
    // which is deleted with its contents afterwards.
    QTemporaryDir dir;
    RecordingDialogs dialogs;
};

}  // namespace

TEST_F(Startup, MissingConfigurationShowsItsMessageAndEndsWithZero)
{
    // A folder bearing a settings file's name exists but cannot be read as one; it has to be
    // reported just like the first path, where nothing exists.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.ini")));
    for (const QString& path : {dir.filePath(QStringLiteral("quorvel.ini")), dir.filePath(QStringLiteral("folder.ini"))}) {
        dialogs.Messages.clear();
        // A held value means "end now with this exit code", so 0 here differs from std::nullopt,
        // which means the start goes on.
        EXPECT_EQ(PrepareStart(dialogs, path), std::optional<int>(0));
        ASSERT_EQ(dialogs.Messages.size(), 1u);
        const MessageRequest& m = dialogs.Messages[0];
        EXPECT_EQ(m.Owner, nullptr);
        // The design's text, then where the file was looked for.
        EXPECT_EQ(m.Text, QStringLiteral("Отсутствует файл конфигурации программы.\nФайл: ") + path);
        EXPECT_EQ(m.Caption, QStringLiteral("Внимание!"));
        EXPECT_EQ(m.Icon, MessageIcon::None);
        EXPECT_EQ(m.Buttons, MessageButtons::Ok);
    }
}

TEST_F(Startup, ReadsTheConfigurationAndGoesOn)
{
    const QString path = WriteConfig("<x><Server>127.0.0.1</Server><Proxy><UseProxy>true</UseProxy>"
                                     "<ProxyServer>proxy</ProxyServer><ProxyPort>3128</ProxyPort>"
                                     "<ProxyPass>secret-word</ProxyPass></Proxy></x>");
    EXPECT_EQ(PrepareStart(dialogs, path), std::nullopt);
    EXPECT_TRUE(dialogs.Messages.empty());
    EXPECT_EQ(PRG_Config.Server, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(PRG_Config.UseProxy);
    EXPECT_EQ(PRG_Config.ProxyPort, 3128);
    EXPECT_EQ(PRG_Config.ProxyPass, "secret-word");
}

TEST_F(Startup, ConfigurationThatIsNotXmlLeavesTheDefaults)
{
    // A present but unparsable file is no reason to stop: no message appears, the start goes on
    // and the server stays empty.
    EXPECT_EQ(PrepareStart(dialogs, WriteConfig("Server=example")), std::nullopt);
    EXPECT_TRUE(dialogs.Messages.empty());
    EXPECT_TRUE(PRG_Config.Server.isEmpty());
}

TEST_F(Startup, ASettingThatIsNotANumberIsReportedWithItsFileAndEndsWithAnError)
{
    struct Case {
        const char* xml;
        const char* firstLine;   // the conversion's own text, as the design has it
        const char* secondLine;  // %1: the settings file
    };
    // The first case puts a password next to the bad port, which gives the later check for leaked
    // secrets something to find. The last one consists of digits only but exceeds the largest
    // 32-bit int, 2147483647, so overflow has to be reported in the same way as stray letters.
    const Case cases[] = {
        {"<x><Proxy><ProxyPort>31a8</ProxyPort><ProxyPass>secret-word</ProxyPass></Proxy></x>",
         "'31a8' is not a valid integer value.",
         "Неверное значение параметра ProxyPort в файле %1: \"31a8\" (нужен номер порта, целое число)."},
        {"<x><IdleLimit>2 мин</IdleLimit></x>", "'2 мин' is not a valid integer value.",
         "Неверное значение параметра IdleLimit в файле %1: \"2 мин\" (нужно целое число секунд)."},
        {"<x><MaxReply>64M</MaxReply></x>", "'64M' is not a valid integer value.",
         "Неверное значение параметра MaxReply в файле %1: \"64M\" (нужно целое число байтов)."},
        {"<x><RequestLimit>99999999999</RequestLimit></x>", "'99999999999' is not a valid integer value.",
         "Неверное значение параметра RequestLimit в файле %1: \"99999999999\" (нужно целое число секунд)."},
    };
    for (const Case& c : cases) {
        // One recorder serves all the cases; without clearing it, the second round would find two
        // messages instead of one.
        dialogs.Messages.clear();
        const QString path = WriteConfig(c.xml);
        EXPECT_EQ(PrepareStart(dialogs, path), std::optional<int>(1)) << c.xml;
        ASSERT_EQ(dialogs.Messages.size(), 1u);
        const MessageRequest& m = dialogs.Messages[0];
        const QStringList lines = m.Text.split(QLatin1Char('\n'));
        // Stops the test on a wrong count, since the next checks index both lines.
        ASSERT_EQ(lines.size(), 2) << c.xml;
        EXPECT_EQ(lines[0], QString::fromUtf8(c.firstLine));
        EXPECT_EQ(lines[1], QString::fromUtf8(c.secondLine).arg(path));
        // The platform's standard error box.
        EXPECT_EQ(m.Caption, QCoreApplication::applicationName());
        EXPECT_EQ(m.Icon, MessageIcon::Error);
        EXPECT_EQ(m.Buttons, MessageButtons::Ok);
        EXPECT_FALSE(m.Text.contains(QStringLiteral("secret-word")));
    }
}

TEST(ExceptionMessageText, AddsAFullStopOnlyAfterHigherCharacters)
{
    // The last character decides: 'а' is U+0430, above '.' (46), so a stop is added. '.' itself
    // and '!' (33) are not above it and leave the text alone, and empty text stays empty.
    EXPECT_EQ(ExceptionMessageText(QStringLiteral("Ошибка")), QStringLiteral("Ошибка."));
    EXPECT_EQ(ExceptionMessageText(QStringLiteral("Done.")), QStringLiteral("Done."));
    EXPECT_EQ(ExceptionMessageText(QStringLiteral("Why!")), QStringLiteral("Why!"));  // '!' is below '.'
    EXPECT_EQ(ExceptionMessageText(QString()), QString());
}

TEST(QtNameFilters, TurnsPairsIntoQtFilters)
{
    // Descriptions and masks alternate, separated by '|'. Semicolons between masks become blanks,
    // and the resulting filters are joined with ";;".
    EXPECT_EQ(QtNameFilters(QStringLiteral("Файлы XML|*.xml")), QStringLiteral("Файлы XML (*.xml)"));
    EXPECT_EQ(QtNameFilters(QStringLiteral("XML|*.xml;*.ini|Все|*.*")), QStringLiteral("XML (*.xml *.ini);;Все (*.*)"));
}

namespace {

// The same cases stand in the other program's tests: its copy of the conversion must agree.
struct NameFilterCase {
    const char* filter;
    const char* expected;
};

// Masks containing capitals are repeated in lower case after all the originals, so *.MDF gives
// "*.MDF *.mdf" while *.xml is not doubled. A description without a mask is dropped, and empty
// input gives an empty result.
const NameFilterCase nameFilterCases[] = {
    {"Файлы XML|*.xml", "Файлы XML (*.xml)"},
    {"XML|*.xml;*.ini|Все|*.*", "XML (*.xml *.ini);;Все (*.*)"},
    {"Файл данных|*.MDF|All files (*.*)|*.*", "Файл данных (*.MDF *.mdf);;All files (*.*) (*.*)"},
    {"Отчёт|ОТЧЁТ*.TXT;*.Log", "Отчёт (ОТЧЁТ*.TXT *.Log отчёт*.txt *.log)"},
    {"XML|*.xml|Без шаблона", "XML (*.xml)"},
    {"Без шаблона", ""},
    {"", ""},
};

}  // namespace

TEST(QtNameFilters, TableOfCasesSharedByBothPrograms)
{
    for (const NameFilterCase& c : nameFilterCases)
        EXPECT_EQ(QtNameFilters(QString::fromUtf8(c.filter)), QString::fromUtf8(c.expected)) << c.filter;
}

namespace {

// Throws for QEvent::User only; other events get QObject's normal handling. The text has no final
// stop, so the one in the recorded message shows that it was added on the way.
class ThrowingObject : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User)
            throw std::runtime_error("Ошибка в обработчике");
        return QObject::event(event);
    }
};

}  // namespace

TEST(TApplication, ShowsAnExceptionFromAHandlerAndGoesOn)
{
    // Qt's application classes keep referring to argc and argv, so these must outlive the
    // application object and are declared ahead of it.
    int argc = 1;
    char name[] = "quorvel";
    char* argv[] = {name, nullptr};
    RecordingDialogs dialogs;
    // Has to be set before the application is built, because Qt chooses its platform plugin during
    // construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");  // no screen needed: nothing is shown
    TApplication application(argc, argv, dialogs);
    ThrowingObject object;
    // The event queue takes ownership of the event, so nothing is deleted here. Delivery happens
    // inside processEvents, which brings the exception to the application's handling.
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("Ошибка в обработчике."));
    EXPECT_EQ(dialogs.Messages[0].Caption, QStringLiteral("quorvel"));
    EXPECT_EQ(dialogs.Messages[0].Icon, MessageIcon::Error);
    // The loop goes on: the next event is delivered.
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    // The list is not cleared in between, so two entries mean that the second event was delivered
    // and reported as well.
    EXPECT_EQ(dialogs.Messages.size(), 2u);
}
