#pragma once

#include <QString>
#include <QStringList>

#include <exception>

namespace kestrum {

// The base of every exception that carries a message text for the user.
class Exception : public std::exception {
public:
    explicit Exception(QString message);

    const QString& Message() const noexcept { return Message_; }
    const char* what() const noexcept override { return Utf8_.constData(); }

private:
    QString Message_;
    QByteArray Utf8_;
};

// The message of any caught exception: the text of an Exception, else what() read as UTF-8.
QString ExceptionMessage(const std::exception& e);

// The tool's own error: a complete Russian message, optionally naming the routine at fault and
// wrapping the message of a lower-level error, cut to a readable length.
class MyException : public Exception {
public:
    // SaveToLog has no effect: the tool writes no log.
    MyException(const QString& ClassMethod, const QString& Msg, const std::exception* MsgExcept = nullptr,
                bool SaveToLog = false);

    // Msg made from a format text: %1 to %99 take the arguments in order, in one pass, so that an
    // argument holding a percent sign is never read as part of the format.
    struct FormatTag {};
    static constexpr FormatTag Format{};
    MyException(FormatTag, const QString& ClassMethod, const QString& Pattern, const QStringList& Args,
                const std::exception* MsgExcept = nullptr);

    static QString FormatArgs(const QString& Pattern, const QStringList& Args);
    static QString BuildMessage(const QString& ClassMethod, const QString& Msg, const std::exception* MsgExcept);
};

}  // namespace kestrum
