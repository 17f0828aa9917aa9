#include "sqlserver/db/ConnectionFailure.h"

#include "sqlserver/db/DatabaseError.h"

namespace kestrum {

namespace {

// A server's name past this is no name a user typed; a driver's line past this is no message.
constexpr qsizetype ServerShown = 120;
constexpr qsizetype LineShown = 1000;

QString Cut(const QString& Text, qsizetype Limit)
{
    return Text.size() > Limit ? Text.left(Limit) + QStringLiteral("…") : Text;
}

// "компьютер\ЭКЗЕМПЛЯР" without a port: the driver asks SQL Server Browser for the instance's port.
bool IsNamedInstance(const QString& Server)
{
    return Server.contains(QLatin1Char('\\')) && !Server.contains(QLatin1Char(','));
}

}  // namespace

QString ConnectFailedLine(const QString& Server)
{
    return QStringLiteral("Не удалось подключиться к серверу «") + Cut(Server.trimmed(), ServerShown) + QStringLiteral("».");
}

QString ConnectAdvice(const QString& Server, const QString& SqlState, int NativeError)
{
    // 18456 is SQL Server's refused login, whatever SQLSTATE the driver files it under.
    if (NativeError == 18456 || SqlState == QLatin1String("28000"))
        return QStringLiteral("Проверьте имя пользователя и пароль (или вход под учетной записью Windows) "
                              "и что этому входу разрешен доступ к серверу.");
    // Class 08: the link to the server failed; HYT00: no answer within the login's time-out.
    if (SqlState.startsWith(QLatin1String("08")) || SqlState == QLatin1String("HYT00")) {
        QString advice = QStringLiteral("Проверьте имя сервера (панель подключения, settings.ini или файл подключения .udl) "
                                        "и что служба SQL Server запущена и принимает подключения по сети (TCP/IP).");
        if (IsNamedInstance(Server))
            advice += QStringLiteral(" Для именованного экземпляра (компьютер\\ЭКЗЕМПЛЯР) на сервере должна работать "
                                     "служба SQL Server Browser, или укажите порт: адрес,порт.");
        return advice;
    }
    return {};
}

QStringList DistinctLines(const QString& Text)
{
    QStringList lines;
    for (const QString& piece : Text.split(QLatin1Char('\n'))) {
        const QString line = Cut(piece.trimmed(), LineShown);
        if (!line.isEmpty() && !lines.contains(line))
            lines << line;
    }
    return lines;
}

QString ConnectFailureText(const QString& Server, const std::exception& Error)
{
    // Three parts apart, so that the driver's English stands out between the two Russian ones.
    const QString first = ConnectFailedLine(Server);
    QStringList parts{first};
    QStringList driver = DistinctLines(ExceptionMessage(Error));
    driver.removeAll(first);
    // The connection layer's own heading says what the first line says, with less: kept only when
    // nothing follows it.
    if (driver.size() > 1)
        driver.removeAll(QStringLiteral("Не удалось подключиться к серверу баз данных."));
    if (!driver.isEmpty())
        parts << driver.join(QStringLiteral("\r\n"));
    if (const auto* database = dynamic_cast<const DatabaseError*>(&Error)) {
        const QString advice = ConnectAdvice(Server, database->SqlState(), database->NativeError());
        if (!advice.isEmpty())
            parts << advice;
    }
    return parts.join(QStringLiteral("\r\n\r\n"));
}

}  // namespace kestrum
