#pragma once

// Kestrum's parsers against any input: each function raises fuzzcheck::PropertyFailure when a
// property does not hold (a crash or a sanitizer report is a failure too).

#include <string_view>

namespace kestrum::fuzz {

// An OLE DB connection string turned into an ODBC one: a value given as a password never shows in an
// error text, and the ODBC string carries the password the OLE DB string gave.
void CheckConnectionString(std::string_view input);

// A registry export read from a file: the same text gives the same keys and values whether the file
// is UTF-8 or UTF-16LE with a byte order mark; any bytes are read or refused without harm.
void CheckRegFile(std::string_view input);

// Path macro expansion of any text, against a registry file with a few values.
void CheckPathMacros(std::string_view input);

// TMD5 over the bytes after the first four, fed in pieces split where those four bytes say, gives
// OpenSSL's MD5, and so does MD5Bytes.
void CheckMd5(std::string_view input);

// settings.ini from any bytes: read without harm; the same text as UTF-8 and as UTF-16LE, each with
// its byte order mark, gives the same answer for every section and key the text mentions, and so
// does a file without a mark against its text read in the ANSI code page written as UTF-8.
void CheckIniFile(std::string_view input);

// A data-link file (or, when it gives none, the bytes as a connection string) taken into the
// connection panel: the panel's string gives back the server, user and password, and the password
// never shows in an error text of its translation for the driver.
void CheckDataLink(std::string_view input);

// dbs.xml from any bytes: the list or the one error "Список названий баз данных не загружен."
// (and then an empty list); every name of the list is found.
void CheckKnownDatabases(std::string_view input);

// The SQL Server Browser's answer from any bytes: a port only from a "tcp" pair of the asked
// instance's record; a well-formed answer gives its port for that instance only, and cut short gives
// nothing or that port. Any text as a data source: a named instance found can be asked for.
void CheckBrowserReply(std::string_view input);

}  // namespace kestrum::fuzz
