#include "tool/core/ToolCore.h"

#include "tool/core/AttachOperations.h"
#include "tool/core/BuildVersion.h"
#include "tool/core/DataLink.h"
#include "tool/core/IniFile.h"
#include "utils/MyUtils.h"
#include "utils/platform/Platform.h"

#include <chrono>
#include <thread>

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

ToolCore::ToolCore(DbConnection& Connection)
    : Connection_(Connection)
{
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
    Fields.DBFileName = ExpandPathMacros(ini.ReadString(Other, QStringLiteral("db_file_name"), QString()));
    Fields.RestoreDBName = ini.ReadString(Other, QStringLiteral("restore_db_name"), QString());

    const QString regKey = ini.ReadString(Other, QStringLiteral("install_dir_from_reg_key"), QString());
    _InstallDir = regKey.isEmpty() ? QString() : GetRegistryValue(regKey);
    if (_InstallDir.isEmpty())
        _InstallDir = ExpandPathMacros(ini.ReadString(Other, QStringLiteral("install_dir"), QString()));
    if (!_InstallDir.isEmpty())
        _InstallDir = IncludeTrailingPathDelimiter(_InstallDir);

    _MaxSizeAddDB = ini.ReadInt64(Other, QStringLiteral("max_size_file_add_db"), DefaultMaxSizeAddDB);
    _DBNameFileAdd = ini.ReadString(Other, QStringLiteral("db_name_file_add"), QString());
    ExportCodePage_ = ini.ReadString(Other, QStringLiteral("export_code_page"), QString());
    VerifyBackup_ = ini.ReadBool(QStringLiteral("backup"), QStringLiteral("verify"), false);

    LoadUDLFile(InstallPath(ini.ReadString(Db, QStringLiteral("file_udl"), QString()), _InstallDir));

    if (_CurrentDBName.isEmpty())
        _CurrentDBName = QStringLiteral("tamsel_ts");
    // A restore name of the settings wins over the product database's name.
    if (Fields.RestoreDBName.isEmpty())
        Fields.RestoreDBName = _CurrentDBName;
    Fields.RestoreToDirectory = _InstallDir + QStringLiteral("Data");

    _ApprNamePathName = InstallPath(ini.ReadString(Other, QStringLiteral("appr_name_path_name"), QString()), _InstallDir);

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
    if (ConnectDeferred_)
        return;
    const QString connectString = PanelConnectString(Panel_.IsAuthorization);
    const QString provider = Connection_.Provider();
    if (Attempt_ && Attempt_->ConnectString() == connectString && Attempt_->Provider() == provider)
        return;
    if (!Attempt_ && Connection_.Connected() && connectString == _ConnectString && provider == ConnectProvider_)
        return;
    Attempt_.reset();
    try {
        Connection_.Close();
        Connection_.SetDefaultDatabase(QStringLiteral("master"));
        Connection_.SetConnectionString(connectString);
        std::unique_ptr<DbOpening> opening = Connection_.PrepareOpen();
        if (opening->Waits()) {
            Attempt_ = std::make_unique<ConnectionAttempt>(std::move(opening), connectString, provider);
            State_ = ConnectionState::Connecting;
            return;
        }
        Connection_.FinishOpen(std::move(opening));
        _ConnectString = connectString;
        ConnectProvider_ = provider;
        State_ = ConnectionState::Connected;
    } catch (const std::exception&) {
        State_ = ConnectionState::Failed;
    }
}

bool ToolCore::ConnectPending()
{
    if (!Attempt_)
        return false;
    if (!Attempt_->Finished())
        return true;
    FinishAttempt();
    return false;
}

void ToolCore::FinishAttempt()
{
    const std::unique_ptr<ConnectionAttempt> attempt = std::move(Attempt_);
    try {
        Connection_.FinishOpen(attempt->Take());
        _ConnectString = attempt->ConnectString();
        ConnectProvider_ = attempt->Provider();
        State_ = ConnectionState::Connected;
    } catch (const std::exception&) {
        State_ = ConnectionState::Failed;
    }
}

bool ToolCore::ConnectToServer(const std::function<void()>& Waiting)
{
    ConnectDeferred_ = false;
    StartConnect();
    while (ConnectPending()) {
        if (Waiting)
            Waiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return State_ == ConnectionState::Connected && Connection_.Connected();
}

void ToolCore::AbandonConnect()
{
    if (!Attempt_)
        return;
    Attempt_.reset();
    State_ = ConnectionState::Failed;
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
    _CurrentDBName = link.Catalog;
}

void ToolCore::LoadUDLFile(const QString& FileName)
{
    const QString connectionString = ReadDataLinkFile(ExpandPathMacros(FileName));
    if (!connectionString.isEmpty())
        ApplyConnectionString(connectionString);
}

void ToolCore::LoadDBList(const QString& FileName)
{
    tool::LoadDBList(FileName, _ListDBPath);
}

}  // namespace kestrum::tool
