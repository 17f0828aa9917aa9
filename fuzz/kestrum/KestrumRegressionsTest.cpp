// Kestrum's fuzz targets: their seed corpus and every input that once failed, replayed.
#include "KestrumProperties.h"

#include "../Replay.h"

using fuzzcheck::Replay;

TEST(KestrumFuzzRegressions, ConnectionString) { Replay("connection_string", kestrum::fuzz::CheckConnectionString); }
TEST(KestrumFuzzRegressions, RegFile) { Replay("regfile", kestrum::fuzz::CheckRegFile); }
TEST(KestrumFuzzRegressions, PathMacros) { Replay("path_macros", kestrum::fuzz::CheckPathMacros); }
TEST(KestrumFuzzRegressions, Md5) { Replay("md5", kestrum::fuzz::CheckMd5); }
