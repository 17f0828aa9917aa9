#include "tool/core/ToolCore.h"

#include "sqlserver/db/ConnectionFailure.h"
#include "tool/core/AttachOperations.h"
#include "tool/core/BackupOperations.h"
#include "tool/core/BuildVersion.h"
#include "tool/core/DataLink.h"
#include "tool/core/IniFile.h"
#include "utils/MyUtils.h"
#include "utils/platform/Platform.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace kestrum::tool {

namespace {

const QString Db = QStringLiteral("db");
const QString Other = QStringLiteral("other");

// A setting's path with its macros expanded and the first "%install_dir%" replaced.
QString InstallPath(const QString& Path, const QString& InstallDir)
{
    return ReplaceFirstText(InstallDir, QStringLiteral("%install_dir%"), ExpandPathMacros(Path));
}

}  // namespace

// One connection attempt, shared by the core (on the owner's thread) and the session's thread.
struct ToolCore::AttemptState {
    QString ConnectString;
    QString Provider;
    QString Server;
    // Asked for when a newer attempt, the closing window or the session's end lets this one go:
    // its wait ends at once (WaitForOpening) and its result is never applied.
    std::stop_source LetGo;
    std::mutex Lock;
    std::condition_variable Ended;
    bool Finished = false;
    bool Succeeded = false;
    // Why it failed, for the user; empty when it succeeded or was let go.
    QString Failure;
    // The login made of an opening prepared on the owner's thread, handed to the connection there.
    std::unique_ptr<DbOpening> Opened;

    bool Superseded() const { return LetGo.stop_requested(); }
    void Supersede() { LetGo.request_stop(); }

    bool IsFinished()
    {
        const std::lock_guard<std::mutex> guard(Lock);
        return Finished;
    }
    void Finish(bool Success, QString Reason = {})
    {
        {
            const std::lock_guard<std::mutex> guard(Lock);
            Succeeded = Success;
            Failure = std::move(Reason);
            Finished = true;
        }
        Ended.notify_all();
    }
};

namespace {

// The attempt's work on the session's thread. Prepared: the opening made on the owner's thread
// (nothing else had the connection), whose login is handed over there too; without it (a job had
// the connection) the whole attempt runs here.
template <typename State>
void RunAttempt(State& Attempt, DbSession& Session, DbConnection& Connection, std::unique_ptr<DbOpening> Prepared)
{
    if (Attempt.Superseded()) {
        Attempt.Finish(false);
        return;
    }
    try {
        const bool prepared = Prepared != nullptr;
        std::unique_ptr<DbOpening> opening = std::move(Prepared);
        if (!prepared) {
            Connection.Close();
            Connection.SetDefaultDatabase(QStringLiteral("master"));
            Connection.SetConnectionString(Attempt.ConnectString);
            opening = Connection.PrepareOpen();
        }
        // The wait runs aside: an attempt let go ends here at once, and the next one need not wait
        // for its login.
        opening = Session.WaitForOpening(std::move(opening), Attempt.LetGo.get_token());
        if (!opening || Attempt.Superseded()) {
            // Never applied: what it opened is closed with the opening.
            Attempt.Finish(false);
            return;
        }
        if (prepared)
            Attempt.Opened = std::move(opening);
        else
            Connection.FinishOpen(std::move(opening));
        Attempt.Finish(true);
    } catch (const std::exception& error) {
        Attempt.Finish(false, ConnectFailureText(Attempt.Server, error));
    }
}

}  // namespace

ToolCore::ToolCore(DbConnection& Connection)
    : Connection_(Connection)
    , Session_(std::make_unique<DbSession>(Connection))
{
    Session_->SetAttemptUntaken([this] { return Attempt_ != nullptr; });
}

ToolCore::~ToolCore()
{
    if (Attempt_)
        Attempt_->Supersede();
    Session_.reset();
}

const ToolSettings& CoreSettings(const ToolCore& Core)
{
    return Core.Settings();
}

QString ToolCore::GetProgramVersion(const QString& FileName)
{
    try {
        return GetFileApprVersion(FileName);
    } catch (const std::exception&) {
        return {};
    }
}

QString ToolCore::ProgramCaption()
{
    QString version = GetProgramVersion(platform::Current().ExecutablePath());
    // On Windows the version resource gives it; elsewhere the program file has none to read.
    if (version.isEmpty())
        version = QStringLiteral(KESTRUM_BUILD_VERSION);
    return QStringLiteral("Настройка базы данных. Версия: ") + version;
}

