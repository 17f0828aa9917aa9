// Pictures of the real windows for the administrator's guide (docs/images), drawn off screen over a
// recording connection; run by scripts/screenshots.sh. Usage: kestrum_guide_shots OUTPUT_FOLDER
#include "tests/sqlserver/RecordingConnection.h"
#include "tests/tool/support/RecordingDialogs.h"
#include "tool/core/AttachOperations.h"
#include "tool/core/ToolCore.h"
#include "tool/gui/SqlTab.h"
#include "tool/gui/TFormDB.h"
#include "tool/gui/TFormStatus.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace kestrum::tool;
using kestrum::testing::RecordingConnection;
using kestrum::testing::Table;

namespace {

// Shows the window, grabs its contents and writes them to the named file in the folder. False
// means that the window was never exposed or that the file could not be written. The window stays
// shown afterwards, so the same form can be saved again after switching tabs.
bool Save(QWidget& window, const QDir& folder, const char* name)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    // Runs the event loop for a moment, so that layout and paint events still queued after the
    // exposure are handled before the grab.
    QTest::qWait(200);
    QImage image = window.grab().toImage();
    // Only wide windows are scaled, with their proportions kept: 1000 by 700 becomes 800 by 560,
    // while a window 600 wide keeps its size.
    if (image.width() > 800)
        image = image.scaledToWidth(800, Qt::SmoothTransformation);
    // A palette of 256 colours keeps the pictures small; the windows use few colours.
    return image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither).save(folder.filePath(QString::fromUtf8(name)));
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: kestrum_guide_shots OUTPUT_FOLDER\n", stderr);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir programFolder;
    RecordingConnection connection;
    // Registered before the core and the window exist, so a request for the database list made
    // while they are built or shown already finds these two rows.
    connection.AnswerQuery(AttachedDatabasesQuery(),
                           Table{{QStringLiteral("name"), QStringLiteral("filename")},
                                 {{QStringLiteral("tamsel_ts"), QStringLiteral("D:\\Tamsel\\Data\\tamsel_ts.mdf")},
                                  {QStringLiteral("tamsel_archive"), QStringLiteral("D:\\Tamsel\\Data\\tamsel_archive.mdf")}}});
    ToolCore core(connection);
    testing::RecordingDialogs dialogs;
    bool saved = false;
    {
        TFormDB form(core, dialogs, programFolder.path() + QLatin1Char('/'));
        saved = Save(form, folder, "kestrum-main.png");
        form.PageControl->setCurrentIndex(1);
        // Save stands to the left of &&, so this picture is still taken when an earlier one
        // failed, and the failure is still remembered.
        saved = Save(form, folder, "kestrum-restore.png") && saved;
        form.PageControl->setCurrentIndex(2);
        form.TabSQLQuery->SQLText->setPlainText(QStringLiteral("select name, create_date from sys.databases"));
        saved = Save(form, folder, "kestrum-sql.png") && saved;
        form.PageControl->setCurrentIndex(0);

        TFormStatus status;
        status.StartOperation(QStringLiteral("Создается резервная копия базы данных."), &form);
        status.ShowPercent(42, 65000);
        saved = Save(status, folder, "kestrum-progress.png") && saved;
        status.FinishOperation();
    }
    // The script can tell the outcomes apart: 0 when all four pictures were saved, 1 when at least
    // one was not, 2 for wrong arguments.
    return saved ? 0 : 1;
}
