// The graph files name the records' fields as the libraries' tables of fields do: a graph
// written from the tables alone, with a value of its own in every field, reads back as that
// graph. A field added to a table that the reader does not take fails here.

#include <gtest/gtest.h>

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/graph_json.hpp"
#include "vorelk/package/record_fields.hpp"
#include "vorelk/runtime/record_fields.hpp"

namespace hostx {
namespace {

template <class T>
concept tabled = requires {
  record_fields(std::type_identity<T>{}, [](std::string_view, auto) {});
};

template <class T>
struct is_vector : std::false_type {};
template <class E>
struct is_vector<std::vector<E>> : std::true_type {};

// A graph file carries no compiler schedule: the reader leaves it as it is.
template <class T>
constexpr bool carried = !std::is_same_v<T, vorelk_compiler::Schedule>;

// Gives every field of `value` a value of its own, drawn from `next`; a list gets two elements.
template <class T>
void fill(T& value, std::uint32_t& next) {
  if constexpr (std::unsigned_integral<T>) {
    value = static_cast<T>(++next);
  } else if constexpr (std::is_same_v<T, std::string>) {
    value = "text " + std::to_string(++next);
  } else if constexpr (is_vector<T>::value) {
    value.resize(2);
    for (auto& element : value) {
      fill(element, next);
    }
  } else {
    record_fields(std::type_identity<T>{}, [&](std::string_view, auto T::*member) {
      if constexpr (carried<std::decay_t<decltype(value.*member)>>) {
        fill(value.*member, next);
      }
    });
  }
}

// The JSON of `value`, every record as an object keyed by the names of its table.
template <class T>
void write(const T& value, std::string& out) {
  if constexpr (std::unsigned_integral<T>) {
    out += std::to_string(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    out += "\"" + value + "\"";
  } else if constexpr (is_vector<T>::value) {
    out += "[";
    for (std::size_t i = 0; i < value.size(); ++i) {
      out += i == 0 ? "" : ", ";
      write(value[i], out);
    }
    out += "]";
  } else {
    static_assert(tabled<T>);
    out += "{";
    const char* separator = "";
    record_fields(std::type_identity<T>{}, [&](std::string_view name, auto T::*member) {
      if constexpr (carried<std::decay_t<decltype(value.*member)>>) {
        out.append(separator).append("\"").append(name).append("\": ");
        write(value.*member, out);
        separator = ", ";
      }
    });
    out += "}";
  }
}

TEST(GraphFields, AGraphWrittenFromTheTablesReadsBack) {
  vorelk_runtime::ExecutableGraph graph;
  std::uint32_t next = 0;
  fill(graph, next);
  std::string text;
  write(graph, text);
  const auto read = parse_graph_json(text, "tables.json");
  ASSERT_TRUE(read.has_value()) << text;
  EXPECT_EQ(*read, graph) << text;
}

}  // namespace
}  // namespace hostx
