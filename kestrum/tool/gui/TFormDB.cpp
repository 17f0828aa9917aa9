#include "tool/gui/TFormDB.h"

#include "tool/gui/AttachTab.h"
#include "tool/core/CommandLine.h"
#include "utils/gui/CenterForm.h"
#include "tool/core/Dialogs.h"
#include "tool/core/RestoreOperations.h"
#include "tool/gui/FileEdit.h"
#include "tool/gui/RestoreTab.h"
#include "tool/gui/SessionJob.h"
#include "tool/gui/SqlTab.h"
#include "tool/gui/TFormStatus.h"
#include "tool/core/ToolCore.h"
#include "utils/MyException.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <utility>

namespace kestrum::tool {

namespace {

constexpr int ClientWidth = 643;
constexpr int ClientHeight = 508;
constexpr int PanelHeight = 105;
constexpr int StatusTop = 6;
constexpr int StatusHeight = 22;
constexpr int StatusMargin = 8;
constexpr int StatusGap = 10;

QLineEdit* LabelledEdit(const QString& Caption, QWidget* Parent, int X, int Width)
{
    (new QLabel(Caption, Parent))->move(X, 34);
    auto* edit = new QLineEdit(Parent);
    edit->setGeometry(X, 50, Width, 22);
    return edit;
}

}  // namespace

TFormDB::TFormDB(ToolCore& Core, IDialogs& Dialogs, const QString& AppDir, QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , Core_(Core)
    , Dialogs_(Dialogs)
    , SelectAll_(new SelectAllFilter(this))
{
    // The session tells of an attempt's end and of its jobs; the window never asks it in a loop.
    connect(&Core_.Session(), &DbSession::attemptEnded, this, [this] { WatchConnection(); });
    connect(&Core_.Session(), &DbSession::busyChanged, this, [this] { EnableConnectionControls(); });
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    setFixedSize(ClientWidth, ClientHeight);
    BuildPanel();

    PageControl = new QTabWidget(this);
    PageControl->setGeometry(0, PanelHeight, ClientWidth, ClientHeight - PanelHeight);
    TabAttachDB = new AttachTab(Core, Dialogs, PageControl);
    TabRestoreDB = new RestoreTab(Dialogs, PageControl);
    TabSQLQuery = new SqlTab(
        Core, Dialogs, [this] { return AttachedNames(); }, PageControl);
    PageControl->addTab(TabAttachDB, QStringLiteral("Подключить/отключить базу"));
    PageControl->addTab(TabRestoreDB, QStringLiteral("Восстановить базу"));
    PageControl->addTab(TabSQLQuery, QStringLiteral("SQL запрос"));

    // DBNameKeyDown: Ctrl+A in the file and folder fields, the restore name and the SQL text.
    for (QObject* watched : std::initializer_list<QObject*>{
             TabAttachDB->DBFileName->Edit(), TabAttachDB->DBLogFileName->Edit(), TabRestoreDB->BackupFileName->Edit(),
             TabRestoreDB->RestoreToDirectory->Edit(), TabRestoreDB->RestoreDBName, TabSQLQuery->SQLText,
             TabSQLQuery->DBNameSQL})
        watched->installEventFilter(SelectAll_);

    Timer1 = new QTimer(this);
    Timer1->setInterval(500);
    Timer1->setSingleShot(true);
    WireBackupRestore();

    FormCreate(AppDir);
}

void TFormDB::BuildPanel()
{
    auto* panel = new QWidget(this);
    panel->setGeometry(0, 0, ClientWidth, PanelHeight);
    LDBConnect = new QLabel(QStringLiteral("Соединение не было установлено"), panel);
    QFont statusFont(QStringLiteral("Arial"));
    statusFont.setPixelSize(15);
    LDBConnect->setFont(statusFont);
    LDBConnect->setAlignment(Qt::AlignCenter);
    // It names a server from the settings: never read as markup.
    LDBConnect->setTextFormat(Qt::PlainText);
    LDBConnect->setGeometry(0, StatusTop, ClientWidth, StatusHeight);
    Server = LabelledEdit(QStringLiteral("Сервер"), panel, 8, 172);
    UserName = LabelledEdit(QStringLiteral("Имя пользователя"), panel, 188, 130);
    Password = LabelledEdit(QStringLiteral("Пароль"), panel, 326, 130);
    Password->setEchoMode(QLineEdit::Password);
    BRefreshConnect = new QPushButton(QStringLiteral("Обновить подключение"), panel);
    BRefreshConnect->setGeometry(466, 48, 169, 26);
    isAuthorization = new QCheckBox(QStringLiteral("Учетная запись Windows NT (2000, XP)"), panel);
    isAuthorization->setGeometry(8, 78, 320, 22);
    LConnectDetails = new QLabel(QStringLiteral("<a href=\"#\">Подробнее…</a>"), panel);
    LConnectDetails->setTextFormat(Qt::RichText);
    LConnectDetails->setFont(statusFont);
    LConnectDetails->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // A click must not take the focus: leaving the server's field starts a new attempt, and the
    // reason shown would no longer be this one's.
    LConnectDetails->setFocusPolicy(Qt::NoFocus);
    LConnectDetails->hide();

    for (QLineEdit* edit : {Server, UserName, Password})
        edit->installEventFilter(this);
    connect(BRefreshConnect, &QPushButton::clicked, this, [this] { BRefreshConnectClick(); });
    connect(isAuthorization, &QCheckBox::toggled, this, [this] { isAuthorizationClick(); });
    connect(LConnectDetails, &QLabel::linkActivated, this, [this] { ShowConnectFailure(); });
}

void TFormDB::FormCreate(const QString& AppDir)
{
    setWindowTitle(ToolCore::ProgramCaption());
    CenterForm(nullptr, this);
    move(x(), y() - 70);
    bool started = false;
    RunGuarded(Dialogs_, this, [this, &AppDir, &started] {
        Core_.StartFormCreate(AppDir);
        started = true;
    });

    // What the start-up read, also when it stopped early.
    ShowPanel();
    TabAttachDB->DBFileName->SetFileName(Core_.Settings().Fields.DBFileName);
    TabRestoreDB->RestoreDBName->setText(Core_.Settings().Fields.RestoreDBName);
    TabRestoreDB->RestoreToDirectory->SetFileName(Core_.Settings().Fields.RestoreToDirectory);
    TabAttachDB->isVerifyBackup->setChecked(Core_.Settings().VerifyBackup);
    {
        const QSignalBlocker blocker(TabAttachDB->DBName);
        TabAttachDB->DBName->clear();
        TabAttachDB->DBName->setCurrentText(Core_.Settings()._CurrentDBName);
    }
    // An error above skipped the rest of the start-up.
    StartUpWaits_ = started;
    WatchConnection();
}

void TFormDB::FinishStartUp()
{
    const auto rest = [this](const QString& LastBackup) {
        ShowLastBackupFile(LastBackup);
        RunGuarded(Dialogs_, this, [this] { Core_.FinishFormCreate(); });
        ShowKnownDatabases();
        // The attach tab lists the attached databases when it is shown; shown already, it lists them now.
        if (TabAttachDB->isVisible())
            RunGuarded(Dialogs_, this, [this] { TabAttachDB->RefreshListDB(); });
    };
    // The connection attempt ran in the background: a file the user gave meanwhile stays.
    if (Core_.State() != ConnectionState::Connected || !TabRestoreDB->BackupFileName->FileName().isEmpty()) {
        rest(QString());
        return;
    }
    // The last backup's file is asked of the server on the session's thread.
    auto last = std::make_shared<QString>();
    const QString name = Core_.Settings()._CurrentDBName;
    try {
        PostJob(
            Core_, Dialogs_, this,
            [last, name](const OperationContext& Context) {
                try {
                    *last = GetLastBackupFile(Context.Core.Connection(), name);
                } catch (const std::exception&) {
                    // The start-up goes on without a proposal.
                }
            },
            [rest, last](std::exception_ptr) { rest(*last); });
    } catch (const std::exception&) {
        rest(QString());
    }
}

void TFormDB::ShowKnownDatabases()
{
    QComboBox* box = TabAttachDB->DBName;
    const QString text = box->currentText();
    const QSignalBlocker blocker(box);
    box->clear();
    box->addItems(Core_.Settings()._ListDBPath.Names());
    box->setCurrentText(text);
}

QList<QWidget*> TFormDB::ConnectionControls() const
{
    return {TabAttachDB->bAttachDB, TabAttachDB->BDeleteDB, TabAttachDB->BReConnectDB,
            TabAttachDB->BBackupDB, TabRestoreDB->BRestoreDB, TabRestoreDB->BTestRestoreDB,
            TabRestoreDB->BBackupHistory, TabSQLQuery->BOpenSQL, TabSQLQuery->BExecSQL,
            TabSQLQuery->DBNavigator};
}

void TFormDB::SetStatusForm(TFormStatus* Status)
{
    Status_ = Status;
    if (Status_ == nullptr)
        return;
    DbSession& session = Core_.Session();
    connect(&session, &DbSession::operationStarted, Status_, [this](const QString& Title) { Status_->StartOperation(Title, this); });
    connect(&session, &DbSession::operationFinished, Status_, [this] { Status_->FinishOperation(); });
    connect(&session, &DbSession::percentShown, Status_,
            [this](int Percent, qint64 MillisecondsLeft) { Status_->ShowPercent(Percent, MillisecondsLeft); });
    Status_->SetCancel([&session] { session.Cancel(); });
}

void TFormDB::RequireConnectionFree() const
{
    Core_.Session().RequireFree();
}

void TFormDB::EnableConnectionControls()
{
    const bool free = !Core_.AttemptRunning() && !Core_.Session().Busy();
    for (QWidget* control : ConnectionControls())
        control->setEnabled(free);
}

void TFormDB::WatchConnection()
{
    const bool pending = Core_.ConnectPending();
    ShowConnectionState();
    EnableConnectionControls();
    if (pending)
        return;
    WhenConnected();
}

void TFormDB::WhenConnected()
{
    if (std::exchange(StartUpWaits_, false))
        FinishStartUp();
    if (std::exchange(RefreshWaits_, false))
        RunGuarded(Dialogs_, this, [this] { TabAttachDB->RefreshListDB(); });
}

void TFormDB::closeEvent(QCloseEvent* Event)
{
    StartUpWaits_ = false;
    RefreshWaits_ = false;
    Core_.AbandonConnect();
    // A job under way is cancelled; its own cleanup still runs on the session's thread.
    Core_.Session().Cancel();
    QWidget::closeEvent(Event);
}

QStringList TFormDB::AttachedNames() const
{
    QStringList names;
    for (int row = 0; row < TabAttachDB->ListDB->rowCount(); ++row) {
        const QTableWidgetItem* item = TabAttachDB->ListDB->item(row, 0);
        names << (item != nullptr ? item->text() : QString());
    }
    return names;
}

bool TFormDB::isCommandCMD()
{
    if (!Status_)
        return false;
    const QStringList arguments = QCoreApplication::arguments();
    if (!CommandOf(arguments))
        return false;
    // The operation is a job of the session, as a button's is: the progress window follows its
    // signals and its questions come here. This thread serves them until the job's end; the
    // start-up deferred its connection, so nothing else waits in the session.
    std::optional<int> code;
    QEventLoop loop;
    PostJob(
        Core_, Dialogs_, this, [&code, &arguments](const OperationContext& Context) { code = RunCommandLine(Context, arguments); },
        [&loop](std::exception_ptr) { loop.quit(); });
    loop.exec();
    if (!code)
        return false;
    CommandExitCode_ = *code;
    return true;
}

void TFormDB::ShowPanel()
{
    const ConnectionPanel& panel = Core_.Panel();
    Server->setText(panel.Server);
    UserName->setText(panel.UserName);
    Password->setText(panel.Password);
    {
        const QSignalBlocker blocker(isAuthorization);
        isAuthorization->setChecked(panel.IsAuthorization);
    }
    UserName->setEnabled(!panel.IsAuthorization);
    Password->setEnabled(!panel.IsAuthorization);
    ShowConnectionState();
}

void TFormDB::ShowConnectionState()
{
    QPalette palette = LDBConnect->palette();
    bool failed = false;
    switch (Core_.State()) {
    case ConnectionState::NotTried:
        return;
    case ConnectionState::Connecting:
        LDBConnect->setText(QStringLiteral("Подключение к серверу…"));
        palette.setColor(QPalette::WindowText, this->palette().color(QPalette::WindowText));
        break;
    case ConnectionState::Connected:
        LDBConnect->setText(QStringLiteral("Соединение установлено"));
        palette.setColor(QPalette::WindowText, Qt::blue);
        break;
    case ConnectionState::Failed:
        failed = true;
        palette.setColor(QPalette::WindowText, Qt::red);
        break;
    }
    LDBConnect->setPalette(palette);
    LConnectDetails->setVisible(failed && !Core_.Failure().Reason.isEmpty());
    if (failed) {
        const QString head = QStringLiteral("Соединение не было установлено");
        const QString server = Core_.Failure().Server.simplified();
        if (server.isEmpty()) {
            LDBConnect->setText(head);
        } else {
            // The server's name gives way (in its middle) to the link beside the line.
            const QString before = head + QStringLiteral(" с сервером «");
            const QString after = QStringLiteral("»");
            const QFontMetrics metrics(LDBConnect->font());
            const int link = LConnectDetails->isVisibleTo(this) ? LConnectDetails->sizeHint().width() + StatusGap : 0;
            const int room = ClientWidth - 2 * StatusMargin - link - metrics.horizontalAdvance(before + after);
            LDBConnect->setText(before + metrics.elidedText(server, Qt::ElideMiddle, std::max(room, 0)) + after);
        }
    }
    PlaceStatusLine();
}

void TFormDB::PlaceStatusLine()
{
    if (!LConnectDetails->isVisibleTo(this)) {
        LDBConnect->setGeometry(0, StatusTop, ClientWidth, StatusHeight);
        return;
    }
    const int link = LConnectDetails->sizeHint().width();
    const int text = std::min(LDBConnect->sizeHint().width(), ClientWidth - 2 * StatusMargin - link - StatusGap);
    const int left = (ClientWidth - text - StatusGap - link) / 2;
    LDBConnect->setGeometry(left, StatusTop, text, StatusHeight);
    LConnectDetails->setGeometry(left + text + StatusGap, StatusTop, link, StatusHeight);
}

void TFormDB::ShowConnectFailure()
{
    if (Core_.State() != ConnectionState::Failed || Core_.Failure().Reason.isEmpty())
        return;
    Dialogs_.ShowMessage({this, Core_.Failure().Reason, ApplicationTitle(), MessageIcon::Error, MessageButtons::Ok});
}

void TFormDB::TakePanelText()
{
    Core_.SetPanelText(Server->text(), UserName->text(), Password->text());
}

bool TFormDB::LeaveConsoleResult(const QString& ConnectString, std::function<void()> WhenLeft)
{
    SqlTab::Resolution resolution = SqlTab::Resolution::Kept;
    RunGuarded(Dialogs_, this, [&] {
        resolution = TabSQLQuery->LeaveConnection(ConnectString, Core_.Connection().Provider(), WhenLeft);
    });
    return resolution == SqlTab::Resolution::Resolved;
}

void TFormDB::isAuthorizationClick()
{
    TakePanelText();
    const bool on = isAuthorization->isChecked();
    const auto apply = [this, on] {
        {
            const QSignalBlocker blocker(isAuthorization);
            isAuthorization->setChecked(on);
        }
        Core_.SetAuthorization(on);
        ShowPanel();
        WatchConnection();
    };
    if (on != Core_.Panel().IsAuthorization && !LeaveConsoleResult(Core_.PanelConnectString(on), apply)) {
        // The record of the console's result stays, and with it the login it was read over (or it
        // is being written over that login first, and the switch follows).
        const QSignalBlocker blocker(isAuthorization);
        isAuthorization->setChecked(!on);
        return;
    }
    apply();
}

void TFormDB::ServerExit()
{
    TakePanelText();
    const auto connect = [this] {
        // An attempt with the same values already running counts for this one too.
        Core_.StartConnect();
        RefreshWaits_ = true;
        WatchConnection();
    };
    // The console's result belongs to the login it was read over; the user decides about its
    // pending record while that login still holds (a record written first, the attempt follows).
    if (!LeaveConsoleResult(Core_.PanelConnectString(Core_.Panel().IsAuthorization), connect))
        return;
    connect();
}

void TFormDB::BRefreshConnectClick()
{
    ServerExit();
}

bool TFormDB::eventFilter(QObject* Watched, QEvent* Event)
{
    // Leaving the server, user or password field for another control; a context menu or another
    // window taking the focus is no leaving.
    if (Event->type() == QEvent::FocusOut && (Watched == Server || Watched == UserName || Watched == Password)) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(Event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            ServerExit();
    }
    return QWidget::eventFilter(Watched, Event);
}

}  // namespace kestrum::tool
