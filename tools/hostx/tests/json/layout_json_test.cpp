/*
 * Checks the JSON written for a host layout. A graph is built into a layout by the runtime, traced
 * back to its bindings, and streamed to a sink that collects the text. The text is then parsed and
 * either read back strictly into records, printed again, or searched for the binding behind each
 * record. The last tests cover a sink that fails and a graph with nothing in it.
 */
#include "json/layout_json.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "checks/host_layout_paging_check.hpp"
#include "json/graph_json.hpp"
#include "json/json_output.hpp"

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
// keys are not exactly, and in order, the record's declared fields (followed, for transfers and
// host slices, by "binding" and "region_slice") or a value is not an integer JSON number where
// the record holds an integer.
class StrictLayoutReader {
 public:
  HostLayout layout(const ordered_json& value) {
    expect_keys(value, {"inputs", "outputs", "protocol"});
    return {transfers(value.at("inputs")), transfers(value.at("outputs")),
            protocol(value.at("protocol"))};
  }

 private:
  // The fatal assertion leaves only this function, not its caller. The caller goes on to at(),
  // which throws for a missing key or a value that is no object, and the test fails there too.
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
    // The parser stores a non-negative integer as unsigned, so a negative number, a fraction or a
    // number written as a string fails here.
    EXPECT_TRUE(value.is_number_unsigned()) << value.dump();
    return value.get<T>();
  }

  // A name that is none of the three fails the expectation and is still read as ToHost, so that
  // the rest of the layout can be compared.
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

  // The element type is named by the caller and the reader deduced. Elements are kept in document
  // order, which the comparison with the runtime's vectors needs.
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
      expect_keys(transfer, {"direction", "physical_tile", "tile_address", "host_offset", "bytes",
                             "binding", "region_slice"});
      // The record has no place for "binding" and "region_slice". Their presence is checked above,
      // and their values in the test that follows each record to its binding.
      return HostTransfer{direction(transfer.at("direction")),
                          integer<std::uint16_t>(transfer.at("physical_tile")),
                          integer<std::uint32_t>(transfer.at("tile_address")),
                          integer<std::uint32_t>(transfer.at("host_offset")),
                          integer<std::uint32_t>(transfer.at("bytes"))};
    });
  }

  static std::vector<HostSlice> slices(const ordered_json& value) {
    return array<HostSlice>(value, [](const ordered_json& slice) {
      expect_keys(slice, {"page", "page_offset", "file_offset", "size", "binding", "region_slice"});
      return HostSlice{integer<std::uint32_t>(slice.at("page")),
                       integer<std::uint64_t>(slice.at("page_offset")),
                       integer<std::uint64_t>(slice.at("file_offset")),
                       integer<std::uint64_t>(slice.at("size"))};
    });
  }

  // Fields are assigned by name, so a value written under the wrong key ends up in the wrong field
  // and the comparison of layouts fails.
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

// The layout of `graph` as write_layout_json writes it, with the pieces handed to the sink.
struct WrittenLayout {
  // The pieces joined in the order in which the sink got them; the vector below keeps the size of
  // each.
  std::string text;
  std::vector<std::size_t> pieces;
  HostLayout layout;
};

// Runs build_host_layout, layout_sources and write_layout_json in that order, since each needs the
// result of the one before. The expectations are non-fatal because a fatal one cannot be used in a
// function that returns a value. After a failure, an empty layout or empty sources stand in.
WrittenLayout written_layout(const vorelk_runtime::ExecutableGraph& graph) {
  WrittenLayout written;
  auto layout = vorelk_runtime::build_host_layout(graph);
  EXPECT_TRUE(layout.has_value()) << layout.error().message();
  written.layout = layout.value_or(HostLayout{});
  const auto sources = vorelk_runtime::layout_sources(graph, written.layout);
  EXPECT_TRUE(sources.has_value());
  const auto done =
      write_layout_json(graph, written.layout, sources.value_or(vorelk_runtime::LayoutSources{}),
                        [&written](std::string_view piece) {
                          written.text += piece;
                          written.pieces.push_back(piece.size());
                          // A default-constructed result is success, which tells the writer to go
                          // on.
                          return std::expected<void, std::string>();
                        });
  EXPECT_TRUE(done.has_value());
  return written;
}

