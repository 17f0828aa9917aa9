#include "DataLink.h"

#include "IniFile.h"
#include "OdbcConnectionString.h"

namespace kestrum::tool {

DataLink ParseDataLink(const QString& ConnectionString)
{
    DataLink link;
    QString rest = ConnectionString + QLatin1Char(';');
    for (qsizetype end = rest.indexOf(QLatin1Char(';')); end >= 0; end = rest.indexOf(QLatin1Char(';'))) {
        const QString pair = rest.left(end);
        rest.remove(0, end + 1);
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = pair.left(equals).trimmed().toLower();
        const QString value = pair.mid(equals + 1);
        if (key == QLatin1String("password"))
            link.Password = value;
        else if (key == QLatin1String("user id"))
            link.User = value;
        else if (key == QLatin1String("initial catalog"))
            link.Catalog = value;
        else if (key == QLatin1String("data source"))
            link.DataSource = value;
        else if (key == QLatin1String("provider"))
            link.Provider = value;
        else if (key == QLatin1String("integrated security"))
            link.IntegratedSecurity = value == QLatin1String("SSPI");
    }
    return link;
}

QString ReadDataLinkFile(const QString& FileName)
{
    const QString value = TIniFile(FileName).ReadString(QStringLiteral("oledb"), QStringLiteral("Provider"), QString()).trimmed();
    return value.isEmpty() ? QString() : QStringLiteral("Provider=") + value;
}

QString PanelConnectionString(const QString& Server, const QString& User, const QString& Password,
                              bool WindowsAuthentication)
{
    // A value holding ";", quotes or outer blanks is quoted, so that it reaches the server whole and
    // cannot add keys of its own; every other value stands as typed.
    if (WindowsAuthentication)
        return QStringLiteral("Data Source=") + QuoteOleDbValue(Server) + QStringLiteral(";Integrated Security=SSPI;");
    return QStringLiteral("Data Source=") + QuoteOleDbValue(Server) + QStringLiteral(";User ID=") + QuoteOleDbValue(User)
           + QStringLiteral(";Password=") + QuoteOleDbValue(Password);
}

}  // namespace kestrum::tool
