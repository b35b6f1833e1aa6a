#pragma once

namespace vorelk_runtime {

// Hands the table of built-in checks to the check runner. Returns when every selected check
// passed; otherwise the runner ends the process with its failure status.
void main();

}  // namespace vorelk_runtime
