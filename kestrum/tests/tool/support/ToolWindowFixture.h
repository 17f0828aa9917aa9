#pragma once

// What every window test of the tool builds before each test and takes down after it: a program
// folder of the test's own, a connection, the core over it and dialogs that record and answer.

#include "tests/tool/support/RecordingDialogs.h"
#include "tool/gui/SqlTab.h"
#include "tool/gui/TFormDB.h"
#include "tool/core/ToolCore.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace kestrum::tool::testing {

// Connection is the connection the test drives: a recording one, or the ODBC connection over a real
// driver. A QtTest class derives from QObject first and from this second.
template <typename Connection>
class ToolWindowFixture {
protected:
    std::unique_ptr<QTemporaryDir> Dir_;
    std::unique_ptr<Connection> Connection_;
    std::unique_ptr<ToolCore> Core_;
    std::unique_ptr<RecordingDialogs> Dialogs_;

    // For the test's init. The core keeps only a reference to the connection, so the test may set the
    // connection up afterwards.
    void InitFixture()
    {
        Dir_ = std::make_unique<QTemporaryDir>();
        Connection_ = std::make_unique<Connection>();
        Core_ = std::make_unique<ToolCore>(*Connection_);
        Dialogs_ = std::make_unique<RecordingDialogs>();
    }

    // For the test's cleanup, once its window is gone: the core goes before the connection it uses.
    void CleanupFixture()
    {
        Core_.reset();
        Connection_.reset();
    }

    // Lets the session's jobs and attempts run to their ends and those ends reach the windows (a
    // job's end may post the next one, as a refresh of the list does). An attempt's result is left
    // for the window to take, as it does when the session tells it of the attempt's end.
    void WaitForSession()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!Core_->Session().Busy() && !Core_->Session().AttemptPending() && !Core_->AttemptRunning(), 60000);
    }

    // Changes one setting of the core.
    template <typename Value>
    void SetSetting(Value ToolSettings::*Field, Value NewValue)
    {
        ToolSettings settings = Core_->Settings();
        settings.*Field = std::move(NewValue);
        Core_->SetSettings(std::move(settings));
    }

    // The program folder, with the trailing delimiter the main window expects.
    QString AppDir() const { return Dir_->path() + QLatin1Char('/'); }

    // Writes a file of the program folder (settings.ini, dbs.xml, a data-link file).
    void Write(const QString& Name, const QByteArray& Content)
    {
        QFile file(Dir_->filePath(Name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Content);
    }

    // The main window over the fixture's core and dialogs, not shown.
    std::unique_ptr<TFormDB> MakeMainWindow() { return std::make_unique<TFormDB>(*Core_, *Dialogs_, AppDir()); }

    // The SQL tab alone, shown at its size in the main window; AttachedNames stands for the attach tab's list.
    std::unique_ptr<SqlTab> MakeSqlTab(std::function<QStringList()> AttachedNames)
    {
        auto tab = std::make_unique<SqlTab>(*Core_, *Dialogs_, std::move(AttachedNames), nullptr);
        tab->resize(630, 370);
        tab->show();
        return tab;
    }
};

}  // namespace kestrum::tool::testing
