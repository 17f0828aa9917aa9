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

ToolCore::ToolCore(DbConnection& Connection) : _Connection(Connection) {}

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
    _AppDir = AppDir;
    const TIniFile ini(AppDir + QStringLiteral("settings.ini"));
    // Before any attempt: the Windows authentication below may start the first one.
    const int loginTimeout = ini.ReadInteger(Db, QStringLiteral("login_timeout"), DefaultLoginTimeout);
    _Connection.SetLoginTimeout(loginTimeout >= 1 && loginTimeout <= MaxLoginTimeout ? loginTimeout
                                                                                      : DefaultLoginTimeout);
    _Panel.Server = ini.ReadString(Db, QStringLiteral("server"), QStringLiteral(".\\sqlexpress"));
    _Panel.UserName = ini.ReadString(Db, QStringLiteral("user_name"), QStringLiteral("sa"));
    _Panel.Password = ini.ReadString(Db, QStringLiteral("password"), QString());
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
    _ExportCodePage = ini.ReadString(Other, QStringLiteral("export_code_page"), QString());
    _VerifyBackup = ini.ReadBool(QStringLiteral("backup"), QStringLiteral("verify"), false);

    LoadUDLFile(InstallPath(ini.ReadString(Db, QStringLiteral("file_udl"), QString()), _InstallDir));

    if (_CurrentDBName.isEmpty())
        _CurrentDBName = QStringLiteral("tamsel_ts");
    // A restore name of the settings wins over the product database's name.
    if (Fields.RestoreDBName.isEmpty())
        Fields.RestoreDBName = _CurrentDBName;
    Fields.RestoreToDirectory = _InstallDir + QStringLiteral("Data");

    _ApprNamePathName = InstallPath(ini.ReadString(Other, QStringLiteral("appr_name_path_name"), QString()), _InstallDir);

    _Connection.SetCommandTimeout(ToolCommandTimeout);
    StartConnect();
}

void ToolCore::FinishFormCreate()
{
    LoadDBList(_AppDir + QStringLiteral("dbs.xml"));
}

void ToolCore::FormCreate(const QString& AppDir, const std::function<void()>& Waiting)
{
    StartFormCreate(AppDir);
    ConnectToServer(Waiting);
    FinishFormCreate();
}

void ToolCore::StartConnect()
{
    const QString connectString =
        PanelConnectionString(_Panel.Server, _Panel.UserName, _Panel.Password, _Panel.IsAuthorization);
    const QString provider = _Connection.Provider();
    if (_Attempt && _Attempt->ConnectString() == connectString && _Attempt->Provider() == provider)
        return;
    if (!_Attempt && _Connection.Connected() && connectString == _ConnectString && provider == _ConnectProvider)
        return;
    _Attempt.reset();
    try {
        _Connection.Close();
        _Connection.SetDefaultDatabase(QStringLiteral("master"));
        _Connection.SetConnectionString(connectString);
        std::unique_ptr<DbOpening> opening = _Connection.PrepareOpen();
        if (opening->Waits()) {
            _Attempt = std::make_unique<ConnectionAttempt>(std::move(opening), connectString, provider);
            _State = ConnectionState::Connecting;
            return;
        }
        _Connection.FinishOpen(std::move(opening));
        _ConnectString = connectString;
        _ConnectProvider = provider;
        _State = ConnectionState::Connected;
    } catch (const std::exception&) {
        _State = ConnectionState::Failed;
    }
}

bool ToolCore::ConnectPending()
{
    if (!_Attempt)
        return false;
    if (!_Attempt->Finished())
        return true;
    FinishAttempt();
    return false;
}

void ToolCore::FinishAttempt()
{
    const std::unique_ptr<ConnectionAttempt> attempt = std::move(_Attempt);
    try {
        _Connection.FinishOpen(attempt->Take());
        _ConnectString = attempt->ConnectString();
        _ConnectProvider = attempt->Provider();
        _State = ConnectionState::Connected;
    } catch (const std::exception&) {
        _State = ConnectionState::Failed;
    }
}

bool ToolCore::ConnectToServer(const std::function<void()>& Waiting)
{
    StartConnect();
    while (ConnectPending()) {
        if (Waiting)
            Waiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return _State == ConnectionState::Connected && _Connection.Connected();
}

void ToolCore::AbandonConnect()
{
    if (!_Attempt)
        return;
    _Attempt.reset();
    _State = ConnectionState::Failed;
}

void ToolCore::SetAuthorization(bool On)
{
    if (_Panel.IsAuthorization == On)
        return;
    _Panel.IsAuthorization = On;
    StartConnect();
}

void ToolCore::SetPanelText(const QString& Server, const QString& UserName, const QString& Password)
{
    _Panel.Server = Server;
    _Panel.UserName = UserName;
    _Panel.Password = Password;
}

void ToolCore::ApplyConnectionString(const QString& ConnectionString)
{
    const DataLink link = ParseDataLink(ConnectionString);
    if (!link.HasServerAndUser())
        return;
    _Panel.Server = link.DataSource;
    _Panel.UserName = link.User;
    _Panel.Password = link.Password;
    SetAuthorization(link.IntegratedSecurity);
    // Takes effect at the next connection attempt (ConnectToServer reconnects for a new provider).
    _Connection.SetProvider(link.Provider);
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
