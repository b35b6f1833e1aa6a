import enum
from collections.abc import Iterable
from typing import overload

from typing_extensions import Buffer

from vorelk import RuntimeError, U32Sequence, _Fields, _Integer, _Record, _Sequence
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

class HostTileAddresses(_Record):
    packet_address: int
    command_address: int
    zero_read_address: int
    def __init__(self, fields: HostTileAddresses | _Fields = ..., /, *,
                 packet_address: _Integer = ..., command_address: _Integer = ...,
                 zero_read_address: _Integer = ...) -> None: ...

class RegionSliceField(enum.IntEnum):
    None_ = 0
    Tile = 1
    TileAddress = 2
    FileOffset = 3
    Size = 4

class HostLayoutFailure(_Record):
    error: RuntimeError
    direction: HostDirection | None
    binding: int | None
    binding_name: str
    region_slice: int | None
    field: RegionSliceField
    transfer: int | None
    reason: str
    def __init__(self, fields: HostLayoutFailure | _Fields = ..., /, *,
                 error: RuntimeError | _Fields = ..., direction: HostDirection | str | None = ...,
                 binding: _Integer | None = ..., binding_name: str = ...,
                 region_slice: _Integer | None = ..., field: RegionSliceField | str = ...,
                 transfer: _Integer | None = ..., reason: str = ...) -> None: ...

class BindingFilePlace(_Record):
    file_offset: int
    size: int
    def __init__(self, fields: BindingFilePlace | _Fields = ..., /, *, file_offset: _Integer = ...,
                 size: _Integer = ...) -> None: ...

class BindingFilePlaceSequence(_Sequence[BindingFilePlace, BindingFilePlace | _Fields]): ...

class ProgramMode(_Record):
    split: bool
    coordinator_tile: int
    def __init__(self, fields: ProgramMode | _Fields = ..., /, *, split: bool = ...,
                 coordinator_tile: _Integer = ...) -> None: ...

class LayoutTransferRef(_Record):
    class Phase(enum.IntEnum):
        Input = 0
        Output = 1
    phase: LayoutTransferRef.Phase
    index: int
    def __init__(self, fields: LayoutTransferRef | _Fields = ..., /, *,
                 phase: LayoutTransferRef.Phase | str = ..., index: _Integer = ...) -> None: ...

class LayoutPlace(_Record):
    class Direction(enum.IntEnum):
        Input = 0
        Output = 1
        Command = 2
    direction: LayoutPlace.Direction
    binding: int
    region_slice: int
    def __init__(self, fields: LayoutPlace | _Fields = ..., /, *,
                 direction: LayoutPlace.Direction | str = ..., binding: _Integer = ...,
                 region_slice: _Integer = ...) -> None: ...

class HazardCause(enum.IntEnum):
    PacketWords = 0
    Data = 1
    CommandWord = 2

class LayoutHazard(_Record):
    class Memory(enum.IntEnum):
        Tile = 0
        Host = 1
    place: LayoutPlace
    memory: LayoutHazard.Memory
    tile: int
    begin: int
    end: int
    writer: LayoutTransferRef
    cause: HazardCause
    writer_place: LayoutPlace
    delivered_by: LayoutTransferRef | None
    def __init__(self, fields: LayoutHazard | _Fields = ..., /, *,
                 place: LayoutPlace | _Fields = ..., memory: LayoutHazard.Memory | str = ...,
                 tile: _Integer = ..., begin: _Integer = ..., end: _Integer = ...,
                 writer: LayoutTransferRef | _Fields = ..., cause: HazardCause | str = ...,
                 writer_place: LayoutPlace | _Fields = ...,
                 delivered_by: LayoutTransferRef | _Fields | None = ...) -> None: ...

class LayoutHazardSequence(_Sequence[LayoutHazard, LayoutHazard | _Fields]): ...

class GraphWarning(_Record):
    class Kind(enum.IntEnum):
        ShapeMismatch = 0
        UncoveredFileBytes = 1
    kind: GraphWarning.Kind
    direction: LayoutPlace.Direction
    binding: int
    begin: int
    end: int
    def __init__(self, fields: GraphWarning | _Fields = ..., /, *,
                 kind: GraphWarning.Kind | str = ..., direction: LayoutPlace.Direction | str = ...,
                 binding: _Integer = ..., begin: _Integer = ..., end: _Integer = ...) -> None: ...

