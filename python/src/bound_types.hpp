#pragma once

// Every C++ type of the libraries that has a Python class, declared once for all the sources of
// the module (each source includes this header first, so all of them convert alike).

#include <cstdint>
#include <vector>

#include "casters.hpp"
#include "enums.hpp"
#include "error_values.hpp"
#include "vorelk/compiler.hpp"
#include "vorelk/device.hpp"
#include "vorelk/exchange.hpp"
#include "vorelk/package.hpp"
#include "vorelk/runtime.hpp"

// vorelk.package
VORELK_PYTHON_RECORD(vorelk_package::RegionSlice, "RegionSlice")
VORELK_PYTHON_RECORD(vorelk_package::Binding, "Binding")
VORELK_PYTHON_RECORD(vorelk_package::HostPage, "HostPage")
VORELK_PYTHON_RECORD(vorelk_package::HostSlice, "HostSlice")
VORELK_PYTHON_RECORD(vorelk_package::HostCall, "HostCall")
VORELK_PYTHON_RECORD(vorelk_package::HostExchange, "HostExchange")
VORELK_PYTHON_TREE(std::vector<vorelk_package::Binding>, "BindingSequence")
VORELK_PYTHON_TREE(std::vector<vorelk_package::HostSlice>, "HostSliceSequence")

// vorelk.compiler
VORELK_PYTHON_RECORD(vorelk_compiler::TensorId, "TensorId")
VORELK_PYTHON_RECORD(vorelk_compiler::OpId, "OpId")
VORELK_PYTHON_RECORD(vorelk_compiler::Layout, "Layout")
VORELK_PYTHON_RECORD(vorelk_compiler::Transfer, "Transfer")
VORELK_PYTHON_RECORD(vorelk_compiler::SpecializationKey, "SpecializationKey")
VORELK_PYTHON_RECORD(vorelk_compiler::KernelCommand, "KernelCommand")
VORELK_PYTHON_RECORD(vorelk_compiler::Exchange, "Exchange")
VORELK_PYTHON_RECORD(vorelk_compiler::Compute, "Compute")
VORELK_PYTHON_RECORD(vorelk_compiler::Home, "Home")
VORELK_PYTHON_RECORD(vorelk_compiler::ExchangeStaging, "ExchangeStaging")
VORELK_PYTHON_RECORD(vorelk_compiler::Allocation, "Allocation")
VORELK_PYTHON_RECORD(vorelk_compiler::Schedule, "Schedule")
VORELK_PYTHON_ENUM(vorelk_compiler::Sharding, "Sharding")

// vorelk.exchange
VORELK_PYTHON_RECORD(vorelk_exchange::HostPacketHeader, "HostPacketHeader")
VORELK_PYTHON_RECORD(vorelk_exchange::HostTransferChunk, "HostTransferChunk")
VORELK_PYTHON_RECORD(vorelk_exchange::TileToHostProgram, "TileToHostProgram")
VORELK_PYTHON_RECORD(vorelk_exchange::ProgramSize, "ProgramSize")
VORELK_PYTHON_RECORD(vorelk_exchange::MeasuredTransfer, "MeasuredTransfer")
VORELK_PYTHON_RECORD(vorelk_exchange::MeasuredPlacement, "MeasuredPlacement")
VORELK_PYTHON_RECORD(vorelk_exchange::TransferShape, "TransferShape")
VORELK_PYTHON_RECORD(vorelk_exchange::SendInstruction, "SendInstruction")
VORELK_PYTHON_RECORD(vorelk_exchange::PutSpecialFromM8Instruction, "PutSpecialFromM8Instruction")
VORELK_PYTHON_RECORD(vorelk_exchange::SetImmediateInstruction, "SetImmediateInstruction")
VORELK_PYTHON_RECORD(vorelk_exchange::SansInstruction, "SansInstruction")
VORELK_PYTHON_RECORD(vorelk_exchange::DelayInstruction, "DelayInstruction")
VORELK_PYTHON_RECORD(vorelk_exchange::FixedInstruction, "FixedInstruction")
VORELK_PYTHON_RECORD(vorelk_exchange::UnknownInstruction, "UnknownInstruction")
VORELK_PYTHON_RECORD(vorelk_exchange::DecodedHostPacketHeader, "DecodedHostPacketHeader")
VORELK_PYTHON_TREE(vorelk_exchange::Instruction, "Instruction")
VORELK_PYTHON_TREE(std::vector<vorelk_exchange::HostTransferChunk>, "HostTransferChunkSequence")
VORELK_PYTHON_ENUM(vorelk_exchange::HostPacketSize, "HostPacketSize")
VORELK_PYTHON_ENUM(vorelk_exchange::FixedWord, "FixedWord")
VORELK_PYTHON_ENUM(vorelk_exchange::HostPacketKind, "HostPacketKind")

