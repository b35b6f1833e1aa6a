"""The Vorelk host-exchange libraries for Python.

Submodules follow the C++ namespaces: vorelk.package (bindings and the host exchange protocol
record), vorelk.compiler (the schedule a graph carries), vorelk.exchange (instruction words, packet
headers, planning and the tile programs of transfers), vorelk.runtime (the host layout, the
program of one transfer in one role and its verifier, host memory and staging) and vorelk.device
(the virtual device). Failures raise vorelk.ExchangeError, vorelk.RuntimeError or
vorelk.DeviceError, all vorelk.Error; vorelk.RuntimeError is not Python's RuntimeError, and
`from vorelk import *` leaves the built-in name alone. A change to an object that a running call
uses raises vorelk.InUseError, a BufferError.
"""

import sys as _sys

from vorelk._vorelk import (
    DeviceError,
    Error,
    ExchangeError,
    InUseError,
    RuntimeError,
    U16Sequence,
    U32Sequence,
    U64Sequence,
    compiler,
    device,
    exchange,
    package,
    runtime,
)

# The submodules are made by the extension; registering them lets `import vorelk.runtime` and
# `from vorelk.runtime import build_host_layout` find them.
for _module in (package, compiler, exchange, runtime, device):
    _sys.modules[_module.__name__] = _module
del _module

__all__ = [
    "DeviceError",
    "Error",
    "ExchangeError",
    "InUseError",
    "U16Sequence",
    "U32Sequence",
    "U64Sequence",
    "compiler",
    "device",
    "exchange",
    "package",
    "runtime",
]
