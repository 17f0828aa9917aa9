#pragma once

namespace quorvel {

// Makes libxml2 ready for every encoding the customs documents and the server's answers are written in.
// Linux's libxml2 reads windows-1251 through iconv; the Windows build has no iconv, so there a decoder of
// windows-1251 is registered. Every parse calls this first; only the first call does any work.
void PrepareXmlEncodings();

}  // namespace quorvel
