#pragma once

#include "utils/MyException.h"

namespace kestrum {

// A failure of the database connection. Its message is the driver's text (or the connection
// layer's own); errors reported by the driver or the server are provider errors and carry the
// SQLSTATE and native error number of their first diagnostic record.
class DatabaseError : public Exception {
public:
    explicit DatabaseError(QString Message, QString SqlState = {}, int NativeError = 0, bool ProviderError = false);

    const QString& SqlState() const noexcept { return _SqlState; }
    int NativeError() const noexcept { return _NativeError; }
    bool IsProviderError() const noexcept { return _ProviderError; }

private:
    QString _SqlState;
    int _NativeError;
    bool _ProviderError;
};

}  // namespace kestrum
