#pragma once

namespace kestrum::platform {

// Makes libxml2 ready for the encodings the tool's XML files may be saved in. Linux's libxml2 reads
// windows-1251 through iconv; the Windows build has none, so there the code page is registered with a
// decoder of the tool's own. Called before each parse; only the first call does any work.
void PrepareXmlEncodings();

}  // namespace kestrum::platform
