import enum
from collections.abc import Callable, Iterable

from typing_extensions import Buffer

from vorelk import DeviceError, _Fields, _Integer, _Record, _Sequence
from vorelk.exchange import DecodedHostPacketHeader, Instruction, TileToHostProgram
from vorelk.runtime import ExecutableGraph, HostLayout, HostMemory, HostProgramRole

TILE_MEMORY_BYTES: int
TILE_PAGE_BYTES: int
DEVICE_TILE_COUNT: int

class TileFill(_Record):
    class Kind(enum.IntEnum):
        Byte = 0
        Pattern = 1
    kind: TileFill.Kind
    value: int
    def __init__(self, fields: TileFill | _Fields = ..., /, *, kind: TileFill.Kind | str = ...,
                 value: _Integer = ...) -> None: ...
    @staticmethod
    def zero() -> TileFill: ...
    @staticmethod
    def byte(value: int) -> TileFill: ...
    @staticmethod
    def pattern() -> TileFill: ...

def pattern_word(tile: int, word: int) -> int: ...
def pattern_byte(tile: int, address: int) -> int: ...

class RunOptions(_Record):
    tile_fill: TileFill
    split: bool
    coordinator_tile: int
    threads: int
    def __init__(self, fields: RunOptions | _Fields = ..., /, *,
                 tile_fill: TileFill | _Fields = ..., split: bool = ...,
                 coordinator_tile: _Integer = ..., threads: _Integer = ...) -> None: ...

class Phase(enum.IntEnum):
    Input = 0
    Output = 1

class TransferRef(_Record):
    phase: Phase
    index: int
    def __init__(self, fields: TransferRef | _Fields = ..., /, *, phase: Phase | str = ...,
                 index: _Integer = ...) -> None: ...

class WriteCause(enum.IntEnum):
    PacketWords = 0
    ReadAnswer = 1
    PacketData = 2

class Place(_Record):
    class Kind(enum.IntEnum):
        None_ = 0
        InputSlice = 1
        OutputSlice = 2
        CommandWord = 3
    kind: Place.Kind
    binding: int
    slice: int
    def __init__(self, fields: Place | _Fields = ..., /, *, kind: Place.Kind | str = ...,
                 binding: _Integer = ..., slice: _Integer = ...) -> None: ...

class Damage(_Record):
    class Kind(enum.IntEnum):
        PlaceOverwritten = 0
        TileWriteOutsidePlace = 1
        HostWriteOutsidePlace = 2
        BytesDiffer = 3
    class Memory(enum.IntEnum):
        Tile = 0
        Host = 1
    kind: Damage.Kind
    memory: Damage.Memory
    tile: int
    begin: int
    end: int
    place: Place
    transfer: TransferRef | None
    cause: WriteCause | None
    differing_bytes: int
    def __init__(self, fields: Damage | _Fields = ..., /, *, kind: Damage.Kind | str = ...,
                 memory: Damage.Memory | str = ..., tile: _Integer = ..., begin: _Integer = ...,
                 end: _Integer = ..., place: Place | _Fields = ...,
                 transfer: TransferRef | _Fields | None = ...,
                 cause: WriteCause | str | None = ..., differing_bytes: _Integer = ...) -> None: ...

class DamageSequence(_Sequence[Damage, Damage | _Fields]): ...

class BindingResult(_Record):
    name: str
    bytes: int
    intact_bytes: int
    transfers: int
    packets: int
    def __init__(self, fields: BindingResult | _Fields = ..., /, *, name: str = ...,
                 bytes: _Integer = ..., intact_bytes: _Integer = ..., transfers: _Integer = ...,
                 packets: _Integer = ...) -> None: ...
    def intact(self) -> bool: ...

class BindingResultSequence(_Sequence[BindingResult, BindingResult | _Fields]): ...

class TileRange(_Record):
    tile: int
    begin: int
    end: int
    def __init__(self, fields: TileRange | _Fields = ..., /, *, tile: _Integer = ...,
                 begin: _Integer = ..., end: _Integer = ...) -> None: ...

class TileRangeSequence(_Sequence[TileRange, TileRange | _Fields]): ...

class ProgramTrace(_Record):
    instructions: int
    sends: int
    words_sent: int
    packets_to_host: int
    bytes_to_host: int
    read_requests: int
    bytes_to_tile: int
    zero_byte_reads: int
    xreq_pairs: int
    loose_words: int
    last_loose_word: int
    sans: int
    delays: int
    fixed_words: int
    general_registers: list[int]
    mux: int
    read_words: int
    def __init__(self, fields: ProgramTrace | _Fields = ..., /, *, instructions: _Integer = ...,
                 sends: _Integer = ..., words_sent: _Integer = ...,
                 packets_to_host: _Integer = ..., bytes_to_host: _Integer = ...,
                 read_requests: _Integer = ..., bytes_to_tile: _Integer = ...,
                 zero_byte_reads: _Integer = ..., xreq_pairs: _Integer = ...,
                 loose_words: _Integer = ..., last_loose_word: _Integer = ...,
                 sans: _Integer = ..., delays: _Integer = ..., fixed_words: _Integer = ...,
                 general_registers: Iterable[_Integer] = ..., mux: _Integer = ...,
                 read_words: _Integer = ...) -> None: ...

