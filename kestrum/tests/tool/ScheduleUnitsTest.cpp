// The Windows task and the systemd units built from a table of schedules, against golden files
// (kestrum/tests/tool/golden/schedule; KESTRUM_UPDATE_GOLDEN=1 rewrites them). The task XML is read
// back through libxml2, the units through systemd's own parser (systemd-analyze verify) with the
// program really at the path they name.

#include "tests/tool/support/TestFiles.h"
#include "tool/core/SystemdUnits.h"
#include "tool/core/TaskXml.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <gtest/gtest.h>

#include <memory>

namespace kestrum::tool {
namespace {

// One schedule with the program paths for both systems. Name is the base name of its golden files
// as well as the label in failure messages, so renaming a case means renaming its files.
struct UnitCase {
    const char* Name;
    Schedule Value;
    QString WindowsExecutable;
    // Empty for a task of the system account; otherwise the user the task runs as.
    QString Account;
    QString LinuxExecutable;  // under a folder of the test's own for systemd's check
};

// Days run from 1 for Monday to 7 for Sunday and are stored from index 0, so {6, 7} is the
// weekend. An empty list means every day.
Schedule With(std::initializer_list<int> Days, QTime Time, ScheduleAccount Account)
{
    Schedule value;
    value.Time = Time;
    value.Account = Account;
    for (const int day : Days)
        value.Days[static_cast<std::size_t>(day - 1)] = true;
    return value;
}

// The tests share these cases, so a new one needs a .xml, a .service and a .timer golden file.
std::vector<UnitCase> Cases()
{
    return {
        {"daily-system", With({}, QTime(2, 0), ScheduleAccount::System), QStringLiteral("C:\\Program Files\\Kestrum\\kestrum.exe"), QString(),
         QStringLiteral("/opt/kestrum/kestrum")},
        {"weekdays-user", With({1, 3, 5}, QTime(23, 30), ScheduleAccount::CurrentUser), QStringLiteral("D:\\Kestrum\\kestrum.exe"),
         QStringLiteral("OFFICE\\declarant"), QStringLiteral("/home/declarant/kestrum/kestrum")},
        // Blanks, "&", "%", "$", an apostrophe and Cyrillic: escaped for XML and for systemd, never expanded.
        {"odd-path", With({6, 7}, QTime(0, 5), ScheduleAccount::System), QStringLiteral("C:\\Users\\Иван\\K&R 100% $x's tools\\kestrum.exe"),
         QString(), QStringLiteral("/home/иван/K&R 100% $HOME <tools>/kestrum")},
    };
}

QString GoldenPath(const char* Name, const char* Suffix)
{
    // SCHEDULE_GOLDEN_DIR has to be defined by the build as a quoted string, because it is joined
    // with "/" at compile time.
    return QStringLiteral(SCHEDULE_GOLDEN_DIR "/") + QLatin1String(Name) + QLatin1String(Suffix);
}

void ExpectGolden(const char* Name, const char* Suffix, const QString& Text)
{
    const QString path = GoldenPath(Name, Suffix);
    // In update mode the file is written first and then compared with itself, so such a run passes
    // whatever the text is. The changed golden files have to be read before they are kept.
    if (qEnvironmentVariableIsSet("KESTRUM_UPDATE_GOLDEN"))
        testing::WriteFile(path, Text.toUtf8());
    // Both sides are turned into std::string so that a failure prints readable text.
    EXPECT_EQ(QString::fromUtf8(testing::ReadAll(path)).toStdString(), Text.toStdString()) << path.toStdString();
}

// Lets a unique_ptr own the parsed document, so that it is freed even when an ASSERT leaves the
// test early.
struct XmlDocFree {
    void operator()(xmlDoc* Doc) const { xmlFreeDoc(Doc); }
};

// The text of the first element of that name under Node, searched depth first.
QString ElementText(xmlNode* Node, const char* Name)
{
    // The loop starts at Node itself and goes on through its siblings. Passing the root therefore
    // checks the root too, and passing a node's children covers the whole level below it.
    for (xmlNode* child = Node; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        if (xmlStrEqual(child->name, reinterpret_cast<const xmlChar*>(Name))) {
            // libxml2 allocates this text for the caller. It is copied into the QString before it
            // is freed.
            xmlChar* content = xmlNodeGetContent(child);
            const QString text = QString::fromUtf8(reinterpret_cast<const char*>(content));
            xmlFree(content);
            return text;
        }
        const QString inner = ElementText(child->children, Name);
        // The test is for null, not for empty: an element that is found but has no text ends the
        // search, while null means that it is not in this branch.
        if (!inner.isNull())
            return inner;
    }
    return QString();
}

TEST(ScheduleUnits, TheTaskXmlMatchesItsGoldenFileAndReadsBackThroughLibxml2)
{
    for (const UnitCase& c : Cases()) {
        // The builder is meant for paths that pass this check, so it is asked first, as a caller
        // should do.
        ASSERT_TRUE(TaskCommandProblem(c.WindowsExecutable).isEmpty()) << c.Name;
        const QString xml = BuildTaskXml(c.Value, c.WindowsExecutable, c.Account);
        ExpectGolden(c.Name, ".xml", xml);
        const QByteArray bytes = xml.toUtf8();
        // The encoding is given explicitly because the bytes were made with toUtf8, and it takes
        // precedence over one declared in the text. XML that is not well formed gives a null
        // document, which the next check catches.
        const std::unique_ptr<xmlDoc, XmlDocFree> doc(
            xmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), "task.xml", "UTF-8", XML_PARSE_NONET | XML_PARSE_NOERROR));
        ASSERT_NE(doc, nullptr) << c.Name;
        xmlNode* root = xmlDocGetRootElement(doc.get());
        ASSERT_NE(root, nullptr);
        EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "Task");
        ASSERT_NE(root->ns, nullptr);
        EXPECT_STREQ(reinterpret_cast<const char*>(root->ns->href), "http://schemas.microsoft.com/windows/2004/02/mit/task");
        // The path comes back as it was, whatever characters it holds.
        EXPECT_EQ(ElementText(root, "Command"), QLatin1Char('"') + c.WindowsExecutable + QLatin1Char('"')) << c.Name;
        // Lets the scheduler make up for a run whose time passed while the computer was off.
        EXPECT_EQ(ElementText(root, "StartWhenAvailable"), QStringLiteral("true"));
        // By default a task neither starts nor goes on under battery power, so both settings have
        // to be switched off for a laptop to get its backup.
        EXPECT_EQ(ElementText(root, "DisallowStartIfOnBatteries"), QStringLiteral("false"));
        EXPECT_EQ(ElementText(root, "StopIfGoingOnBatteries"), QStringLiteral("false"));
        // PT12H is a duration of twelve hours. The judgement of missed runs waits just as long, so
        // the two have to be changed together.
        EXPECT_EQ(ElementText(root, "ExecutionTimeLimit"), QStringLiteral("PT12H"));
        // S4U lets the task run as the user without a stored password, whether or not the user is
        // logged on. For the system account the element is left out.
        EXPECT_EQ(ElementText(root, "LogonType"), c.Account.isEmpty() ? QString() : QStringLiteral("S4U"));
        EXPECT_FALSE(xml.contains(QStringLiteral("Password"))) << c.Name;
    }
}

