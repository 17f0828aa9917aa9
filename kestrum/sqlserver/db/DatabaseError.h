#pragma once

#include "utils/MyException.h"

namespace kestrum {

// A failure of the database connection. Its message is the driver's text (or the connection
// layer's own); errors reported by the driver or the server are provider errors and carry the
// SQLSTATE and native error number of their first diagnostic record.
class DatabaseError : public Exception {
public:
    explicit DatabaseError(QString Message, QString SqlState = {}, int NativeError = 0, bool ProviderError = false);

    const QString& SqlState() const noexcept { return SqlState_; }
    int NativeError() const noexcept { return NativeError_; }
    bool IsProviderError() const noexcept { return ProviderError_; }

private:
    QString SqlState_;
    int NativeError_;
    bool ProviderError_;
};

}  // namespace kestrum
