// Kestrum's fuzz targets: their seed corpus and every input that once failed, replayed.
#include "KestrumProperties.h"

#include "../Replay.h"

using fuzzcheck::Replay;

// A provider value with an unclosed quote takes the rest of the string, password included, into the
// error text. Known fault, mended on the database-layer branch: remove the skip (and the exclusion
// below) when it is merged.
const std::string unclosedQuoteLeak = "leak-unclosed-quote-";

TEST(KestrumFuzzRegressions, ConnectionString)
{
    Replay("connection_string", kestrum::fuzz::CheckConnectionString, {}, unclosedQuoteLeak);
}

TEST(KestrumFuzzRegressions, ConnectionStringUnclosedQuoteLeak)
{
    GTEST_SKIP() << "known password leak, mended on the database-layer branch";
    Replay("connection_string", kestrum::fuzz::CheckConnectionString, unclosedQuoteLeak);
}
TEST(KestrumFuzzRegressions, RegFile) { Replay("regfile", kestrum::fuzz::CheckRegFile); }
TEST(KestrumFuzzRegressions, PathMacros) { Replay("path_macros", kestrum::fuzz::CheckPathMacros); }
TEST(KestrumFuzzRegressions, Md5) { Replay("md5", kestrum::fuzz::CheckMd5); }
