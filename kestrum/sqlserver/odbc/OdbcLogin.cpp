/*
 * Carries out one login from the connection string to a connected pair of handles. Run first
 * settles the server's address through WithInstancePort, then connects and selects the catalogue,
 * collecting the server's messages on the way. The handles become members only at the very end, so
 * Opened() turns true after a complete success and not before.
 */
#include "sqlserver/odbc/OdbcLogin.h"

#include "sqlserver/db/OdbcConnectionString.h"
#include "sqlserver/odbc/platform/OdbcPlatform.h"

#include <algorithm>

namespace kestrum::odbc {

namespace {

// The string the driver gets: a named instance found through the browser as "host,port", or as
// "host,port" at once when the data source gives the port after the instance.
QString WithInstancePort(const QString& ConnectionString, quint16 BrowserPort, int TimeoutSeconds, const std::stop_token& Stop)
{
    if (BrowserPort == 0)
        return ConnectionString;
    const std::optional<NamedInstance> named = ParseNamedInstance(OdbcConnectionStringServer(ConnectionString));
    if (!named)
        return ConnectionString;
    std::optional<quint16> port = named->Port;
    // Port 0 means the string named none, so the browser is asked: for "host\inst" and the answer
    // 50123 the driver gets "host,50123".
    if (*port == 0)
        port = AskBrowserForPort(*named, BrowserPort, TimeoutSeconds, Stop);
    // Without an answer the string goes on unchanged, and finding the instance is left to the
    // driver.
    if (!port)
        return ConnectionString;
    return WithOdbcServer(ConnectionString, named->Host + QLatin1Char(',') + QString::number(*port));
}

}  // namespace

Login::Login(QString ConnectionString, int TimeoutSeconds, QString Catalog, quint16 BrowserPort)
    : ConnectionString_(std::move(ConnectionString))
    , TimeoutSeconds_(TimeoutSeconds)
    , Catalog_(std::move(Catalog))
    , BrowserPort_(BrowserPort)
{
}

void Login::Run(const std::stop_token& Stop)
{
    const InfoSink sink = [this](const QString& Message) { Messages_ << MaskOdbcPassword(Message, ConnectionString_); };
    const QString connectionString = WithInstancePort(ConnectionString_, BrowserPort_, TimeoutSeconds_, Stop);

    EnvHandle env(SQL_NULL_HANDLE);
    // ODBC demands the version on the environment before a connection handle can be allocated from
    // it.
    Check(SQLSetEnvAttr(env.Get(), SQL_ATTR_ODBC_VERSION, IntegerAttr(SQL_OV_ODBC3), 0), SQL_HANDLE_ENV, env.Get(),
          QStringLiteral("SQLSetEnvAttr"));
    DbcHandle dbc(env.Get());
    // Has to be set before connecting to have an effect. A negative timeout becomes 0, which in
    // ODBC means waiting without limit.
    SQLSetConnectAttrW(dbc.Get(), SQL_ATTR_LOGIN_TIMEOUT,
                       IntegerAttr(static_cast<SQLULEN>(std::max(TimeoutSeconds_, 0))), 0);

    const SQLRETURN rc = SQLDriverConnectW(dbc.Get(), nullptr, WideArg(connectionString), SQL_NTS, nullptr, 0,
                                           nullptr, SQL_DRIVER_NOPROMPT);
    if (!Succeeded(rc))
        ThrowError(SQL_HANDLE_DBC, dbc.Get(), QStringLiteral("Не удалось подключиться к серверу баз данных."), sink,
                   connectionString);
    if (rc == SQL_SUCCESS_WITH_INFO)
        PassInfo(SQL_HANDLE_DBC, dbc.Get(), sink);
    // Set before the catalogue is chosen: if that step raises, the local handle disconnects as it
    // is destroyed.
    dbc.SetConnected();
    if (!Catalog_.isEmpty())
        Check(SQLSetConnectAttrW(dbc.Get(), SQL_ATTR_CURRENT_CATALOG, WideArg(Catalog_), SQL_NTS), SQL_HANDLE_DBC,
              dbc.Get(), QStringLiteral("SQL_ATTR_CURRENT_CATALOG"), sink);
    // Until here both handles are locals, and an exception releases them in reverse order, the
    // connection before its environment.
    Env_ = std::move(env);
    Dbc_ = std::move(dbc);
}

}  // namespace kestrum::odbc
