#include "sqlserver/db/DatabaseError.h"

namespace kestrum {

DatabaseError::DatabaseError(QString Message, QString SqlState, int NativeError, bool ProviderError)
    : Exception(std::move(Message))
    , _SqlState(std::move(SqlState))
    , _NativeError(NativeError)
    , _ProviderError(ProviderError)
{
}

}  // namespace kestrum