class GraphWarningSequence(_Sequence[GraphWarning, GraphWarning | _Fields]): ...

class LayoutHazards(_Record):
    hazards: LayoutHazardSequence
    warnings: GraphWarningSequence
    def __init__(self, fields: LayoutHazards | _Fields = ..., /, *,
                 hazards: Iterable[LayoutHazard | _Fields] = ...,
                 warnings: Iterable[GraphWarning | _Fields] = ...) -> None: ...

class ReservedTileRange(_Record):
    class Use(enum.IntEnum):
        PacketWords = 0
        CommandWord = 1
    tile: int
    begin: int
    end: int
    use: ReservedTileRange.Use
    def __init__(self, fields: ReservedTileRange | _Fields = ..., /, *, tile: _Integer = ...,
                 begin: _Integer = ..., end: _Integer = ...,
                 use: ReservedTileRange.Use | str = ...) -> None: ...

class ReservedTileRangeSequence(_Sequence[ReservedTileRange, ReservedTileRange | _Fields]): ...

# The host pages of a layout, its bytes exposed through the buffer protocol (writable); no view
# can be had while run_host_exchange uses it, nor can the run start while one is alive
# (BufferError).
class HostMemory:
    def __init__(self) -> None: ...
    @staticmethod
    def for_layout(layout: HostLayout | _Fields) -> HostMemory: ...
    @staticmethod
    def with_pages(page_count: int) -> HostMemory: ...
    def size(self) -> int: ...
    def bytes(self) -> memoryview: ...
    def __buffer__(self, flags: int) -> memoryview: ...

def build_host_layout(graph: ExecutableGraph | _Fields) -> HostLayout: ...
def locate_host_layout_failure(graph: ExecutableGraph | _Fields) -> HostLayoutFailure | None: ...
def find_layout_hazards(graph: ExecutableGraph | _Fields, layout: HostLayout | _Fields,
                        addresses: HostTileAddresses | _Fields = ...,
                        mode: ProgramMode | _Fields = ...) -> LayoutHazards: ...
def reserved_tile_ranges(layout: HostLayout | _Fields, addresses: HostTileAddresses | _Fields = ...,
                         mode: ProgramMode | _Fields = ...) -> ReservedTileRangeSequence: ...
@overload
def assemble_host_program(transfer: HostTransfer | _Fields, role: HostProgramRole,
                          addresses: HostTileAddresses | _Fields = ...) -> TileToHostProgram: ...
@overload
def assemble_host_program(transfer: HostTransfer | _Fields, role: HostProgramRole,
                          packet_address: int = ..., command_address: int = ...,
                          zero_read_address: int = ...) -> TileToHostProgram: ...
def host_packet_size(transfer: HostTransfer | _Fields) -> int: ...
@overload
def verify_host_program(program: TileToHostProgram | _Fields, transfer: HostTransfer | _Fields,
                        role: HostProgramRole,
                        addresses: HostTileAddresses | _Fields = ...) -> None: ...
@overload
def verify_host_program(program: TileToHostProgram | _Fields, transfer: HostTransfer | _Fields,
                        role: HostProgramRole, packet_address: int = ...,
                        command_address: int = ..., zero_read_address: int = ...) -> None: ...
def binding_size(binding: Binding | _Fields) -> int: ...
def align_up(value: int, alignment: int) -> int: ...
def host_bindings_end(bindings: Iterable[Binding | _Fields], start: int) -> int: ...
def append_host_slices(slices: HostSliceSequence, host_offset: int, file_offset: int, size: int,
                       page_bytes: int) -> None: ...
def command_read_transfer(host_offset: int) -> HostTransfer: ...
def binding_file_places(bindings: Iterable[Binding | _Fields]) -> BindingFilePlaceSequence: ...
# Staging writes `memory` and collecting reads it: a call that would write host memory that another
# running call uses, or read one that another writes, raises vorelk.InUseError.
def stage_inputs(layout: HostLayout | _Fields, graph: ExecutableGraph | _Fields,
                 files: Iterable[Buffer], command: int, memory: HostMemory) -> None: ...
def collect_outputs(layout: HostLayout | _Fields, graph: ExecutableGraph | _Fields,
                    memory: HostMemory, files: Iterable[Buffer]) -> None: ...
