// Quorvel's fuzz targets: their seed corpus and every input that once failed, replayed.
#include "QuorvelProperties.h"

#include "../Replay.h"

using fuzzcheck::Replay;

// Each test pairs a name with one property function, and the two must stay matched: the inputs
// Replay finds under that name are meant for that function's parser. A new property needs its own
// line here to be replayed.
TEST(QuorvelFuzzRegressions, Summary) { Replay("summary", quorvel::fuzz::CheckSummary); }
TEST(QuorvelFuzzRegressions, HttpReply) { Replay("http_reply", quorvel::fuzz::CheckHttpReply); }
TEST(QuorvelFuzzRegressions, Base64) { Replay("base64", quorvel::fuzz::CheckBase64); }
TEST(QuorvelFuzzRegressions, Settings) { Replay("settings", quorvel::fuzz::CheckSettings); }
TEST(QuorvelFuzzRegressions, ServerResponse) { Replay("server_response", quorvel::fuzz::CheckServerResponse); }
TEST(QuorvelFuzzRegressions, KeptRows) { Replay("kept_rows", quorvel::fuzz::CheckKeptRows); }