// Reads a graph from the examples directory. On failure it records the error and returns an empty
// graph, so the calling test goes on but is already marked as failed.
vorelk_runtime::ExecutableGraph example(const std::string& name) {
  auto graph = read_graph_file(EXAMPLES + "/" + name);
  EXPECT_TRUE(graph.has_value()) << graph.error();
  return graph.value_or(vorelk_runtime::ExecutableGraph{});
}

// The layout of the self-check's graph, as the runtime builds it, survives the JSON form field by
// field.
TEST(LayoutJson, PayloadLayoutReadsBackAsTheRuntimesOwn) {
  const WrittenLayout written = written_layout(vorelk_runtime::tests::payload_graph());
  // Parsed as ordered_json, because the strict reader compares the order of keys, which the plain
  // json type would sort.
  const ordered_json json = ordered_json::parse(written.text);
  EXPECT_EQ(StrictLayoutReader().layout(json), written.layout);

  // The fields that tell this layout apart, by name.
  EXPECT_EQ(json["inputs"][0]["direction"], "CommandRead");
  EXPECT_EQ(json["inputs"][1]["direction"], "ToTile");
  EXPECT_EQ(json["outputs"][0]["direction"], "ToHost");
  EXPECT_EQ(json["protocol"]["command_page"], 2);
  // The command page, 2, is attached first, ahead of pages 0 and 1.
  EXPECT_EQ(json["protocol"]["attach_order"], ordered_json({2, 0, 1}));
  EXPECT_EQ(json["protocol"]["calls"][0]["name"], "graph");
  // The same layout is also built from the example file, so the file and the fixture are both held
  // to the self-check's expectations.
  vorelk_runtime::tests::verify_payload_layout(
      vorelk_runtime::build_host_layout(example("payload.json")).value());
}

// The text written piece by piece is the form the tool prints any JSON document in, for layouts
// from empty to a thousand pages, whose text comes in pieces of bounded size.
TEST(LayoutJson, StreamedTextIsThePrintedFormOfItsDocument) {
  vorelk_runtime::ExecutableGraph wide;
  // The quotes and the newline in the name have to be escaped when it is written, so the
  // comparison covers the streamed form of strings as well.
  wide.host_outputs.push_back(
      {.name = "wide \"quoted\"\n", .dtype = "u8", .shape = {}, .slices = {}});
  // Only 4 bytes are moved, but they lie 16,384,000 bytes into the file. The far offset, not the
  // size, makes this layout large.
  wide.host_outputs.back().slices.push_back(
      {.tile = 3, .tile_address = 0x53000, .file_offset = 4000 * 4096, .size = 4});
  const vorelk_runtime::ExecutableGraph graphs[] = {
      {}, vorelk_runtime::tests::payload_graph(), example("multi-tile.json"), wide};
  for (const auto& graph : graphs) {
    const WrittenLayout written = written_layout(graph);
    // Parsing and printing again must give the same bytes, so white space and key order are
    // compared along with the values.
    EXPECT_EQ(json_output_text(ordered_json::parse(written.text)), written.text);
    for (const std::size_t piece : written.pieces) {
      // The bound is 81,920 bytes for one piece, whatever the size of the layout.
      EXPECT_LE(piece, 80U * 1024U);
    }
  }
  // A writer that built the whole text first and handed it over at once would fail here.
  EXPECT_GT(written_layout(wide).pieces.size(), 3U);
}

