/*
 * Stores the SQLSTATE, native error number and provider flag beside the message held by the base
 * Exception.
 */
#include "sqlserver/db/DatabaseError.h"

namespace kestrum {

DatabaseError::DatabaseError(QString Message, QString SqlState, int NativeError, bool ProviderError)
    : Exception(std::move(Message))
    , SqlState_(std::move(SqlState))
    , NativeError_(NativeError)
    , ProviderError_(ProviderError)
{
}

}  // namespace kestrum
