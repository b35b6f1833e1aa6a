from collections.abc import Iterable

from vorelk import U32Sequence, _Fields, _Integer, _Record, _Sequence

class RegionSlice(_Record):
    tile: int
    tile_address: int
    file_offset: int
    size: int
    def __init__(self, fields: RegionSlice | _Fields = ..., /, *, tile: _Integer = ...,
                 tile_address: _Integer = ..., file_offset: _Integer = ...,
                 size: _Integer = ...) -> None: ...

class RegionSliceSequence(_Sequence[RegionSlice, RegionSlice | _Fields]): ...

class Binding(_Record):
    name: str
    dtype: str
    shape: U32Sequence
    slices: RegionSliceSequence
    def __init__(self, fields: Binding | _Fields = ..., /, *, name: str = ..., dtype: str = ...,
                 shape: Iterable[_Integer] = ...,
                 slices: Iterable[RegionSlice | _Fields] = ...) -> None: ...

class BindingSequence(_Sequence[Binding, Binding | _Fields]): ...

class HostPage(_Record):
    index: int
    size: int
    def __init__(self, fields: HostPage | _Fields = ..., /, *, index: _Integer = ...,
                 size: _Integer = ...) -> None: ...

class HostPageSequence(_Sequence[HostPage, HostPage | _Fields]): ...

class HostSlice(_Record):
    page: int
    page_offset: int
    file_offset: int
    size: int
    def __init__(self, fields: HostSlice | _Fields = ..., /, *, page: _Integer = ...,
                 page_offset: _Integer = ..., file_offset: _Integer = ...,
                 size: _Integer = ...) -> None: ...

class HostSliceSequence(_Sequence[HostSlice, HostSlice | _Fields]): ...

class HostCall(_Record):
    name: str
    command: int
    phases: int
    inputs: HostSliceSequence
    outputs: HostSliceSequence
    def __init__(self, fields: HostCall | _Fields = ..., /, *, name: str = ...,
                 command: _Integer = ..., phases: _Integer = ...,
                 inputs: Iterable[HostSlice | _Fields] = ...,
                 outputs: Iterable[HostSlice | _Fields] = ...) -> None: ...

class HostCallSequence(_Sequence[HostCall, HostCall | _Fields]): ...

class HostExchange(_Record):
    startup_mark: int
    command_page: int
    command_offset: int
    pages: HostPageSequence
    attach_order: U32Sequence
    calls: HostCallSequence
    def __init__(self, fields: HostExchange | _Fields = ..., /, *, startup_mark: _Integer = ...,
                 command_page: _Integer = ..., command_offset: _Integer = ...,
                 pages: Iterable[HostPage | _Fields] = ...,
                 attach_order: Iterable[_Integer] = ...,
                 calls: Iterable[HostCall | _Fields] = ...) -> None: ...
