#pragma once

// Text of the host map picture as XML: every name and label passes through here, so that no
// byte the graph gave reaches the SVG unless it is a character XML can hold.

#include <string>
#include <string_view>

namespace hostx::host_map {

// Appends `text` as XML character data that is also safe inside a quoted attribute value:
// < > & " ' become entity references, valid UTF-8 passes byte for byte, and whatever XML 1.0
// cannot hold or a terminal would act on (invalid UTF-8, every control character: C0, DEL and
// C1, U+FFFE and U+FFFF) becomes U+FFFD.
void append_xml_text(std::string& out, std::string_view text);

}  // namespace hostx::host_map
