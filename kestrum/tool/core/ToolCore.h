#pragma once

// Kestrum's state and start-up without windows: the settings, the connection panel's values, the
// connection and its state, the known databases. The main window mirrors this state; the unattended
// command line runs on it alone.

#include "tool/core/DbSession.h"
#include "sqlserver/db/DbConnection.h"
#include "tool/core/KnownDatabases.h"
#include "tool/core/ToolSettings.h"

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

enum class ConnectionState {
    NotTried,
    Connecting,
    Connected,
    Failed
};

// Why the last connection attempt failed.
struct ConnectFailure {
    // The server as the panel named it (from the settings, a data-link file or the user).
    QString Server;
    // For the user: what failed where, the driver's messages each once, what to do
    // (ConnectFailureText). Empty when the attempt was let go before its end.
    QString Reason;
};

// Makes a new closed connection of the kind of the core's.
using ConnectionFactory = std::function<std::unique_ptr<DbConnection>()>;

class ToolCore {
public:
    // Starts the session that owns Connection's work; it ends (and joins its thread) first when the
    // core is destroyed.
    explicit ToolCore(DbConnection& Connection);
    ~ToolCore();

    DbConnection& Connection() { return Connection_; }
    DbSession& Session() { return *Session_; }

    // Reads settings.ini in AppDir (a folder ending with a delimiter) and the data-link file and
    // starts the first connection attempt (unless deferred) without waiting for it. An error stops
    // the sequence there and propagates; what was read so far stays.
    void StartFormCreate(const QString& AppDir);
    // The rest of the start-up once the attempt has ended: AppDir's dbs.xml. Errors propagate.
    void FinishFormCreate();
    // Both, waiting for the attempt in between (Waiting is called meanwhile, about every 10 ms).
    void FormCreate(const QString& AppDir, const std::function<void()>& Waiting = {});

    // Starts a connection attempt with the panel's string on the session's thread, unless the
    // connection is open with this string and provider or an attempt with them waits already (that
    // one counts). A newer attempt supersedes an older one: the older one's result is never applied;
    // its wait is let go at once (a named instance's lookup ends, a login inside the driver goes on
    // aside until it returns, and what it opened is closed then), so the newer one never waits for
    // it. Never raises or waits. While
    // nothing else has the connection, the settings are taken here and the opened link is handed
    // over here (ConnectPending), only the wait for the server runs on the session's thread (a
    // connection that opens without waiting opens here at once); while a job has it, the whole
    // attempt runs on the session's thread after the job. Does nothing while the connection is
    // deferred (DeferConnect).
    void StartConnect();
    // True while an attempt runs. Once it has ended, its result is applied (by the first call) and
    // false is returned; the state then tells how it ended.
    bool ConnectPending();
    // StartConnect(), then waits for the attempt, calling Waiting about every 10 ms meanwhile (for a
    // caller off the window's thread). Inside a job of the session the attempt runs at once on its
    // thread. False when no connection is open afterwards; never raises.
    bool ConnectToServer(const std::function<void()>& Waiting = {});
    // Lets a waiting attempt go, as a newer attempt would; its result is never applied.
    void AbandonConnect();
    // True from an attempt's start until its result is applied: the connection is then closed and
    // about to be replaced, so nothing may use it.
    bool AttemptRunning() const { return Attempt_ != nullptr; }
    // The connection string an attempt with the panel's values would log in with, Windows
    // authentication as Authorization says.
    QString PanelConnectString(bool Authorization) const;
    // For a command-line run, before the start-up: no attempt starts (not at the start-up, not for
    // the settings' or a data-link file's authentication) until ConnectToServer, so the operation's
    // options are checked before anything reaches a server, and its attempt is the only one.
    void DeferConnect() { ConnectDeferred_ = true; }
    ConnectionState State() const { return State_; }
    // Why the last attempt failed; meaningful while State() is Failed.
    const ConnectFailure& Failure() const { return Failure_; }

    // Windows authentication switched on or off (by the user or a setting): when its state changes,
    // a connection attempt follows.
    void SetAuthorization(bool On);
    // The server, user or password as typed; no connection attempt.
    void SetPanelText(const QString& Server, const QString& UserName, const QString& Password);
    const ConnectionPanel& Panel() const { return Panel_; }

    void ApplyConnectionString(const QString& ConnectionString);
    void LoadUDLFile(const QString& FileName);
    void LoadDBList(const QString& FileName);

    // The caption: "Настройка базы данных. Версия: " and the program file's version (the version
    // the build gave the program when the file carries none).
    static QString ProgramCaption();
    // The "FileVersion" of a program file; empty when it has none or it cannot be read.
    static QString GetProgramVersion(const QString& FileName);

    const ToolSettings& Settings() const { return Settings_; }
    // Replaces the settings (a test, a caller that read them elsewhere); nothing else writes them.
    void SetSettings(ToolSettings Settings) { Settings_ = std::move(Settings); }
    // The connection string of the connection as the last applied attempt opened it.
    const QString& ConnectString() const { return _ConnectString; }
    // A backup or restore opens a connection of this kind with the same settings to watch its own
    // progress. None: the progress only runs.
    const ConnectionFactory& NewConnection() const { return NewConnection_; }
    void SetConnectionFactory(ConnectionFactory Factory) { NewConnection_ = std::move(Factory); }

    static constexpr qint64 DefaultMaxSizeAddDB = ToolSettings::DefaultMaxSizeAddDB;
    // [db] login_timeout: seconds the driver waits for the server at each attempt.
    static constexpr int DefaultLoginTimeout = 15;
    static constexpr int MaxLoginTimeout = 600;

private:
    struct AttemptState;

    // StartConnect(); Here: the attempt runs now on this thread (the session's).
    void Connect(bool Here);
    // Applies the result of the attempt that has ended.
    void FinishAttempt();
    // State Failed, for the attempt to Server, with the reason Error gives.
    void Fail(const QString& Server, const std::exception& Error);

    DbConnection& Connection_;
    ToolSettings Settings_;
    QString _ConnectString;
    ConnectionFactory NewConnection_;
    ConnectionPanel Panel_;
    ConnectionState State_ = ConnectionState::NotTried;
    ConnectFailure Failure_;
    // The provider the open connection was opened with.
    QString ConnectProvider_;
    std::shared_ptr<AttemptState> Attempt_;
    bool ConnectDeferred_ = false;
    QString AppDir_;
    // Last: it ends before anything its jobs use.
    std::unique_ptr<DbSession> Session_;
};

// Message, and on the lines under it why the core's last attempt failed (when it failed for a reason).
QString WithConnectFailure(const ToolCore& Core, const QString& Message);

}  // namespace kestrum::tool
