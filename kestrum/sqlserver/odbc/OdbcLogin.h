#pragma once

// The login to the server as a piece of its own: it owns an environment and a connection handle,
// so that it can wait for the server on any thread and be handed over to the connection afterwards
// (or be dropped, disconnecting on the thread that lets it go).

#include "sqlserver/db/DbConnection.h"
#include "sqlserver/odbc/OdbcHandles.h"

#include <QStringList>

namespace kestrum::odbc {

class Login final : public DbOpening {
public:
    // ConnectionString is the ODBC string for the driver; Catalog, when not empty, becomes the
    // current database right after the login. BrowserPort, when not 0: a server named
    // "host\instance" is looked up through the SQL Server Browser on that UDP port first, and the
    // driver gets "host,port" (see AskBrowserForPort).
    Login(QString ConnectionString, int TimeoutSeconds, QString Catalog, quint16 BrowserPort = 0);

    bool Waits() const override { return true; }
    // Raises DatabaseError (with the password of the string masked) when the login fails.
    void Run(const std::stop_token& Stop) override;

    bool Opened() const { return Dbc_.Connected(); }
    // The database the login made current (empty: the login's default).
    const QString& Catalog() const { return Catalog_; }
    // The server's messages of the login (password masked), for the connection's message handler.
    const QStringList& Messages() const { return Messages_; }
    // The connection takes the handles over; the environment outlives its connection handle.
    EnvHandle TakeEnv() { return std::move(Env_); }
    DbcHandle TakeDbc() { return std::move(Dbc_); }

private:
    QString ConnectionString_;
    int TimeoutSeconds_;
    QString Catalog_;
    quint16 BrowserPort_;
    QStringList Messages_;
    EnvHandle Env_;
    DbcHandle Dbc_;  // after the environment: freed first
};

}  // namespace kestrum::odbc
