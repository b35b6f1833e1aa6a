/*
 * Turns decoded words into JSON objects that keep their keys in insertion order, taking the field
 * names from the callbacks of record_fields and json_fields instead of listing them here. An
 * instruction word is decoded, then std::visit picks the alternative_json overload for its type,
 * which adds the kind and hands over to the template that walks the fields. Header words are taken
 * in pairs, and a pair yields either a header object or the decoder's message. Nothing is kept
 * between calls.
 */
#include "json/decoded_json.hpp"

#include <array>
#include <string_view>
#include <type_traits>
#include <utility>

#include "json/json_fields.hpp"

namespace hostx {
namespace {

namespace ex = vorelk_exchange;
using nlohmann::ordered_json;

// A fixed word by its declared name, or as its number when it is none of the fixed words.
ordered_json fixed_word_json(ex::FixedWord word) {
  for (const auto& [value, name] : enumerator_names(std::type_identity<ex::FixedWord>{})) {
    if (value == word) {
      return std::string(name);
    }
  }
  return static_cast<std::uint32_t>(word);
}

// The kind of each alternative of an instruction, then its fields.
template <class Instruction>
ordered_json alternative_json(std::string_view kind, const Instruction& instruction) {
  ordered_json object = {{"kind", kind}};
  record_fields(std::type_identity<Instruction>{},
                [&](std::string_view name, auto Instruction::*member) {
                  const auto& value = instruction.*member;
                  // By default the JSON library writes an enum as its number, so a fixed word
                  // takes its own branch to appear by name.
                  if constexpr (std::is_same_v<std::decay_t<decltype(value)>, ex::FixedWord>) {
                    object[std::string(name)] = fixed_word_json(value);
                  } else {
                    object[std::string(name)] = value;
                  }
                });
  return object;
}
// The one-argument overloads tie a record type to its kind. The visit in instruction_to_json calls
// them, so an alternative that none of them accepts stops the build.
ordered_json alternative_json(const ex::SendInstruction& send) {
  return alternative_json("Send", send);
}
ordered_json alternative_json(const ex::PutSpecialFromM8Instruction& put) {
  return alternative_json("PutSpecialFromM8", put);
}
ordered_json alternative_json(const ex::SetImmediateInstruction& set) {
  return alternative_json("SetImmediate", set);
}
ordered_json alternative_json(const ex::SansInstruction& sans) {
  return alternative_json("Sans", sans);
}
ordered_json alternative_json(const ex::DelayInstruction& delay) {
  return alternative_json("Delay", delay);
}
ordered_json alternative_json(const ex::FixedInstruction& fixed) {
  return alternative_json("Fixed", fixed);
}
ordered_json alternative_json(const ex::UnknownInstruction& unknown) {
  return alternative_json("Unknown", unknown);
}

}  // namespace

ordered_json header_to_json(const ex::DecodedHostPacketHeader& header) {
  ordered_json object = fields_to_json([&](auto&& field) { json_fields(header, field); });
  object["text"] = ex::format_header(header);
  return object;
}

ordered_json instruction_to_json(const ex::Instruction& instruction) {
  return std::visit([](const auto& alternative) { return alternative_json(alternative); },
                    instruction);
}

ordered_json decoded_instructions_json(std::span<const std::uint32_t> words) {
  ordered_json lines = ordered_json::array();
  for (const std::uint32_t word : words) {
    const ex::Instruction instruction = ex::decode_instruction(word);
    lines.push_back({{"word", word},
                     {"instruction", ex::format_instruction(instruction)},
                     {"decoded", instruction_to_json(instruction)}});
  }
  return {{"instructions", std::move(lines)}};
}

ordered_json decoded_headers_json(std::span<const std::uint32_t> words) {
  ordered_json pairs = ordered_json::array();
  // Only full pairs are read: four words give the indexes 0 and 2. Adding to index, not
  // subtracting from size(), keeps an empty span from wrapping round.
  for (std::size_t index = 0; index + 1 < words.size(); index += 2) {
    const auto header = ex::decode_host_packet_header({words[index], words[index + 1]});
    // Both "header" and "error" are present in an entry, and exactly one of them is null.
    pairs.push_back(
        {{"words", {words[index], words[index + 1]}},
         {"header", header ? header_to_json(*header) : ordered_json(nullptr)},
         {"error", header ? ordered_json(nullptr) : ordered_json(header.error().message())}});
  }
  return {{"headers", std::move(pairs)}};
}

}  // namespace hostx
