import enum
from collections.abc import Callable, Iterable
from typing import TypeAlias

from vorelk import U32Sequence, _Fields, _Integer, _Record, _Sequence

HOST_TILE_MUX_BASE: int
HOST_PAGE_BYTES: int
MAX_HOST_TILE: int
MAX_HOST_READ_TILE: int
EXCHANGE_ADDRESS_BASE: int
EXCHANGE_ADDRESS_END: int
EXCHANGE_ADDRESS_UNIT_BYTES: int
BYTES_PER_WORD: int
SHORT_PACKET_MIN_BYTES: int
SHORT_PACKET_MAX_BYTES: int
SHORT_PACKET_UNIT_BYTES: int
LONG_PACKET_MIN_BYTES: int
LONG_PACKET_MAX_BYTES: int
LONG_PACKET_UNIT_BYTES: int
SHORT_HOST_OFFSET_END: int
HOST_TO_TILE_LONG_MAX_BYTES: int
TILE_TO_HOST_LONG_MAX_BYTES: int
SHORT_STEP_BYTES: int
SEND_ADDRESS_END: int
SEND_OPERAND_TEXT: str
SET_IMMEDIATE_OPERAND_TEXT: str
DELAY_OPERAND_TEXT: str
FIXED_WORD_TEXT: str
UNKNOWN_WORD_TEXT: str

class HostPacketSize(enum.IntEnum):
    Short = 0
    Long = 1

class HostPacketHeader(_Record):
    word0: int
    word1: int
    def __init__(self, fields: HostPacketHeader | _Fields = ..., /, *, word0: _Integer = ...,
                 word1: _Integer = ...) -> None: ...

class HostTransferChunk(_Record):
    tile_address: int
    host_offset: int
    bytes: int
    header: HostPacketHeader
    def __init__(self, fields: HostTransferChunk | _Fields = ..., /, *,
                 tile_address: _Integer = ..., host_offset: _Integer = ..., bytes: _Integer = ...,
                 header: HostPacketHeader | _Fields = ...) -> None: ...

class HostTransferChunkSequence(_Sequence[HostTransferChunk, HostTransferChunk | _Fields]): ...

class TileToHostProgram(_Record):
    instructions: U32Sequence
    packet_words: U32Sequence
    def __init__(self, fields: TileToHostProgram | _Fields = ..., /, *,
                 instructions: Iterable[_Integer] = ...,
                 packet_words: Iterable[_Integer] = ...) -> None: ...

class ProgramSize(_Record):
    instruction_words: int
    packet_words: int
    def __init__(self, fields: ProgramSize | _Fields = ..., /, *,
                 instruction_words: _Integer = ..., packet_words: _Integer = ...) -> None: ...

class MeasuredTransfer(_Record):
    physical_tile: int
    tile_address: int
    host_offset: int
    bytes: int
    def __init__(self, fields: MeasuredTransfer | _Fields = ..., /, *,
                 physical_tile: _Integer = ..., tile_address: _Integer = ...,
                 host_offset: _Integer = ..., bytes: _Integer = ...) -> None: ...

class MeasuredPlacement(_Record):
    packet_address: int
    dummy_tile_address: int
    def __init__(self, fields: MeasuredPlacement | _Fields = ..., /, *,
                 packet_address: _Integer = ..., dummy_tile_address: _Integer = ...) -> None: ...

class TransferShape(_Record):
    packet_count: int
    last_tile_address: int
    last_bytes: int
    def __init__(self, fields: TransferShape | _Fields = ..., /, *, packet_count: _Integer = ...,
                 last_tile_address: _Integer = ..., last_bytes: _Integer = ...) -> None: ...

class SendInstruction(_Record):
    count_minus_one: int
    base_word: int
    direction: int
    def __init__(self, fields: SendInstruction | _Fields = ..., /, *,
                 count_minus_one: _Integer = ..., base_word: _Integer = ...,
                 direction: _Integer = ...) -> None: ...

class PutSpecialFromM8Instruction(_Record):
    special_register: int
    def __init__(self, fields: PutSpecialFromM8Instruction | _Fields = ..., /, *,
                 special_register: _Integer = ...) -> None: ...

class SetImmediateInstruction(_Record):
    general_register: int
    immediate: int
    def __init__(self, fields: SetImmediateInstruction | _Fields = ..., /, *,
                 general_register: _Integer = ..., immediate: _Integer = ...) -> None: ...

class SansInstruction(_Record):
    selector: int
    def __init__(self, fields: SansInstruction | _Fields = ..., /, *,
                 selector: _Integer = ...) -> None: ...

class DelayInstruction(_Record):
    cycles: int
    def __init__(self, fields: DelayInstruction | _Fields = ..., /, *,
                 cycles: _Integer = ...) -> None: ...

class FixedWord(enum.IntEnum):
    AfterCoordinatorMux = 0x4180000F
    AfterOpeningSans = 0x41800001
    AfterHeaderSends = 0x41800000
    BeforeCommandDelay = 0x41800003
    ProgramEnd = 0x43A00000

class FixedInstruction(_Record):
    word: FixedWord
    def __init__(self, fields: FixedInstruction | _Fields = ..., /, *,
                 word: FixedWord | str = ...) -> None: ...

class UnknownInstruction(_Record):
    word: int
    def __init__(self, fields: UnknownInstruction | _Fields = ..., /, *,
                 word: _Integer = ...) -> None: ...

Instruction: TypeAlias = (SendInstruction | PutSpecialFromM8Instruction | SetImmediateInstruction
                          | SansInstruction | DelayInstruction | FixedInstruction
                          | UnknownInstruction)

