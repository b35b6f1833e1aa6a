#include "json/layout_json.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "checks/host_layout_paging_check.hpp"
#include "json/graph_json.hpp"

namespace hostx {
namespace {

using nlohmann::ordered_json;
using vorelk_package::HostCall;
using vorelk_package::HostExchange;
using vorelk_package::HostPage;
using vorelk_package::HostSlice;
using vorelk_runtime::HostDirection;
using vorelk_runtime::HostLayout;
using vorelk_runtime::HostTransfer;

const std::string EXAMPLES = VORELK_EXAMPLES_DIR;

// Reads the JSON form back into the records, field by field, failing the test when an object's
// keys are not exactly, and in order, the record's declared fields or a value is not an integer
// JSON number where the record holds an integer.
class StrictLayoutReader {
 public:
  HostLayout layout(const ordered_json& value) {
    expect_keys(value, {"inputs", "outputs", "protocol"});
    return {transfers(value.at("inputs")), transfers(value.at("outputs")),
            protocol(value.at("protocol"))};
  }

 private:
  static void expect_keys(const ordered_json& value, const std::vector<std::string>& keys) {
    ASSERT_TRUE(value.is_object()) << value.dump();
    std::vector<std::string> found;
    for (const auto& [key, member] : value.items()) {
      found.push_back(key);
    }
    EXPECT_EQ(found, keys);
  }

  template <class T>
  static T integer(const ordered_json& value) {
    EXPECT_TRUE(value.is_number_unsigned()) << value.dump();
    return value.get<T>();
  }

  static HostDirection direction(const ordered_json& value) {
    const std::string name = value.get<std::string>();
    if (name == "CommandRead") {
      return HostDirection::CommandRead;
    }
    if (name == "ToTile") {
      return HostDirection::ToTile;
    }
    EXPECT_EQ(name, "ToHost");
    return HostDirection::ToHost;
  }

  template <class T, class Read>
  static std::vector<T> array(const ordered_json& value, Read read) {
    EXPECT_TRUE(value.is_array()) << value.dump();
    std::vector<T> elements;
    for (const ordered_json& element : value) {
      elements.push_back(read(element));
    }
    return elements;
  }

  static std::vector<HostTransfer> transfers(const ordered_json& value) {
    return array<HostTransfer>(value, [](const ordered_json& transfer) {
      expect_keys(transfer, {"direction", "physical_tile", "tile_address", "host_offset", "bytes"});
      return HostTransfer{direction(transfer.at("direction")),
                          integer<std::uint16_t>(transfer.at("physical_tile")),
                          integer<std::uint32_t>(transfer.at("tile_address")),
                          integer<std::uint32_t>(transfer.at("host_offset")),
                          integer<std::uint32_t>(transfer.at("bytes"))};
    });
  }

  static std::vector<HostSlice> slices(const ordered_json& value) {
    return array<HostSlice>(value, [](const ordered_json& slice) {
      expect_keys(slice, {"page", "page_offset", "file_offset", "size"});
      return HostSlice{integer<std::uint32_t>(slice.at("page")),
                       integer<std::uint64_t>(slice.at("page_offset")),
                       integer<std::uint64_t>(slice.at("file_offset")),
                       integer<std::uint64_t>(slice.at("size"))};
    });
  }

  static HostExchange protocol(const ordered_json& value) {
    expect_keys(value, {"startup_mark", "command_page", "command_offset", "pages", "attach_order",
                        "calls"});
    HostExchange protocol;
    protocol.startup_mark = integer<std::uint32_t>(value.at("startup_mark"));
    protocol.command_page = integer<std::uint32_t>(value.at("command_page"));
    protocol.command_offset = integer<std::uint64_t>(value.at("command_offset"));
    protocol.pages = array<HostPage>(value.at("pages"), [](const ordered_json& page) {
      expect_keys(page, {"index", "size"});
      return HostPage{integer<std::uint32_t>(page.at("index")),
                      integer<std::uint64_t>(page.at("size"))};
    });
    protocol.attach_order =
        array<std::uint32_t>(value.at("attach_order"),
                             [](const ordered_json& page) { return integer<std::uint32_t>(page); });
    protocol.calls = array<HostCall>(value.at("calls"), [](const ordered_json& call) {
      expect_keys(call, {"name", "command", "phases", "inputs", "outputs"});
      return HostCall{call.at("name").get<std::string>(),
                      integer<std::uint32_t>(call.at("command")),
                      integer<std::uint32_t>(call.at("phases")), slices(call.at("inputs")),
                      slices(call.at("outputs"))};
    });
    return protocol;
  }
};

// The layout of the self-check's graph, as the runtime builds it, survives the JSON form field by
// field.
TEST(LayoutJson, PayloadLayoutReadsBackAsTheRuntimesOwn) {
  const auto layout = vorelk_runtime::build_host_layout(vorelk_runtime::tests::payload_graph());
  ASSERT_TRUE(layout.has_value()) << layout.error().message();
  const ordered_json json = layout_to_json(*layout);
  EXPECT_EQ(StrictLayoutReader().layout(json), *layout);

  // The fields that tell this layout apart, by name.
  EXPECT_EQ(json["inputs"][0]["direction"], "CommandRead");
  EXPECT_EQ(json["inputs"][1]["direction"], "ToTile");
  EXPECT_EQ(json["outputs"][0]["direction"], "ToHost");
  EXPECT_EQ(json["protocol"]["command_page"], 2);
  EXPECT_EQ(json["protocol"]["attach_order"], ordered_json({2, 0, 1}));
  EXPECT_EQ(json["protocol"]["calls"][0]["name"], "graph");
}

// What the tool prints for the example file is the runtime's layout of the self-check's graph.
TEST(LayoutJson, PayloadExampleGivesTheSelfChecksLayout) {
  const auto graph = read_graph_file(EXAMPLES + "/payload.json");
  ASSERT_TRUE(graph.has_value()) << graph.error();
  const auto from_file = vorelk_runtime::build_host_layout(*graph);
  const auto from_fixture =
      vorelk_runtime::build_host_layout(vorelk_runtime::tests::payload_graph());
  ASSERT_TRUE(from_file.has_value() && from_fixture.has_value());
  EXPECT_EQ(layout_to_json(*from_file), layout_to_json(*from_fixture));
  vorelk_runtime::tests::verify_payload_layout(*from_file);
}

TEST(LayoutJson, MultiTileLayoutReadsBack) {
  const auto graph = read_graph_file(EXAMPLES + "/multi-tile.json");
  ASSERT_TRUE(graph.has_value()) << graph.error();
  const auto layout = vorelk_runtime::build_host_layout(*graph);
  ASSERT_TRUE(layout.has_value()) << layout.error().message();
  EXPECT_EQ(StrictLayoutReader().layout(layout_to_json(*layout)), *layout);
}

TEST(LayoutJson, EmptyLayoutKeepsEveryField) {
  EXPECT_EQ(layout_to_json(HostLayout{}).dump(),
            R"({"inputs":[],"outputs":[],"protocol":{"startup_mark":0,"command_page":0,)"
            R"("command_offset":0,"pages":[],"attach_order":[],"calls":[]}})");
}

}  // namespace
}  // namespace hostx
