#pragma once

// The tool's settings speak OLE DB connection strings; the connection speaks ODBC. The translation
// between the two lives here and nowhere else.

#include <QString>

namespace kestrum {

// The parts of an OLE DB connection string that the tool uses; other keys are ignored.
struct OleDbSettings {
    QString Provider;
    QString DataSource;
    QString UserId;
    QString Password;
    QString InitialCatalog;
    bool IntegratedSecurity = false;
    // A quoted value whose closing quote never came (it took in the rest of the string).
    bool Unclosed = false;
};

// Pairs "key=value" separated by ";"; keys trimmed and compared without case; a value may stand
// between double or single quotes (the quote doubled inside), otherwise it is trimmed; a later
// pair overrides an earlier one. "Integrated Security" is on for SSPI, true or yes.
//
// This differs on purpose from the tool's ParseDataLink (tool/core/DataLink.h), which fills the
// connection panel from the settings and keeps values exactly as written there. This reader turns the
// string the connection is given (the panel's, built with QuoteOleDbValue) into ODBC, so it reads the
// string as an OLE DB provider does: quotes are taken off, so a value may hold ";" without adding keys
// of its own, an open quote is reported in Unclosed rather than guessed at, and any of the provider's
// spellings of integrated security counts.
OleDbSettings ParseOleDbConnectionString(const QString& Text);

// A value for an OLE DB string: as it is when it is safe, otherwise between double quotes with
// every double quote doubled.
QString QuoteOleDbValue(const QString& Value);

// A value for an ODBC string: between braces with every closing brace doubled.
QString QuoteOdbcValue(const QString& Value);

// SQLOLEDB, SQLOLEDB.1, SQLNCLI*, MSOLEDBSQL* (without regard to case).
bool IsSqlServerProvider(const QString& Provider);

// ".\sqlexpress" -> "localhost\sqlexpress": the host "." or "(local)" before "\" or "," becomes
// localhost, for drivers that do not know the local shortcut.
QString MapLocalHost(const QString& DataSource);

// The ODBC connection string for an OLE DB one. DefaultProvider applies when the string names
// none; every SQL Server provider maps to the ODBC driver DriverName. Raises DatabaseError for any
// other provider. The error text never holds the password.
QString OdbcConnectionStringFromOleDb(const QString& OleDb, const QString& DefaultProvider,
                                      const QString& DriverName, bool DriverKnowsLocalDot);

// The value of PWD (or Password) in an ODBC connection string ({…} values read with "}}" undoubled).
QString OdbcConnectionStringPassword(const QString& ConnectionString);

// The value of SERVER in an ODBC connection string, read the same way; empty when it has none.
QString OdbcConnectionStringServer(const QString& ConnectionString);
// The ODBC connection string with every SERVER pair's value replaced by Server (quoted); the rest
// stays as it stands.
QString WithOdbcServer(const QString& ConnectionString, const QString& Server);

// Text with every "PWD=value" piece of ConnectionString, as it stands there, replaced by "PWD=***":
// a message that echoes the connection string (or its password pair) keeps it out. The password's
// text found elsewhere in the message is left alone: that would garble the message and tell it.
QString MaskOdbcPassword(const QString& Text, const QString& ConnectionString);

}  // namespace kestrum
