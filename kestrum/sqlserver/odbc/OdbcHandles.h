/*
 * Handle covers environments, statements and the raw connection handle; DbcHandle wraps the last
 * and adds the connected flag. Ownership can be moved but not copied, so a handle is freed once.
 * No owner knows its parent, so whoever holds several must let statements go before their
 * connection, and the connection before its environment.
 */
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
    Handle(Handle&& Other) noexcept
        : Handle_(std::exchange(Other.Handle_, nullptr))
    {
    }
    Handle& operator=(Handle&& Other) noexcept
    {
        if (this != &Other) {
            // The handle held so far is freed before the new one is taken; the test above keeps a
            // self-move from freeing the handle it should keep.
            Reset();
            Handle_ = std::exchange(Other.Handle_, nullptr);
        }
        return *this;
    }

    SQLHANDLE Get() const noexcept { return Handle_; }
    explicit operator bool() const noexcept { return Handle_ != SQL_NULL_HANDLE; }

    void Reset() noexcept
    {
        // The member is cleared as the handle is passed on to be freed, so a second Reset does
        // nothing.
        if (Handle_ != SQL_NULL_HANDLE)
            SQLFreeHandle(HandleType, std::exchange(Handle_, nullptr));
    }

private:
    SQLHANDLE Handle_ = SQL_NULL_HANDLE;
};

template <SQLSMALLINT HandleType>
Handle<HandleType>::Handle(SQLHANDLE Parent)
{
    // A failed allocation leaves its records on the parent, not on the handle that was never made.
    // An environment has a null parent, so its failure always shows the fallback text.
    constexpr SQLSMALLINT parentType = HandleType == SQL_HANDLE_STMT ? SQL_HANDLE_DBC : SQL_HANDLE_ENV;
    if (!Succeeded(SQLAllocHandle(HandleType, Parent, &Handle_))) {
        Handle_ = SQL_NULL_HANDLE;
        ThrowError(parentType, Parent, QStringLiteral("Не удалось выделить дескриптор ODBC."));
    }
}

using EnvHandle = Handle<SQL_HANDLE_ENV>;
using StmtHandle = Handle<SQL_HANDLE_STMT>;

// A connection handle that remembers whether it is connected and disconnects before it is freed.
class DbcHandle {
public:
    DbcHandle() = default;
    explicit DbcHandle(SQLHANDLE Env)
        : Handle_(Env)
    {
    }
    // The body runs before Handle_ is destroyed, which gives the needed order: ODBC refuses to
    // free a handle that is still connected.
    ~DbcHandle() { Disconnect(); }

    DbcHandle(DbcHandle&& Other) noexcept
        : Handle_(std::move(Other.Handle_))
        , Connected_(std::exchange(Other.Connected_, false))
    {
    }
    DbcHandle& operator=(DbcHandle&& Other) noexcept
    {
        if (this != &Other) {
            // Must precede the move below, which frees the old handle.
            Disconnect();
            Handle_ = std::move(Other.Handle_);
            Connected_ = std::exchange(Other.Connected_, false);
        }
        return *this;
    }

    SQLHDBC Get() const noexcept { return Handle_.Get(); }
    bool Connected() const noexcept { return Connected_; }
    // To be called once the connect call has succeeded; without it Disconnect does nothing.
    void SetConnected() noexcept { Connected_ = true; }
    void Disconnect() noexcept
    {
        // Clears the flag first, so repeated calls disconnect once. The handle itself stays
        // allocated.
        if (std::exchange(Connected_, false))
            SQLDisconnect(Handle_.Get());
    }

private:
    Handle<SQL_HANDLE_DBC> Handle_;
    bool Connected_ = false;
};

}  // namespace kestrum::odbc