TEST(ScheduleUnits, TheSystemdUnitsMatchTheirGoldenFiles)
{
    for (const UnitCase& c : Cases()) {
        ASSERT_TRUE(UnitCommandProblem(c.LinuxExecutable).isEmpty()) << c.Name;
        // The path is taken as it stands, without a temporary folder, so the text is the same on
        // every run and can be compared with a file.
        const SystemdUnits units = BuildSystemdUnits(c.Value, c.LinuxExecutable);
        ExpectGolden(c.Name, ".service", units.Service);
        ExpectGolden(c.Name, ".timer", units.Timer);
    }
}

TEST(ScheduleUnits, SystemdReadsTheUnitsAndFindsTheProgramAtItsPath)
{
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    // Systems without systemd skip this test; the comparison with the golden files still runs
    // there.
    if (analyze.isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed";
    for (const UnitCase& c : Cases()) {
        QTemporaryDir dir;
        // The program really there: systemd refuses a unit whose program it cannot find.
        const QString executable = dir.path() + c.LinuxExecutable;
        testing::WriteFile(executable, "#!/bin/sh\n");
        // A new file is not executable, and systemd asks for an executable program, not just an
        // existing one.
        ASSERT_TRUE(QFile::setPermissions(executable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The units are built anew for the temporary path, so this text differs from the golden
        // files.
        const SystemdUnits units = BuildSystemdUnits(c.Value, executable);
        // Both files have the same base name because a timer starts the service of its own name
        // unless it says otherwise.
        testing::WriteFile(dir.filePath(QStringLiteral("kestrum-backup.service")), units.Service.toUtf8());
        testing::WriteFile(dir.filePath(QStringLiteral("kestrum-backup.timer")), units.Timer.toUtf8());
        QProcess process;
        process.setWorkingDirectory(dir.path());
        // The units are named relative to the working directory, so the files just written are
        // checked and not installed ones. The check for manual pages is switched off, as it has
        // nothing to do with the program's path.
        process.start(analyze, {QStringLiteral("verify"), QStringLiteral("--man=no"), QStringLiteral("./kestrum-backup.service"),
                                QStringLiteral("./kestrum-backup.timer")});
        ASSERT_TRUE(process.waitForFinished(60000));
        const QString output = QString::fromUtf8(process.readAllStandardError() + process.readAllStandardOutput());
        EXPECT_EQ(process.exitCode(), 0) << c.Name << ": " << output.toStdString();
        // systemd can report a problem as a warning and still exit with 0, for instance for a line
        // it ignores, so the output has to be empty as well.
        EXPECT_TRUE(output.isEmpty()) << c.Name << ": " << output.toStdString();
    }
}

TEST(ScheduleUnits, APathTheSchedulerWouldMisreadIsRefused)
{
    // A path without a folder is refused, since it would depend on where the scheduler looks for
    // the program.
    EXPECT_FALSE(TaskCommandProblem(QStringLiteral("kestrum.exe")).isEmpty());
    // The scheduler expands %TEMP% as an environment variable, so the task would start another
    // path. A single percent sign, as in the "odd-path" case, is accepted.
    EXPECT_FALSE(TaskCommandProblem(QStringLiteral("C:\\%TEMP%\\kestrum.exe")).isEmpty());
    EXPECT_FALSE(TaskCommandProblem(QStringLiteral("C:\\a\nb\\kestrum.exe")).isEmpty());
    // A network path counts as a full path although it has no drive letter.
    EXPECT_TRUE(TaskCommandProblem(QStringLiteral("\\\\server\\share\\kestrum.exe")).isEmpty());
    EXPECT_FALSE(UnitCommandProblem(QStringLiteral("kestrum")).isEmpty());
    // A quote, a backslash and a line break are refused for a unit, while the blanks, "%" and "$"
    // of the "odd-path" case are accepted and escaped.
    EXPECT_FALSE(UnitCommandProblem(QStringLiteral("/opt/a\"b/kestrum")).isEmpty());
    EXPECT_FALSE(UnitCommandProblem(QStringLiteral("/opt/a\\b/kestrum")).isEmpty());
    EXPECT_FALSE(UnitCommandProblem(QStringLiteral("/opt/a\nb/kestrum")).isEmpty());
}

}  // namespace
}  // namespace kestrum::tool
