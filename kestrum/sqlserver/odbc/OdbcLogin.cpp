#include "sqlserver/odbc/OdbcLogin.h"

#include "sqlserver/db/OdbcConnectionString.h"

#include <algorithm>

namespace kestrum::odbc {

Login::Login(QString ConnectionString, int TimeoutSeconds, QString Catalog)
    : _ConnectionString(std::move(ConnectionString))
    , _TimeoutSeconds(TimeoutSeconds)
    , _Catalog(std::move(Catalog))
{
}

void Login::Run()
{
    const InfoSink sink = [this](const QString& Message) { _Messages << MaskOdbcPassword(Message, _ConnectionString); };

    EnvHandle env(SQL_NULL_HANDLE);
    Check(SQLSetEnvAttr(env.Get(), SQL_ATTR_ODBC_VERSION, IntegerAttr(SQL_OV_ODBC3), 0), SQL_HANDLE_ENV, env.Get(),
          QStringLiteral("SQLSetEnvAttr"));
    DbcHandle dbc(env.Get());
    SQLSetConnectAttrW(dbc.Get(), SQL_ATTR_LOGIN_TIMEOUT,
                       IntegerAttr(static_cast<SQLULEN>(std::max(_TimeoutSeconds, 0))), 0);

    const SQLRETURN rc = SQLDriverConnectW(dbc.Get(), nullptr, WideArg(_ConnectionString), SQL_NTS, nullptr, 0,
                                           nullptr, SQL_DRIVER_NOPROMPT);
    if (!Succeeded(rc))
        ThrowError(SQL_HANDLE_DBC, dbc.Get(), QStringLiteral("Не удалось подключиться к серверу баз данных."), sink,
                   _ConnectionString);
    if (rc == SQL_SUCCESS_WITH_INFO)
        PassInfo(SQL_HANDLE_DBC, dbc.Get(), sink);
    dbc.SetConnected();
    if (!_Catalog.isEmpty())
        Check(SQLSetConnectAttrW(dbc.Get(), SQL_ATTR_CURRENT_CATALOG, WideArg(_Catalog), SQL_NTS), SQL_HANDLE_DBC,
              dbc.Get(), QStringLiteral("SQL_ATTR_CURRENT_CATALOG"), sink);
    _Env = std::move(env);
    _Dbc = std::move(dbc);
}

}  // namespace kestrum::odbc