void ToolCore::StartFormCreate(const QString& AppDir)
{
    AppDir_ = AppDir;
    const TIniFile ini(AppDir + QStringLiteral("settings.ini"));
    // Before any attempt: the Windows authentication below may start the first one.
    const int loginTimeout = ini.ReadInteger(Db, QStringLiteral("login_timeout"), DefaultLoginTimeout);
    Connection_.SetLoginTimeout(loginTimeout >= 1 && loginTimeout <= MaxLoginTimeout ? loginTimeout
                                                                                     : DefaultLoginTimeout);
    Panel_.Server = ini.ReadString(Db, QStringLiteral("server"), QStringLiteral(".\\sqlexpress"));
    Panel_.UserName = ini.ReadString(Db, QStringLiteral("user_name"), QStringLiteral("sa"));
    Panel_.Password = ini.ReadString(Db, QStringLiteral("password"), QString());
    SetAuthorization(ini.ReadBool(Db, QStringLiteral("is_authorization"), false));
    Settings_.Fields.DBFileName = ExpandPathMacros(ini.ReadString(Other, QStringLiteral("db_file_name"), QString()));
    Settings_.Fields.RestoreDBName = ini.ReadString(Other, QStringLiteral("restore_db_name"), QString());

    const QString regKey = ini.ReadString(Other, QStringLiteral("install_dir_from_reg_key"), QString());
    Settings_._InstallDir = regKey.isEmpty() ? QString() : GetRegistryValue(regKey);
    if (Settings_._InstallDir.isEmpty())
        Settings_._InstallDir = ExpandPathMacros(ini.ReadString(Other, QStringLiteral("install_dir"), QString()));
    if (!Settings_._InstallDir.isEmpty())
        Settings_._InstallDir = IncludeTrailingPathDelimiter(Settings_._InstallDir);

    Settings_._MaxSizeAddDB = ini.ReadInt64(Other, QStringLiteral("max_size_file_add_db"), DefaultMaxSizeAddDB);
    Settings_._DBNameFileAdd = ini.ReadString(Other, QStringLiteral("db_name_file_add"), QString());
    Settings_.ExportCodePage = ini.ReadString(Other, QStringLiteral("export_code_page"), QString());
    Settings_.VerifyBackup = ini.ReadBool(QStringLiteral("backup"), QStringLiteral("verify"), false);

    LoadUDLFile(InstallPath(ini.ReadString(Db, QStringLiteral("file_udl"), QString()), Settings_._InstallDir));

    if (Settings_._CurrentDBName.isEmpty())
        Settings_._CurrentDBName = QStringLiteral("tamsel_ts");
    // A restore name of the settings wins over the product database's name.
    if (Settings_.Fields.RestoreDBName.isEmpty())
        Settings_.Fields.RestoreDBName = Settings_._CurrentDBName;
    Settings_.Fields.RestoreToDirectory = Settings_._InstallDir + QStringLiteral("Data");

    Settings_._ApprNamePathName = InstallPath(ini.ReadString(Other, QStringLiteral("appr_name_path_name"), QString()), Settings_._InstallDir);

    Connection_.SetCommandTimeout(ToolCommandTimeout);
    StartConnect();
}

void ToolCore::FinishFormCreate()
{
    LoadDBList(AppDir_ + QStringLiteral("dbs.xml"));
}

void ToolCore::FormCreate(const QString& AppDir, const std::function<void()>& Waiting)
{
    StartFormCreate(AppDir);
    ConnectToServer(Waiting);
    FinishFormCreate();
}

QString ToolCore::PanelConnectString(bool Authorization) const
{
    return PanelConnectionString(Panel_.Server, Panel_.UserName, Panel_.Password, Authorization);
}

void ToolCore::StartConnect()
{
    Connect(false);
}

