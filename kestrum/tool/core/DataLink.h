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
//
// This is deliberately not ParseOleDbConnectionString (OdbcConnectionString.h), the reader of the ODBC
// translation. This one reads a string someone wrote (settings.ini, the command line, a data-link file)
// into the connection panel's fields, the way the tool always has: no quotes are taken off and no
// blanks trimmed from values (a password may begin or end with a blank; a quoted value keeps its
// quotes and is cut at its first ";"), and only "SSPI" turns Windows authentication on. The panel
// then builds its own string with PanelConnectionString, quoting what needs it, and only that string
// goes to the translation, whose reader undoes that quoting; so a value arrives at the server as the
// panel shows it.
DataLink ParseDataLink(const QString& ConnectionString);

// The data-link file's connection string: the line under [oledb], read as its "Provider" key and
// given back with "Provider=" before it; empty when the file, the section or the line is missing.
// The text is read by its byte-order mark (ReadDataLinkText).
QString ReadDataLinkFile(const QString& FileName);

// A data-link file is a few hundred bytes; anything larger is no data-link file.
inline constexpr qint64 MaxDataLinkFileSize = 64 * 1024;

// The text of a data-link file: UTF-16LE (as the data-link editor writes it), UTF-16BE or UTF-8
// after their byte-order marks, otherwise the ANSI code page. Empty when no such file exists. A
// path that is no regular file, a file that cannot be read or is larger than MaxDataLinkFileSize,
// and a text that decodes to garbage (bytes that are no text in that encoding, NUL or other control
// characters besides tab and line ends) raise MyException naming the file.
QString ReadDataLinkText(const QString& FileName);

// The string the connection panel gives; it names no provider. Values that need it are quoted.
QString PanelConnectionString(const QString& Server, const QString& User, const QString& Password,
                              bool WindowsAuthentication);

}  // namespace kestrum::tool