// What jq would be asked: which transfers and host slices move binding X. Every transfer but the
// command read, and every host slice, names a binding of its direction and one of its region
// slices, whose bytes the transfers and host slices of that region slice add up to.
TEST(LayoutJson, EveryTransferAndHostSliceNamesItsBindingAndRegionSlice) {
  const auto graph = example("multi-tile.json");
  const ordered_json json = ordered_json::parse(written_layout(graph).text);
  const ordered_json& command_read = json["inputs"][0];
  EXPECT_TRUE(command_read["binding"].is_null());
  EXPECT_TRUE(command_read["region_slice"].is_null());

  // Adds up the bytes of the records for each binding and region slice, then compares the sums
  // with the graph. The key for the byte count is a parameter because transfers call it "bytes"
  // and host slices "size".
  const auto check = [&](const ordered_json& records,
                         const std::vector<vorelk_package::Binding>& bindings,
                         const char* bytes_key, bool skip_first) {
    std::map<std::pair<std::size_t, std::size_t>, std::uint64_t> bytes;
    for (std::size_t at = skip_first ? 1 : 0; at < records.size(); ++at) {
      const ordered_json& record = records[at];
      const std::size_t b = record["binding"]["index"].get<std::size_t>();
      // Fatal, as the index is used on the next line. It ends this call of the lambda only; the
      // checks of the other lists still run.
      ASSERT_LT(b, bindings.size());
      EXPECT_EQ(record["binding"]["name"], bindings[b].name);
      const std::size_t r = record["region_slice"].get<std::size_t>();
      ASSERT_LT(r, bindings[b].slices.size());
      // One region slice may be split over several records, so their sizes are summed: records of
      // 4096 and 904 bytes would together cover a region slice of 5000.
      bytes[{b, r}] += record[bytes_key].get<std::uint64_t>();
    }
    std::size_t regions = 0;
    for (std::size_t b = 0; b < bindings.size(); ++b) {
      for (std::size_t r = 0; r < bindings[b].slices.size(); ++r, ++regions) {
        // Looking up a pair that no record named creates it with 0 bytes, so a region slice that
        // was left out shows as 0 against its size.
        EXPECT_EQ((bytes[{b, r}]), bindings[b].slices[r].size) << b << "/" << r;
      }
    }
    EXPECT_EQ(bytes.size(), regions);
  };
  // Only the input transfers start with the command read, which has no binding and is skipped.
  check(json["inputs"], graph.host_inputs, "bytes", true);
  check(json["outputs"], graph.host_outputs, "bytes", false);
  check(json["protocol"]["calls"][0]["inputs"], graph.host_inputs, "size", false);
  check(json["protocol"]["calls"][0]["outputs"], graph.host_outputs, "size", false);
}

// A sink that fails is not handed more, and its failure is the result.
TEST(LayoutJson, SinkFailureEndsTheWriting) {
  vorelk_runtime::ExecutableGraph graph;
  graph.host_outputs.push_back({.name = "out", .dtype = "u8", .shape = {}, .slices = {}});
  // The far file offset makes the layout long. With a text that fitted in one piece, a single call
  // to the sink would prove nothing.
  graph.host_outputs.back().slices.push_back(
      {.tile = 0, .tile_address = 0x53000, .file_offset = 2000 * 4096, .size = 4});
  const auto layout = vorelk_runtime::build_host_layout(graph);
  ASSERT_TRUE(layout.has_value());
  const auto sources = vorelk_runtime::layout_sources(graph, *layout);
  ASSERT_TRUE(sources.has_value());
  int calls = 0;
  // Fails from its first call on, so any further call shows up in the count.
  const auto done = write_layout_json(graph, *layout, *sources, [&calls](std::string_view) {
    ++calls;
    return std::expected<void, std::string>(std::unexpected("cannot write standard output: full"));
  });
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error(), "cannot write standard output: full");
  EXPECT_EQ(calls, 1);
}

TEST(LayoutJson, EmptyLayoutKeepsEveryField) {
  // dump() without an indent drops the white space, so this compares only the keys, their order
  // and their values. Empty lists and zero numbers are written out, not left out.
  EXPECT_EQ(ordered_json::parse(written_layout({}).text).dump(),
            R"({"inputs":[],"outputs":[],"protocol":{"startup_mark":0,"command_page":0,)"
            R"("command_offset":0,"pages":[],"attach_order":[],"calls":[]}})");
}

}  // namespace
}  // namespace hostx
