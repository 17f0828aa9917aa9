#pragma once

// Owners of the ODBC handles: each frees its handle when it goes, and a connection handle is
// disconnected first.

#include "sqlserver/odbc/OdbcDiagnostics.h"

#include <utility>

namespace kestrum::odbc {

template <SQLSMALLINT HandleType>
class Handle {
public:
    Handle() = default;
    // Allocates a handle under Parent (SQL_NULL_HANDLE for an environment); raises on failure.
    explicit Handle(SQLHANDLE Parent);
    ~Handle() { Reset(); }

    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& Other) noexcept : _Handle(std::exchange(Other._Handle, nullptr)) {}
    Handle& operator=(Handle&& Other) noexcept
    {
        if (this != &Other) {
            Reset();
            _Handle = std::exchange(Other._Handle, nullptr);
        }
        return *this;
    }

    SQLHANDLE Get() const noexcept { return _Handle; }
    explicit operator bool() const noexcept { return _Handle != SQL_NULL_HANDLE; }

    void Reset() noexcept
    {
        if (_Handle != SQL_NULL_HANDLE)
            SQLFreeHandle(HandleType, std::exchange(_Handle, nullptr));
    }

private:
    SQLHANDLE _Handle = SQL_NULL_HANDLE;
};

template <SQLSMALLINT HandleType>
Handle<HandleType>::Handle(SQLHANDLE Parent)
{
    constexpr SQLSMALLINT parentType = HandleType == SQL_HANDLE_STMT ? SQL_HANDLE_DBC : SQL_HANDLE_ENV;
    if (!Succeeded(SQLAllocHandle(HandleType, Parent, &_Handle))) {
        _Handle = SQL_NULL_HANDLE;
        ThrowError(parentType, Parent, QStringLiteral("Не удалось выделить дескриптор ODBC."));
    }
}

using EnvHandle = Handle<SQL_HANDLE_ENV>;
using StmtHandle = Handle<SQL_HANDLE_STMT>;

// A connection handle that remembers whether it is connected and disconnects before it is freed.
class DbcHandle {
public:
    DbcHandle() = default;
    explicit DbcHandle(SQLHANDLE Env) : _Handle(Env) {}
    ~DbcHandle() { Disconnect(); }

    DbcHandle(DbcHandle&& Other) noexcept
        : _Handle(std::move(Other._Handle))
        , _Connected(std::exchange(Other._Connected, false))
    {
    }
    DbcHandle& operator=(DbcHandle&& Other) noexcept
    {
        if (this != &Other) {
            Disconnect();
            _Handle = std::move(Other._Handle);
            _Connected = std::exchange(Other._Connected, false);
        }
        return *this;
    }

    SQLHDBC Get() const noexcept { return _Handle.Get(); }
    bool Connected() const noexcept { return _Connected; }
    void SetConnected() noexcept { _Connected = true; }
    void Disconnect() noexcept
    {
        if (std::exchange(_Connected, false))
            SQLDisconnect(_Handle.Get());
    }

private:
    Handle<SQL_HANDLE_DBC> _Handle;
    bool _Connected = false;
};

}  // namespace kestrum::odbc
