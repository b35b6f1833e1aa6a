import enum
from collections.abc import Iterable

from vorelk import U32Sequence, _Fields, _Integer, _Record, _Sequence
from vorelk.compiler import Schedule
from vorelk.exchange import TileToHostProgram
from vorelk.package import Binding, BindingSequence, HostExchange, HostSliceSequence

HOST_DATA_START: int
HOST_BINDING_ALIGNMENT: int
HOST_COMMAND_ADDRESS: int
HOST_PACKET_ADDRESS: int
HOST_ZERO_READ_ADDRESS: int
HOST_PACKET_ALIGNMENT: int

class InitialBuffer(_Record):
    tile: int
    address: int
    words: U32Sequence
    def __init__(self, fields: InitialBuffer | _Fields = ..., /, *, tile: _Integer = ...,
                 address: _Integer = ..., words: Iterable[_Integer] = ...) -> None: ...

class InitialBufferSequence(_Sequence[InitialBuffer, InitialBuffer | _Fields]): ...

class ExecutableGraph(_Record):
    schedule: Schedule
    initial_buffers: InitialBufferSequence
    outputs: BindingSequence
    host_inputs: BindingSequence
    host_outputs: BindingSequence
    def __init__(self, fields: ExecutableGraph | _Fields = ..., /, *,
                 schedule: Schedule | _Fields = ...,
                 initial_buffers: Iterable[InitialBuffer | _Fields] = ...,
                 outputs: Iterable[Binding | _Fields] = ...,
                 host_inputs: Iterable[Binding | _Fields] = ...,
                 host_outputs: Iterable[Binding | _Fields] = ...) -> None: ...

class HostDirection(enum.IntEnum):
    CommandRead = 0
    ToTile = 1
    ToHost = 2

class HostTransfer(_Record):
    direction: HostDirection
    physical_tile: int
    tile_address: int
    host_offset: int
    bytes: int
    def __init__(self, fields: HostTransfer | _Fields = ..., /, *,
                 direction: HostDirection | str = ..., physical_tile: _Integer = ...,
                 tile_address: _Integer = ..., host_offset: _Integer = ...,
                 bytes: _Integer = ...) -> None: ...

class HostTransferSequence(_Sequence[HostTransfer, HostTransfer | _Fields]): ...

class HostProgramRole(enum.IntEnum):
    Complete = 0
    Coordinator = 1
    Source = 2

class HostLayout(_Record):
    inputs: HostTransferSequence
    outputs: HostTransferSequence
    protocol: HostExchange
    def __init__(self, fields: HostLayout | _Fields = ..., /, *,
                 inputs: Iterable[HostTransfer | _Fields] = ...,
                 outputs: Iterable[HostTransfer | _Fields] = ...,
                 protocol: HostExchange | _Fields = ...) -> None: ...

def build_host_layout(graph: ExecutableGraph | _Fields) -> HostLayout: ...
def assemble_host_program(transfer: HostTransfer | _Fields, role: HostProgramRole,
                          packet_address: int = ..., command_address: int = ...,
                          zero_read_address: int = ...) -> TileToHostProgram: ...
def host_packet_size(transfer: HostTransfer | _Fields) -> int: ...
def verify_host_program(program: TileToHostProgram | _Fields, transfer: HostTransfer | _Fields,
                        role: HostProgramRole, packet_address: int = ...,
                        command_address: int = ..., zero_read_address: int = ...) -> None: ...
def binding_size(binding: Binding | _Fields) -> int: ...
def align_up(value: int, alignment: int) -> int: ...
def host_bindings_end(bindings: Iterable[Binding | _Fields], start: int) -> int: ...
def append_host_slices(slices: HostSliceSequence, host_offset: int, file_offset: int, size: int,
                       page_bytes: int) -> None: ...
def command_read_transfer(host_offset: int) -> HostTransfer: ...
