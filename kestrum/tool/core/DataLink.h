#pragma once

// The OLE DB connection strings of the settings: the parts the connection panel shows, and the
// string the panel gives.

#include <QString>

namespace kestrum::tool {

struct DataLink {
    QString Password;
    QString User;
    QString Catalog;
    QString DataSource;
    QString Provider;
    bool IntegratedSecurity = false;

    // What ApplyConnectionString needs to apply anything.
    bool HasServerAndUser() const { return !User.isEmpty() && !DataSource.isEmpty(); }
};

// Takes "key=value" pairs separated by ";": keys trimmed and compared in lower case, values as they
// stand after the first "=", the later of equal keys wins, "Integrated Security" is on only for
// "SSPI" written so. A value cannot hold ";".
DataLink ParseDataLink(const QString& ConnectionString);

// The data-link file's connection string: the line under [oledb], read as its "Provider" key and
// given back with "Provider=" before it; empty when the file, the section or the line is missing.
QString ReadDataLinkFile(const QString& FileName);

// The string the connection panel gives; it names no provider. Values that need it are quoted.
QString PanelConnectionString(const QString& Server, const QString& User, const QString& Password,
                              bool WindowsAuthentication);

}  // namespace kestrum::tool