class HostPacketKind(enum.IntEnum):
    HostToTile = 0
    TileToHost = 1
    ZeroByteRead = 2

class DecodedHostPacketHeader(_Record):
    kind: HostPacketKind
    size: HostPacketSize
    physical_tile: int
    tile_address: int
    host_offset: int
    bytes: int
    def __init__(self, fields: DecodedHostPacketHeader | _Fields = ..., /, *,
                 kind: HostPacketKind | str = ..., size: HostPacketSize | str = ...,
                 physical_tile: _Integer = ..., tile_address: _Integer = ...,
                 host_offset: _Integer = ..., bytes: _Integer = ...) -> None: ...

_Header: TypeAlias = HostPacketHeader | _Fields
_Chunks: TypeAlias = Iterable[HostTransferChunk | _Fields]

def encode_send(count_minus_one: int, direction: int, base_word: int) -> int: ...
def sans(selector: int) -> int: ...
def host_to_tile_packet(physical_tile: int, tile_address: int, host_offset: int,
                        bytes: int) -> HostPacketHeader: ...
def tile_to_host_packet(physical_tile: int, host_offset: int, bytes: int) -> HostPacketHeader: ...
def zero_byte_read_packet(physical_tile: int, dummy_tile_address: int) -> HostPacketHeader: ...
def decode_instruction(word: int) -> Instruction: ...
def decode_host_packet_header(header: _Header) -> DecodedHostPacketHeader: ...
def encode_instruction(instruction: Instruction | _Fields) -> int: ...
def encode_host_packet_header(header: DecodedHostPacketHeader | _Fields) -> HostPacketHeader: ...
def format_instruction(instruction: Instruction | _Fields) -> str: ...
def format_header(header: DecodedHostPacketHeader | _Fields) -> str: ...
def quoted_text(text: str) -> str: ...
def plan_host_to_tile(physical_tile: int, tile_address: int, host_offset: int,
                      bytes: int) -> HostTransferChunkSequence: ...
def plan_tile_to_host(physical_tile: int, tile_address: int, host_offset: int,
                      bytes: int) -> HostTransferChunkSequence: ...
def plan_host_to_tile_each(physical_tile: int, tile_address: int, host_offset: int, bytes: int,
                           sink: Callable[[HostTransferChunk], object]) -> None: ...
def host_to_tile_shape(physical_tile: int, tile_address: int, host_offset: int,
                       bytes: int) -> TransferShape: ...
def tile_to_host_shape(physical_tile: int, tile_address: int, host_offset: int,
                       bytes: int) -> TransferShape: ...
def tile_to_host_long_only(physical_tile: int, tile_address: int, host_offset: int,
                           bytes: int) -> bool: ...
def is_single_host_to_tile_transfer(physical_tile: int, tile_address: int, host_offset: int,
                                    bytes: int) -> bool: ...
def host_to_tile_packet_count(host_offset: int, bytes: int) -> int: ...
def count_tile_to_host_packets(physical_tile: int, tile_address: int, host_offset: int,
                               bytes: int) -> int: ...
def next_packet_bytes(host_offset: int, remaining: int, long_max_bytes: int) -> int: ...
def assemble_host_to_tile_program(physical_tile: int, tile_address: int, host_offset: int,
                                  bytes: int, packet_address: int) -> TileToHostProgram: ...
def assemble_host_to_tile_coordinator_program(packet_address: int) -> TileToHostProgram: ...
def assemble_host_to_tile_receiver_program(physical_tile: int, tile_address: int,
                                           host_offset: int, bytes: int,
                                           packet_address: int) -> TileToHostProgram: ...
def tile_to_host_source_instructions(physical_tile: int, chunks: _Chunks,
                                     packet_address: int) -> U32Sequence: ...
def tile_to_host_coordinator_instructions(xreq_address: int) -> U32Sequence: ...
def assemble_tile_to_host_program(physical_tile: int, tile_address: int, host_offset: int,
                                  bytes: int, packet_address: int,
                                  dummy_tile_address: int) -> TileToHostProgram: ...
def assemble_tile_to_host_source_program(physical_tile: int, tile_address: int, host_offset: int,
                                         bytes: int, packet_address: int,
                                         dummy_tile_address: int) -> TileToHostProgram: ...
def assemble_tile_to_host_coordinator_program(packet_address: int,
                                              header_count: int) -> TileToHostProgram: ...
def assemble_host_command_read_program(packet_address: int, destination_address: int,
                                       host_offset: int) -> TileToHostProgram: ...
def measure_host_to_tile_program(physical_tile: int, tile_address: int, host_offset: int,
                                 bytes: int, packet_address: int) -> ProgramSize: ...
def measure_tile_to_host_program(physical_tile: int, tile_address: int, host_offset: int,
                                 bytes: int, packet_address: int,
                                 dummy_tile_address: int) -> ProgramSize: ...
def measure_host_command_read_program(packet_address: int, destination_address: int,
                                      host_offset: int) -> ProgramSize: ...
def measure_host_to_tile_coordinator_program(packet_address: int) -> ProgramSize: ...
def measure_host_to_tile_receiver_program(transfer: MeasuredTransfer | _Fields,
                                          at: MeasuredPlacement | _Fields) -> ProgramSize: ...
def measure_tile_to_host_source_program(transfer: MeasuredTransfer | _Fields,
                                        at: MeasuredPlacement | _Fields) -> ProgramSize: ...
def measure_tile_to_host_coordinator_program(packet_address: int,
                                             header_count: int) -> ProgramSize: ...
