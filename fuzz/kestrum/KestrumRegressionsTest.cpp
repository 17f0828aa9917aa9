// Kestrum's fuzz targets: their seed corpus and every input that once failed, replayed.
#include "KestrumProperties.h"

#include "../Replay.h"

using fuzzcheck::Replay;

// Among the connection strings: a provider value with an unclosed quote, which once took the rest of
// the string, password included, into the error text.
TEST(KestrumFuzzRegressions, ConnectionString) { Replay("connection_string", kestrum::fuzz::CheckConnectionString); }
TEST(KestrumFuzzRegressions, RegFile) { Replay("regfile", kestrum::fuzz::CheckRegFile); }
TEST(KestrumFuzzRegressions, PathMacros) { Replay("path_macros", kestrum::fuzz::CheckPathMacros); }
TEST(KestrumFuzzRegressions, Md5) { Replay("md5", kestrum::fuzz::CheckMd5); }
TEST(KestrumFuzzRegressions, IniFile) { Replay("ini_file", kestrum::fuzz::CheckIniFile); }
TEST(KestrumFuzzRegressions, DataLink) { Replay("data_link", kestrum::fuzz::CheckDataLink); }
TEST(KestrumFuzzRegressions, KnownDatabases) { Replay("known_databases", kestrum::fuzz::CheckKnownDatabases); }
TEST(KestrumFuzzRegressions, BrowserReply) { Replay("browser_reply", kestrum::fuzz::CheckBrowserReply); }
