#pragma once

// The host exchange protocol record: the host pages of the exchange, the order in which they
// are attached, and the calls with the host slices that map their files onto those pages.

#include <cstdint>
#include <string>
#include <vector>

namespace vorelk_package {

// One page of host memory used by the exchange; its host offset is index times the page size.
struct HostPage {
  std::uint32_t index = 0;
  std::uint64_t size = 0;

  friend bool operator==(const HostPage&, const HostPage&) = default;
};

// A stretch of a direction's file that lies contiguously within one host page. The file of a
// direction is the concatenation of all its bindings, each taking exactly its size.
struct HostSlice {
  std::uint32_t page = 0;
  std::uint64_t page_offset = 0;  // byte offset within the page
  std::uint64_t file_offset = 0;  // byte offset within the direction's file
  std::uint64_t size = 0;

  friend bool operator==(const HostSlice&, const HostSlice&) = default;
};

// One call the host can make on the device, with its input and output files mapped onto pages.
struct HostCall {
  std::string name;
  std::uint32_t command = 0;
  std::uint32_t phases = 0;  // number of host phases of the call
  std::vector<HostSlice> inputs;
  std::vector<HostSlice> outputs;

  friend bool operator==(const HostCall&, const HostCall&) = default;
};

// The protocol record. Its default value has no pages, no attach order and no calls, and
// startup mark, command page and command offset 0.
struct HostExchange {
  std::uint32_t startup_mark = 0;
  std::uint32_t command_page = 0;    // index of the page that holds the command word
  std::uint64_t command_offset = 0;  // byte offset of the command word within that page
  std::vector<HostPage> pages;       // by ascending index from 0
  std::vector<std::uint32_t> attach_order;
  std::vector<HostCall> calls;

  friend bool operator==(const HostExchange&, const HostExchange&) = default;
};

}  // namespace vorelk_package
