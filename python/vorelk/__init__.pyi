import enum
from collections.abc import Iterable, Mapping, MutableSequence
from typing import Any, Generic, Self, SupportsIndex, TypeAlias, TypeVar, overload

from . import compiler as compiler
from . import device as device
from . import exchange as exchange
from . import package as package
from . import runtime as runtime

# What an integer field accepts: an int, or a string in decimal or 0x hex.
_Integer: TypeAlias = int | str
_Fields: TypeAlias = Mapping[str, Any]

_Item = TypeVar("_Item")
_Input = TypeVar("_Input")

class Error(Exception): ...

class ExchangeError(Error):
    class Kind(enum.IntEnum):
        Tile = 0
        DuplicateTile = 1
        Count = 2
        ReceiverSet = 3
        Schedule = 4
        Address = 5
        HostPacket = 6
    message: str
    kind: ExchangeError.Kind
    value: int
    schedule_text: str
    diagnostic: str

class RuntimeError(Error):
    class Kind(enum.IntEnum):
        Text = 0
        Narrowing = 1
        Exchange = 2
    message: str
    kind: RuntimeError.Kind
    diagnostic: str
    exchange_error: ExchangeError | None
    # Where and why build_host_layout refuses a graph (see runtime.HostLayoutFailure); None on
    # every other error. str() of a located refusal is the message, ": ", then the reason.
    direction: runtime.HostDirection | None
    binding: int | None
    binding_name: str | None
    region_slice: int | None
    field: runtime.RegionSliceField | None
    transfer: int | None
    reason: str | None

class DeviceError(Error):
    class Kind(enum.IntEnum):
        UnknownInstruction = 0
        SendDirection = 1
        SendPastTileMemory = 2
        PacketWordsPastTileMemory = 3
        HeaderRefused = 4
        PacketDataShort = 5
        PairIncomplete = 6
        HostRangeOutside = 7
        TileOutOfRange = 8
        Assembly = 9
        LayoutMismatch = 10
    message: str
    kind: DeviceError.Kind
    transfer: device.TransferRef | None
    tile: int | None
    instruction_index: int | None
    detail: str

# A change refused while a running call (one that released the GIL, or one calling back into
# Python) uses the object.
class InUseError(BufferError): ...

class _Record:
    def to_dict(self) -> dict[str, Any]: ...
    def __eq__(self, other: object) -> bool: ...
    def __copy__(self) -> Self: ...
    def __deepcopy__(self, memo: Any) -> Self: ...

class _Sequence(MutableSequence[_Item], Generic[_Item, _Input]):
    def __init__(self, items: Iterable[_Input] = ()) -> None: ...
    def __len__(self) -> int: ...
    @overload
    def __getitem__(self, index: SupportsIndex) -> _Item: ...
    @overload
    def __getitem__(self, index: slice) -> Self: ...
    @overload
    def __setitem__(self, index: SupportsIndex, value: _Input) -> None: ...
    @overload
    def __setitem__(self, index: slice, value: Iterable[_Input]) -> None: ...
    def __delitem__(self, index: SupportsIndex | slice) -> None: ...
    def insert(self, index: SupportsIndex, value: _Input) -> None: ...
    def append(self, value: _Input) -> None: ...
    def extend(self, values: Iterable[_Input]) -> None: ...
    def pop(self, index: SupportsIndex = -1) -> _Item: ...
    def clear(self) -> None: ...
    def to_list(self) -> list[Any]: ...
    def __eq__(self, other: object) -> bool: ...
    def __copy__(self) -> Self: ...
    def __deepcopy__(self, memo: Any) -> Self: ...

# Numbers in C++ storage, exposed through the buffer protocol (memoryview, numpy.asarray).
class _NumberSequence(_Sequence[int, _Integer]):
    def __buffer__(self, flags: int) -> memoryview: ...

class U16Sequence(_NumberSequence): ...
class U32Sequence(_NumberSequence): ...
class U64Sequence(_NumberSequence): ...