void ToolCore::Connect(bool Here)
{
    if (ConnectDeferred_)
        return;
    const QString connectString = PanelConnectString(Panel_.IsAuthorization);
    const QString provider = Connection_.Provider();
    if (Attempt_ && Attempt_->ConnectString == connectString && Attempt_->Provider == provider)
        return;
    // While a job runs the connection is the session's: the state the last attempt left counts.
    const bool free = Here || (!Session_->Busy() && !Session_->AttemptPending());
    if (!Attempt_ && State_ == ConnectionState::Connected && connectString == _ConnectString && provider == ConnectProvider_
        && (!free || Connection_.Connected()))
        return;
    if (Attempt_)
        Attempt_->Supersede();
    auto attempt = std::make_shared<AttemptState>();
    attempt->ConnectString = connectString;
    attempt->Provider = provider;
    attempt->Server = Panel_.Server;
    Attempt_ = attempt;
    State_ = ConnectionState::Connecting;
    Failure_ = {};
    std::unique_ptr<DbOpening> prepared;
    if (free) {
        // Nothing else uses the connection now: taking the settings costs no wait for the network,
        // and a connection that opens at once is open when this returns.
        try {
            Connection_.Close();
            Connection_.SetDefaultDatabase(QStringLiteral("master"));
            Connection_.SetConnectionString(connectString);
            prepared = Connection_.PrepareOpen();
        } catch (const std::exception& error) {
            Attempt_.reset();
            Fail(attempt->Server, error);
            return;
        }
        if (!prepared->Waits()) {
            Connection_.FinishOpen(std::move(prepared));
            Attempt_.reset();
            _ConnectString = connectString;
            ConnectProvider_ = provider;
            State_ = ConnectionState::Connected;
            return;
        }
    }
    // The session's cancel (closing the window, its end, the cancel of the job that runs it) lets
    // the attempt go too.
    DbSession& session = *Session_;
    if (Here) {
        session.SetCanceller([attempt] { attempt->Supersede(); });
        // The job that runs it may have been cancelled before the canceller was set.
        if (session.CancelRequested())
            attempt->Supersede();
        RunAttempt(*attempt, session, Connection_, std::move(prepared));
        session.SetCanceller(nullptr);
        return;
    }
    auto opening = std::make_shared<std::unique_ptr<DbOpening>>(std::move(prepared));
    session.PostAttempt([attempt, opening, &session, &connection = Connection_] {
        session.SetCanceller([attempt] { attempt->Supersede(); });
        RunAttempt(*attempt, session, connection, std::move(*opening));
    });
}

bool ToolCore::ConnectPending()
{
    if (!Attempt_)
        return false;
    if (!Attempt_->IsFinished())
        return true;
    FinishAttempt();
    return false;
}

void ToolCore::FinishAttempt()
{
    const std::shared_ptr<AttemptState> attempt = std::move(Attempt_);
    if (!attempt->Succeeded) {
        State_ = ConnectionState::Failed;
        Failure_ = {attempt->Server, attempt->Failure};
        return;
    }
    if (attempt->Opened) {
        try {
            Connection_.FinishOpen(std::move(attempt->Opened));
        } catch (const std::exception& error) {
            Fail(attempt->Server, error);
            return;
        }
    }
    _ConnectString = attempt->ConnectString;
    ConnectProvider_ = attempt->Provider;
    State_ = ConnectionState::Connected;
}

bool ToolCore::ConnectToServer(const std::function<void()>& Waiting)
{
    ConnectDeferred_ = false;
    Connect(Session_->OnSessionThread());
    while (ConnectPending()) {
        if (Waiting)
            Waiting();
        std::unique_lock<std::mutex> lock(Attempt_->Lock);
        Attempt_->Ended.wait_for(lock, std::chrono::milliseconds(10), [this] { return Attempt_->Finished; });
    }
    return State_ == ConnectionState::Connected && Connection_.Connected();
}

void ToolCore::AbandonConnect()
{
    if (!Attempt_)
        return;
    Attempt_->Supersede();
    // Let go before its end: no reason is known.
    Failure_ = {Attempt_->Server, {}};
    Attempt_.reset();
    State_ = ConnectionState::Failed;
}

void ToolCore::Fail(const QString& Server, const std::exception& Error)
{
    State_ = ConnectionState::Failed;
    Failure_ = {Server, ConnectFailureText(Server, Error)};
}

void ToolCore::SetAuthorization(bool On)
{
    if (Panel_.IsAuthorization == On)
        return;
    Panel_.IsAuthorization = On;
    StartConnect();
}

void ToolCore::SetPanelText(const QString& Server, const QString& UserName, const QString& Password)
{
    Panel_.Server = Server;
    Panel_.UserName = UserName;
    Panel_.Password = Password;
}

void ToolCore::ApplyConnectionString(const QString& ConnectionString)
{
    const DataLink link = ParseDataLink(ConnectionString);
    if (!link.HasServerAndUser())
        return;
    Panel_.Server = link.DataSource;
    Panel_.UserName = link.User;
    Panel_.Password = link.Password;
    SetAuthorization(link.IntegratedSecurity);
    // Takes effect at the next connection attempt (ConnectToServer reconnects for a new provider).
    Connection_.SetProvider(link.Provider);
    Settings_._CurrentDBName = link.Catalog;
}

void ToolCore::LoadUDLFile(const QString& FileName)
{
    const QString connectionString = ReadDataLinkFile(ExpandPathMacros(FileName));
    if (!connectionString.isEmpty())
        ApplyConnectionString(connectionString);
}

void ToolCore::LoadDBList(const QString& FileName)
{
    tool::LoadDBList(FileName, Settings_._ListDBPath);
}

QString WithConnectFailure(const ToolCore& Core, const QString& Message)
{
    if (Core.State() != ConnectionState::Failed || Core.Failure().Reason.isEmpty())
        return Message;
    return Message + QStringLiteral("\r\n") + Core.Failure().Reason;
}

}  // namespace kestrum::tool
