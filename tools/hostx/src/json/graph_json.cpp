#include "json/graph_json.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <utility>

#include "json/graph_reader.hpp"
#include "json/json_source.hpp"
#include "output/open_file.hpp"
#include "text/shown_text.hpp"

namespace hostx {
namespace {

std::string cannot_read(int error) {
  return std::string("cannot read: ") + std::strerror(error);
}

bool comes_before(const TextPosition& left, const TextPosition& right) {
  return left.line < right.line || (left.line == right.line && left.column < right.column);
}

std::expected<GraphFile, Diagnostic> read_graph(JsonSource& source, std::string name) {
  GraphReader reader(source);
  const bool parsed = nlohmann::json::sax_parse(source.begin(), JsonSource::end(), &reader);
  // The input ended early for these two, so what the parser says of its end does not count.
  if (source.read_error() != 0) {
    return std::unexpected(Diagnostic{std::move(name), {}, cannot_read(source.read_error())});
  }
  if (source.over_limit()) {
    return std::unexpected(Diagnostic{std::move(name), {}, "cannot read: larger than 256 MiB"});
  }
  // The parser met the NUL as the end of its input: unless it had stopped at a value before, the
  // NUL is the problem, not what the parser says of an early end or a text it thinks complete.
  if (const auto& nul = source.nul_position();
      nul && (parsed || !comes_before(reader.problem()->position, *nul))) {
    return std::unexpected(Diagnostic{std::move(name), *nul, "a NUL byte is not JSON text"});
  }
  if (!parsed) {
    const ReadProblem& problem = *reader.problem();
    return std::unexpected(Diagnostic{std::move(name), problem.position, problem.message});
  }
  return GraphFile{std::move(name), reader.take_graph(), reader.take_positions()};
}

// Both callers pass a temporary result, so its error or graph can be moved out instead of copied.
template <class Located>
std::expected<vorelk_runtime::ExecutableGraph, Diagnostic> graph_only(Located&& located) {
  if (!located) {
    return std::unexpected(std::move(located.error()));
  }
  return std::move(located->graph);
}

}  // namespace

std::expected<GraphFile, Diagnostic> read_located_graph_file(const std::string& path) {
  if (path == STANDARD_INPUT_PATH) {
    JsonSource source(STDIN_FILENO, INPUT_SIZE_LIMIT);
    return read_graph(source, std::string(STANDARD_INPUT_NAME));
  }
  const OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.descriptor() < 0) {
    // An error line without a file is the tool's own: an empty name is shown as "".
    return std::unexpected(
        Diagnostic{path.empty() ? quoted_shown_text(path) : path, {}, cannot_read(errno)});
  }
  JsonSource source(file.descriptor(), INPUT_SIZE_LIMIT);
  return read_graph(source, path);
}

std::expected<GraphFile, Diagnostic> parse_located_graph(std::string_view text,
                                                         std::string_view name) {
  JsonSource source(text, INPUT_SIZE_LIMIT);
  return read_graph(source, std::string(name));
}

std::expected<vorelk_runtime::ExecutableGraph, Diagnostic> read_graph_file(
    const std::string& path) {
  return graph_only(read_located_graph_file(path));
}

std::expected<vorelk_runtime::ExecutableGraph, Diagnostic> parse_graph_json(std::string_view text,
                                                                            std::string_view name) {
  return graph_only(parse_located_graph(text, name));
}

}  // namespace hostx
