#include "sqlserver/odbc/OdbcLogin.h"

#include "sqlserver/db/OdbcConnectionString.h"

#include <algorithm>

namespace kestrum::odbc {

Login::Login(QString ConnectionString, int TimeoutSeconds, QString Catalog)
    : ConnectionString_(std::move(ConnectionString))
    , TimeoutSeconds_(TimeoutSeconds)
    , Catalog_(std::move(Catalog))
{
}

void Login::Run()
{
    const InfoSink sink = [this](const QString& Message) { Messages_ << MaskOdbcPassword(Message, ConnectionString_); };

    EnvHandle env(SQL_NULL_HANDLE);
    Check(SQLSetEnvAttr(env.Get(), SQL_ATTR_ODBC_VERSION, IntegerAttr(SQL_OV_ODBC3), 0), SQL_HANDLE_ENV, env.Get(),
          QStringLiteral("SQLSetEnvAttr"));
    DbcHandle dbc(env.Get());
    SQLSetConnectAttrW(dbc.Get(), SQL_ATTR_LOGIN_TIMEOUT,
                       IntegerAttr(static_cast<SQLULEN>(std::max(TimeoutSeconds_, 0))), 0);

    const SQLRETURN rc = SQLDriverConnectW(dbc.Get(), nullptr, WideArg(ConnectionString_), SQL_NTS, nullptr, 0,
                                           nullptr, SQL_DRIVER_NOPROMPT);
    if (!Succeeded(rc))
        ThrowError(SQL_HANDLE_DBC, dbc.Get(), QStringLiteral("Не удалось подключиться к серверу баз данных."), sink,
                   ConnectionString_);
    if (rc == SQL_SUCCESS_WITH_INFO)
        PassInfo(SQL_HANDLE_DBC, dbc.Get(), sink);
    dbc.SetConnected();
    if (!Catalog_.isEmpty())
        Check(SQLSetConnectAttrW(dbc.Get(), SQL_ATTR_CURRENT_CATALOG, WideArg(Catalog_), SQL_NTS), SQL_HANDLE_DBC,
              dbc.Get(), QStringLiteral("SQL_ATTR_CURRENT_CATALOG"), sink);
    Env_ = std::move(env);
    Dbc_ = std::move(dbc);
}

}  // namespace kestrum::odbc
