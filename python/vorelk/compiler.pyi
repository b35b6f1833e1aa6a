import enum
from collections.abc import Iterable, Mapping
from typing import TypeAlias

from vorelk import U16Sequence, U64Sequence, _Fields, _Integer, _Record, _Sequence

class TensorId(_Record):
    index: int
    def __init__(self, fields: TensorId | _Fields = ..., /, *, index: _Integer = ...) -> None: ...

class TensorIdSequence(_Sequence[TensorId, TensorId | _Fields]): ...

class OpId(_Record):
    index: int
    def __init__(self, fields: OpId | _Fields = ..., /, *, index: _Integer = ...) -> None: ...

class Sharding(enum.IntEnum):
    Replicated = 0
    Rows = 1
    Columns = 2
    Heads = 3

class Layout(_Record):
    tensor: TensorId
    tiles: U16Sequence
    sharding: Sharding
    alignment: int
    def __init__(self, fields: Layout | _Fields = ..., /, *, tensor: TensorId | _Fields = ...,
                 tiles: Iterable[_Integer] = ..., sharding: Sharding | str = ...,
                 alignment: _Integer = ...) -> None: ...

class LayoutSequence(_Sequence[Layout, Layout | _Fields]): ...

class Transfer(_Record):
    source_tile: int
    destination_tile: int
    tensor: TensorId
    bytes: int
    def __init__(self, fields: Transfer | _Fields = ..., /, *, source_tile: _Integer = ...,
                 destination_tile: _Integer = ..., tensor: TensorId | _Fields = ...,
                 bytes: _Integer = ...) -> None: ...

class TransferSequence(_Sequence[Transfer, Transfer | _Fields]): ...

class SpecializationKey(_Record):
    operation: str
    shape: U64Sequence
    worker_count: int
    role: str
    alignment: int
    def __init__(self, fields: SpecializationKey | _Fields = ..., /, *, operation: str = ...,
                 shape: Iterable[_Integer] = ..., worker_count: _Integer = ..., role: str = ...,
                 alignment: _Integer = ...) -> None: ...

class KernelCommand(_Record):
    tile: int
    output: TensorId
    inputs: TensorIdSequence
    specialization: SpecializationKey
    def __init__(self, fields: KernelCommand | _Fields = ..., /, *, tile: _Integer = ...,
                 output: TensorId | _Fields = ..., inputs: Iterable[TensorId | _Fields] = ...,
                 specialization: SpecializationKey | _Fields = ...) -> None: ...

class KernelCommandSequence(_Sequence[KernelCommand, KernelCommand | _Fields]): ...

class Exchange(_Record):
    transfers: TransferSequence
    def __init__(self, fields: Exchange | _Fields = ..., /, *,
                 transfers: Iterable[Transfer | _Fields] = ...) -> None: ...

class Compute(_Record):
    op: OpId
    commands: KernelCommandSequence
    def __init__(self, fields: Compute | _Fields = ..., /, *, op: OpId | _Fields = ...,
                 commands: Iterable[KernelCommand | _Fields] = ...) -> None: ...

Phase: TypeAlias = Exchange | Compute

class PhaseSequence(_Sequence[Phase, Phase | _Fields]): ...

class Home(_Record):
    def __init__(self, fields: Home | _Fields = ..., /) -> None: ...

class ExchangeStaging(_Record):
    phase: int
    def __init__(self, fields: ExchangeStaging | _Fields = ..., /, *,
                 phase: _Integer = ...) -> None: ...

AllocationKind: TypeAlias = Home | ExchangeStaging

class Allocation(_Record):
    tensor: TensorId
    tile: int
    address: int
    size: int
    live_from: int
    live_until: int
    kind: AllocationKind
    def __init__(self, fields: Allocation | _Fields = ..., /, *, tensor: TensorId | _Fields = ...,
                 tile: _Integer = ..., address: _Integer = ..., size: _Integer = ...,
                 live_from: _Integer = ..., live_until: _Integer = ...,
                 kind: AllocationKind | _Fields = ...) -> None: ...

class AllocationSequence(_Sequence[Allocation, Allocation | _Fields]): ...

class Schedule(_Record):
    layouts: LayoutSequence
    phases: PhaseSequence
    allocations: AllocationSequence
    tile_count: int
    # A copy: assign a whole dict to change it.
    peak_sram: dict[int, int]
    def __init__(self, fields: Schedule | _Fields = ..., /, *,
                 layouts: Iterable[Layout | _Fields] = ...,
                 phases: Iterable[Phase | _Fields] = ...,
                 allocations: Iterable[Allocation | _Fields] = ..., tile_count: _Integer = ...,
                 peak_sram: Mapping[_Integer, _Integer] = ...) -> None: ...
