#pragma once

// Quorvel's parsers against any input: each function raises fuzzcheck::PropertyFailure when a
// property does not hold (a crash or a sanitizer report is a failure too).

#include <string_view>

namespace quorvel::fuzz {

// The summary's pruned tree and the full libxml2 tree of the same bytes: the same outcome, and for a
// document both accept the same answers along every path the summary reads and the same summary.
void CheckSummary(std::string_view input);

// A server's or proxy's reply as the transport reads it: status and body as an independent reading
// finds them (strtol's number after the first blank, the body after the first empty line).
void CheckHttpReply(std::string_view input);

// Base64 of any bytes is OpenSSL's, and OpenSSL decodes it back to the same bytes.
void CheckBase64(std::string_view input);

// The settings file read from any bytes: the settings or the one conversion error, nothing else; and
// StrToInt reads back every 32-bit number written in decimal, "$" hex and "0x" hex.
void CheckSettings(std::string_view input);

// A server's response read by the walks of the four operations: any bytes are read without harm, and
// since the walks go by local name, the same document with every element given a namespace prefix
// gives the same answers.
void CheckServerResponse(std::string_view input);

// The file of journal rows kept aside (ReadKeptRows) on any bytes, as they came and behind a right header: the
// rows or a reason, and rows read are written back the same; rows of any texts, numbers and times made from the
// input are written (KeptRowsBytes) and read back exactly.
void CheckKeptRows(std::string_view input);

}  // namespace quorvel::fuzz
