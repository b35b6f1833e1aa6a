"""The Vorelk host-exchange libraries for Python.

Submodules follow the C++ namespaces: vorelk.package (bindings and the host exchange protocol
record), vorelk.compiler (the schedule a graph carries), vorelk.exchange (instruction words, packet
headers, planning and the tile programs of transfers) and vorelk.runtime (the host layout, the
program of one transfer in one role and its verifier). Failures raise vorelk.ExchangeError or
vorelk.RuntimeError, both vorelk.Error; vorelk.RuntimeError is not Python's RuntimeError, and
`from vorelk import *` leaves the built-in name alone.
"""

import sys as _sys

from vorelk._vorelk import (
    Error,
    ExchangeError,
    RuntimeError,
    U16Sequence,
    U32Sequence,
    U64Sequence,
    compiler,
    exchange,
    package,
    runtime,
)

# The submodules are made by the extension; registering them lets `import vorelk.runtime` and
# `from vorelk.runtime import build_host_layout` find them.
for _module in (package, compiler, exchange, runtime):
    _sys.modules[_module.__name__] = _module
del _module

__all__ = [
    "Error",
    "ExchangeError",
    "U16Sequence",
    "U32Sequence",
    "U64Sequence",
    "compiler",
    "exchange",
    "package",
    "runtime",
]
