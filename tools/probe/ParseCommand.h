#pragma once

#include "Extraction/OTPParserProtocol.h"

#include <iosfwd>

namespace pinlet::probe {

// Reads JSON Lines {"id": ..., "text": "..."} from `in` and writes, in order, one line per input
// line to `out`: {"id": ..., "result": null}, {"id": ..., "result": {"service": text or null,
// "code": "..."}}, or {"id": ..., "error": "..."} when the line is not such an object (id null
// when it cannot be read) or the parser throws. A bad line never stops the run. Answers 0 once
// the input is exhausted.
int runParse(OTPParserProtocol& parser, std::istream& in, std::ostream& out);

} // namespace pinlet::probe