class ProgramPlacement(_Record):
    tile: int
    packet_address: int
    def __init__(self, fields: ProgramPlacement | _Fields = ..., /, *, tile: _Integer = ...,
                 packet_address: _Integer = ...) -> None: ...

class RegisterWrite(_Record):
    class File(enum.IntEnum):
        General = 0
        Special = 1
    file: RegisterWrite.File
    number: int
    value: int
    def __init__(self, fields: RegisterWrite | _Fields = ..., /, *,
                 file: RegisterWrite.File | str = ..., number: _Integer = ...,
                 value: _Integer = ...) -> None: ...

class SentWords(_Record):
    address: int
    words: int
    def __init__(self, fields: SentWords | _Fields = ..., /, *, address: _Integer = ...,
                 words: _Integer = ...) -> None: ...

class PortEvent(_Record):
    class Kind(enum.IntEnum):
        PacketData = 0
        Header = 1
        XreqPair = 2
        LooseWord = 3
        PairStarted = 4
    kind: PortEvent.Kind
    word0: int
    word1: int
    host_begin: int
    host_end: int
    header: DecodedHostPacketHeader | None
    def __init__(self, fields: PortEvent | _Fields = ..., /, *, kind: PortEvent.Kind | str = ...,
                 word0: _Integer = ..., word1: _Integer = ..., host_begin: _Integer = ...,
                 host_end: _Integer = ...,
                 header: DecodedHostPacketHeader | _Fields | None = ...) -> None: ...

class PortEventSequence(_Sequence[PortEvent, PortEvent | _Fields]): ...

class ExecutedInstruction(_Record):
    transfer: TransferRef
    role: HostProgramRole
    tile: int
    index: int
    word: int
    decoded: Instruction
    register_written: RegisterWrite | None
    sent: SentWords | None
    port: PortEventSequence
    fault: DeviceError.Kind | None
    fault_detail: str
    def __init__(self, fields: ExecutedInstruction | _Fields = ..., /, *,
                 transfer: TransferRef | _Fields = ..., role: HostProgramRole | str = ...,
                 tile: _Integer = ..., index: _Integer = ..., word: _Integer = ...,
                 decoded: Instruction | _Fields = ...,
                 register_written: RegisterWrite | _Fields | None = ...,
                 sent: SentWords | _Fields | None = ...,
                 port: Iterable[PortEvent | _Fields] = ...,
                 fault: DeviceError.Kind | str | None = ..., fault_detail: str = ...) -> None: ...

class AnsweredRead(_Record):
    transfer: TransferRef
    role: HostProgramRole
    sender: int
    index: int
    tile: int
    tile_address: int
    host_offset: int
    bytes: int
    def __init__(self, fields: AnsweredRead | _Fields = ..., /, *,
                 transfer: TransferRef | _Fields = ..., role: HostProgramRole | str = ...,
                 sender: _Integer = ..., index: _Integer = ..., tile: _Integer = ...,
                 tile_address: _Integer = ..., host_offset: _Integer = ...,
                 bytes: _Integer = ...) -> None: ...

class DeviceMemory:
    def __init__(self, fill: TileFill | _Fields = ...) -> None: ...
    def read(self, tile: int, address: int, size: int) -> bytes: ...
    def write(self, tile: int, address: int, data: Buffer) -> None: ...
    def fill(self) -> TileFill: ...
    def allocated_pages(self) -> int: ...

class RunReport:
    @property
    def inputs(self) -> BindingResultSequence: ...
    @property
    def outputs(self) -> BindingResultSequence: ...
    @property
    def damage(self) -> DamageSequence: ...
    @property
    def program_areas(self) -> TileRangeSequence: ...
    @property
    def totals(self) -> ProgramTrace: ...
    @property
    def programs(self) -> int: ...
    @property
    def tiles(self) -> DeviceMemory: ...
    def intact(self) -> bool: ...

def format_damage(damage: Damage | _Fields, report: RunReport) -> str: ...

# Called with a copy of each program before it runs. Meanwhile the run holds its layout, graph and
# host memory in use: changing them raises vorelk.InUseError (and calls that would write the host
# memory are refused); reading them, and runs of other host memory, go on.
_AlterProgram = Callable[[TransferRef, HostProgramRole, TileToHostProgram], object]
# Called with a copy of the record of each instruction the run executes and of each read answered
# when its program ends, in run order (e.g. a list's append). The run's layout, graph and host
# memory are in use meanwhile, as for alter_program. Its first exception comes out after the run,
# and it is not called again.
_Log = Callable[[ExecutedInstruction | AnsweredRead], object]

# Both hold their arguments in use until they return: a change to them from another thread, or
# from alter_program, raises vorelk.InUseError. run_host_exchange raises BufferError while a
# buffer view of host_memory is alive, and a view of it asked for during the run raises
# BufferError.
def run_host_exchange(layout: HostLayout | _Fields, graph: ExecutableGraph | _Fields,
                      host_memory: HostMemory, options: RunOptions | _Fields = ..., *,
                      alter_program: _AlterProgram | None = ...,
                      log: _Log | None = ...) -> RunReport: ...
# Has `tiles` (and `host`, when it is a HostMemory) alone: other calls on them, and reading or
# writing the tiles, raise vorelk.InUseError until it returns.
def execute_program(program: TileToHostProgram | _Fields, at: ProgramPlacement | _Fields,
                    tiles: DeviceMemory, host: Buffer) -> ProgramTrace: ...
