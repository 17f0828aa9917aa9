#pragma once

// Kestrum's state and start-up without windows: the settings, the connection panel's values, the
// connection and its state, the known databases. The main window mirrors this state; the unattended
// command line runs on it alone.

#include "DbConnection.h"
#include "KnownDatabases.h"

#include <QString>

#include <functional>
#include <memory>

namespace kestrum::tool {

// The connection panel: server, login, password and Windows authentication.
struct ConnectionPanel {
    QString Server = QStringLiteral(".\\sqlexpress");
    QString UserName = QStringLiteral("sa");
    QString Password;
    bool IsAuthorization = false;
};

enum class ConnectionState { NotTried, Connected, Failed };

// The values the start-up puts into the fields of the tabs.
struct StartFields {
    QString DBFileName;          // attach tab: data file
    QString RestoreDBName;       // restore tab: name to restore under
    QString RestoreToDirectory;  // restore tab: target folder
};

class ToolCore {
public:
    explicit ToolCore(DbConnection& Connection);

    DbConnection& Connection() { return _Connection; }

    // Reads settings.ini in AppDir (a folder ending with a delimiter), the data-link file and
    // AppDir's dbs.xml and makes the first connection attempt. An error stops the sequence there and
    // propagates; what was read so far stays.
    void FormCreate(const QString& AppDir);

    // Opens the connection with the panel's string, unless it is open with this string and provider.
    // False when no connection is open afterwards; never raises.
    bool ConnectToServer();
    ConnectionState State() const { return _State; }

    // Windows authentication switched on or off (by the user or a setting): when its state changes,
    // a connection attempt follows.
    void SetAuthorization(bool On);
    // The server, user or password as typed; no connection attempt.
    void SetPanelText(const QString& Server, const QString& UserName, const QString& Password);
    const ConnectionPanel& Panel() const { return _Panel; }

    void ApplyConnectionString(const QString& ConnectionString);
    void LoadUDLFile(const QString& FileName);
    void LoadDBList(const QString& FileName);

    // The caption: "Настройка базы данных. Версия: " and the program file's version.
    static QString ProgramCaption();
    // The "FileVersion" of a program file; empty when it has none or it cannot be read.
    static QString GetProgramVersion(const QString& FileName);

    QString _ConnectString;
    QString _InstallDir;
    QString _CurrentDBName;
    QString _ApprNamePathName;
    qint64 _MaxSizeAddDB = DefaultMaxSizeAddDB;
    QString _DBNameFileAdd;
    KnownDatabases _ListDBPath;
    // Makes a new closed connection of the kind of Connection(); a backup or restore opens one with
    // the same settings to watch its own progress. None: the progress only runs.
    std::function<std::unique_ptr<DbConnection>()> NewConnection;
    StartFields Fields;
    // The code page of the SQL console's export file; empty for the system's ANSI code page.
    QString _ExportCodePage;

    static constexpr qint64 DefaultMaxSizeAddDB = 10485760;

private:
    DbConnection& _Connection;
    ConnectionPanel _Panel;
    ConnectionState _State = ConnectionState::NotTried;
    // The provider the open connection was opened with.
    QString _ConnectProvider;
};

}  // namespace kestrum::tool
