#include "ToolCore.h"

#include "AttachOperations.h"
#include "DataLink.h"
#include "IniFile.h"
#include "MyUtils.h"
#include "platform/Platform.h"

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
    return QStringLiteral("Настройка базы данных. Версия: ")
           + GetProgramVersion(platform::Current().ExecutablePath());
}

void ToolCore::FormCreate(const QString& AppDir)
{
    const TIniFile ini(AppDir + QStringLiteral("settings.ini"));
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

    LoadUDLFile(InstallPath(ini.ReadString(Db, QStringLiteral("file_udl"), QString()), _InstallDir));

    if (_CurrentDBName.isEmpty())
        _CurrentDBName = QStringLiteral("tamsel_ts");
    // A restore name of the settings wins over the product database's name.
    if (Fields.RestoreDBName.isEmpty())
        Fields.RestoreDBName = _CurrentDBName;
    Fields.RestoreToDirectory = _InstallDir + QStringLiteral("Data");

    _ApprNamePathName = InstallPath(ini.ReadString(Other, QStringLiteral("appr_name_path_name"), QString()), _InstallDir);

    _Connection.SetCommandTimeout(ToolCommandTimeout);
    ConnectToServer();

    LoadDBList(AppDir + QStringLiteral("dbs.xml"));
}

bool ToolCore::ConnectToServer()
{
    const QString connectString =
        PanelConnectionString(_Panel.Server, _Panel.UserName, _Panel.Password, _Panel.IsAuthorization);
    if (_Connection.Connected() && connectString == _ConnectString && _Connection.Provider() == _ConnectProvider)
        return true;
    try {
        _Connection.Close();
        _Connection.SetDefaultDatabase(QStringLiteral("master"));
        _Connection.SetConnectionString(connectString);
        _Connection.Open();
        _ConnectString = connectString;
        _ConnectProvider = _Connection.Provider();
        _State = ConnectionState::Connected;
        return true;
    } catch (const std::exception&) {
        _State = ConnectionState::Failed;
        return false;
    }
}

void ToolCore::SetAuthorization(bool On)
{
    if (_Panel.IsAuthorization == On)
        return;
    _Panel.IsAuthorization = On;
    ConnectToServer();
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