// vorelk.runtime
VORELK_PYTHON_RECORD(vorelk_runtime::InitialBuffer, "InitialBuffer")
VORELK_PYTHON_RECORD(vorelk_runtime::ExecutableGraph, "ExecutableGraph")
VORELK_PYTHON_RECORD(vorelk_runtime::HostTransfer, "HostTransfer")
VORELK_PYTHON_RECORD(vorelk_runtime::HostLayout, "HostLayout")
VORELK_PYTHON_RECORD(vorelk_runtime::HostTileAddresses, "HostTileAddresses")
VORELK_PYTHON_RECORD(vorelk_runtime::HostLayoutFailure, "HostLayoutFailure")
VORELK_PYTHON_RECORD(vorelk_runtime::BindingFilePlace, "BindingFilePlace")
VORELK_PYTHON_TREE(std::vector<vorelk_runtime::BindingFilePlace>, "BindingFilePlaceSequence")
VORELK_PYTHON_ENUM(vorelk_runtime::HostDirection, "HostDirection")
VORELK_PYTHON_ENUM(vorelk_runtime::HostProgramRole, "HostProgramRole")
VORELK_PYTHON_ENUM(vorelk_runtime::RegionSliceField, "RegionSliceField")
VORELK_PYTHON_RECORD(vorelk_runtime::ProgramMode, "ProgramMode")
VORELK_PYTHON_RECORD(vorelk_runtime::LayoutTransferRef, "LayoutTransferRef")
VORELK_PYTHON_RECORD(vorelk_runtime::LayoutPlace, "LayoutPlace")
VORELK_PYTHON_RECORD(vorelk_runtime::LayoutHazard, "LayoutHazard")
VORELK_PYTHON_RECORD(vorelk_runtime::GraphWarning, "GraphWarning")
VORELK_PYTHON_RECORD(vorelk_runtime::LayoutHazards, "LayoutHazards")
VORELK_PYTHON_RECORD(vorelk_runtime::ReservedTileRange, "ReservedTileRange")
VORELK_PYTHON_TREE(std::vector<vorelk_runtime::ReservedTileRange>, "ReservedTileRangeSequence")
VORELK_PYTHON_ENUM(vorelk_runtime::HazardCause, "HazardCause")
VORELK_PYTHON_ENUM(vorelk_runtime::LayoutTransferRef::Phase, "LayoutTransferRef.Phase")
VORELK_PYTHON_ENUM(vorelk_runtime::LayoutPlace::Direction, "LayoutPlace.Direction")
VORELK_PYTHON_ENUM(vorelk_runtime::LayoutHazard::Memory, "LayoutHazard.Memory")
VORELK_PYTHON_ENUM(vorelk_runtime::GraphWarning::Kind, "GraphWarning.Kind")
VORELK_PYTHON_ENUM(vorelk_runtime::ReservedTileRange::Use, "ReservedTileRange.Use")

// vorelk.device (RunReport, DeviceMemory and HostMemory are classes of their own, not records)
VORELK_PYTHON_RECORD(vorelk_device::TransferRef, "TransferRef")
VORELK_PYTHON_RECORD(vorelk_device::TileFill, "TileFill")
VORELK_PYTHON_RECORD(vorelk_device::RunOptions, "RunOptions")
VORELK_PYTHON_RECORD(vorelk_device::Place, "Place")
VORELK_PYTHON_RECORD(vorelk_device::Damage, "Damage")
VORELK_PYTHON_RECORD(vorelk_device::BindingResult, "BindingResult")
VORELK_PYTHON_RECORD(vorelk_device::TileRange, "TileRange")
VORELK_PYTHON_RECORD(vorelk_device::ProgramTrace, "ProgramTrace")
VORELK_PYTHON_RECORD(vorelk_device::ProgramPlacement, "ProgramPlacement")
VORELK_PYTHON_RECORD(vorelk_device::RegisterWrite, "RegisterWrite")
VORELK_PYTHON_RECORD(vorelk_device::SentWords, "SentWords")
VORELK_PYTHON_RECORD(vorelk_device::PortEvent, "PortEvent")
VORELK_PYTHON_RECORD(vorelk_device::ExecutedInstruction, "ExecutedInstruction")
VORELK_PYTHON_RECORD(vorelk_device::AnsweredRead, "AnsweredRead")
VORELK_PYTHON_TREE(std::vector<vorelk_device::PortEvent>, "PortEventSequence")
VORELK_PYTHON_ENUM(vorelk_device::Phase, "Phase")
VORELK_PYTHON_ENUM(vorelk_device::WriteCause, "WriteCause")
VORELK_PYTHON_ENUM(vorelk_device::TileFill::Kind, "TileFill.Kind")
VORELK_PYTHON_ENUM(vorelk_device::Place::Kind, "Place.Kind")
VORELK_PYTHON_ENUM(vorelk_device::Damage::Kind, "Damage.Kind")
VORELK_PYTHON_ENUM(vorelk_device::Damage::Memory, "Damage.Memory")
VORELK_PYTHON_ENUM(vorelk_device::RegisterWrite::File, "RegisterWrite.File")
VORELK_PYTHON_ENUM(vorelk_device::PortEvent::Kind, "PortEvent.Kind")

// vorelk: sequences of numbers
VORELK_PYTHON_TREE(std::vector<std::uint32_t>, "U32Sequence")
