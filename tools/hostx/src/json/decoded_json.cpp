/*
 * Builds JSON from raw words in two ways. Instruction words are decoded one by one and passed
 * through std::visit to the alternative_json overload for their type; header words are taken in
 * pairs, each giving either a header object or an error message. The objects are ordered_json, so
 * members appear in the order in which the code adds them, and reordering the initializers changes
 * the output.
 */
#include "json/decoded_json.hpp"

#include <array>
#include <string_view>
#include <type_traits>
#include <utility>

#include "json/record_fields.hpp"

namespace hostx {
namespace {

namespace ex = vorelk_exchange;
using nlohmann::ordered_json;

constexpr std::array<std::pair<ex::FixedWord, std::string_view>, 5> FIXED_WORD_NAMES = {{
    {ex::FixedWord::AfterCoordinatorMux, "AfterCoordinatorMux"},
    {ex::FixedWord::AfterOpeningSans, "AfterOpeningSans"},
    {ex::FixedWord::AfterHeaderSends, "AfterHeaderSends"},
    {ex::FixedWord::BeforeCommandDelay, "BeforeCommandDelay"},
    {ex::FixedWord::ProgramEnd, "ProgramEnd"},
}};

// A value absent from FIXED_WORD_NAMES comes out as its number instead of a string, so a new
// enumerator needs an entry in the table to be shown by name.
ordered_json fixed_word_json(ex::FixedWord word) {
  for (const auto& [value, name] : FIXED_WORD_NAMES) {
    if (value == word) {
      return std::string(name);
    }
  }
  return static_cast<std::uint32_t>(word);
}

// The kind and fields of each alternative of an instruction.
ordered_json alternative_json(const ex::SendInstruction& send) {
  return {{"kind", "Send"},
          {"count_minus_one", send.count_minus_one},
          {"base_word", send.base_word},
          {"direction", send.direction}};
}
ordered_json alternative_json(const ex::PutSpecialFromM8Instruction& put) {
  return {{"kind", "PutSpecialFromM8"}, {"special_register", put.special_register}};
}
ordered_json alternative_json(const ex::SetImmediateInstruction& set) {
  return {{"kind", "SetImmediate"},
          {"general_register", set.general_register},
          {"immediate", set.immediate}};
}
ordered_json alternative_json(const ex::SansInstruction& sans) {
  return {{"kind", "Sans"}, {"selector", sans.selector}};
}
ordered_json alternative_json(const ex::DelayInstruction& delay) {
  return {{"kind", "Delay"}, {"cycles", delay.cycles}};
}
ordered_json alternative_json(const ex::FixedInstruction& fixed) {
  return {{"kind", "Fixed"}, {"word", fixed_word_json(fixed.word)}};
}
ordered_json alternative_json(const ex::UnknownInstruction& unknown) {
  return {{"kind", "Unknown"}, {"word", unknown.word}};
}

}  // namespace

ordered_json header_to_json(const ex::DecodedHostPacketHeader& header) {
  ordered_json object = fields_to_json([&](auto&& field) { header_fields(header, field); });
  // Added after the record's fields so that it comes last in the object.
  object["text"] = ex::format_header(header);
  return object;
}

// The generic lambda is instantiated for each alternative of the variant, so a new alternative
// needs its own alternative_json overload.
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
  // Testing index + 1 keeps both reads in range and, unlike size() - 1, cannot wrap for an empty
  // span. Five words would give the pairs (0, 1) and (2, 3), with no entry for the last word.
  for (std::size_t index = 0; index + 1 < words.size(); index += 2) {
    const auto header = ex::decode_host_packet_header({words[index], words[index + 1]});
    pairs.push_back(
        {{"words", {words[index], words[index + 1]}},
         {"header", header ? header_to_json(*header) : ordered_json(nullptr)},
         {"error", header ? ordered_json(nullptr) : ordered_json(header.error().message())}});
  }
  return {{"headers", std::move(pairs)}};
}

}  // namespace hostx
