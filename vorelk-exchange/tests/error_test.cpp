/*
 * Checks how an ExchangeError reads as text and when two of them are equal. Each row of one table
 * builds an error through its factory, and a loop reads it back through kind(), message(),
 * diagnostic() and stream insertion, which has to print the message and not the diagnostic. The
 * second test compares separately built pairs, so that both the variant and the value it carries
 * must count.
 */
#include "vorelk/exchange/error.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace vorelk_exchange {
namespace {

TEST(ExchangeError, RendersMessageAndDiagnosticOfEveryVariant) {
  struct Case {
    ExchangeError error;
    ExchangeError::Kind kind;
    const char* message;
    const char* diagnostic;
  };
  // Message and diagnostic render the same value differently: an address is hex in the message and
  // decimal in the diagnostic, so 0x50000 gives Address(327680). Schedule text stays raw in the
  // message, while the diagnostic escapes quotes, backslashes and control bytes.
  const Case cases[] = {
      {ExchangeError::tile(5), ExchangeError::Kind::Tile, "logical tile 5 is out of range",
       "Tile(5)"},
      {ExchangeError::tile(65535), ExchangeError::Kind::Tile, "logical tile 65535 is out of range",
       "Tile(65535)"},
      {ExchangeError::duplicate_tile(), ExchangeError::Kind::DuplicateTile,
       "exchange endpoints must be distinct", "DuplicateTile"},
      {ExchangeError::count(0), ExchangeError::Kind::Count, "exchange count 0 is outside 1..=4148",
       "Count(0)"},
      {ExchangeError::count(4294967295u), ExchangeError::Kind::Count,
       "exchange count 4294967295 is outside 1..=4148", "Count(4294967295)"},
      {ExchangeError::receiver_set(), ExchangeError::Kind::ReceiverSet,
       "invalid multicast receiver set", "ReceiverSet"},
      {ExchangeError::schedule(SEND_OPERAND_TEXT), ExchangeError::Kind::Schedule,
       "exchange schedule is not encodable: send instruction operand",
       "Schedule(\"send instruction operand\")"},
      {ExchangeError::schedule("say \"hi\"\\\n\t\x01"), ExchangeError::Kind::Schedule,
       "exchange schedule is not encodable: say \"hi\"\\\n\t\x01",
       "Schedule(\"say \\\"hi\\\"\\\\\\n\\t\\x01\")"},
      // The ends of the escaped ranges: 0x1f and DEL escaped, space and '~' kept, and the bytes
      // above DEL (UTF-8) passed through.
      {ExchangeError::schedule("\x1f ~\x7f\r\xc3\xa9"), ExchangeError::Kind::Schedule,
       "exchange schedule is not encodable: \x1f ~\x7f\r\xc3\xa9",
       "Schedule(\"\\x1f ~\\x7f\\r\xc3\xa9\")"},
      {ExchangeError::address(0x50000), ExchangeError::Kind::Address,
       "tile address 0x50000 is not encodable", "Address(327680)"},
      {ExchangeError::address(0xABCDEF), ExchangeError::Kind::Address,
       "tile address 0xabcdef is not encodable", "Address(11259375)"},
      {ExchangeError::address(0), ExchangeError::Kind::Address, "tile address 0x0 is not encodable",
       "Address(0)"},
      {ExchangeError::host_packet(), ExchangeError::Kind::HostPacket,
       "host exchange address or length is not encodable", "HostPacket"},
  };
  for (const Case& c : cases) {
    // The diagnostic includes the value, so it tells rows of the same variant apart when one
    // fails.
    SCOPED_TRACE(c.diagnostic);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.diagnostic(), c.diagnostic);
    std::ostringstream streamed;
    streamed << c.error;
    EXPECT_EQ(streamed.str(), c.message);
  }
}

TEST(ExchangeError, EqualityComparesVariantAndValue) {
  EXPECT_EQ(ExchangeError::host_packet(), ExchangeError::host_packet());
  // The same text comes once from the constant and once from a literal, so equality has to go by
  // the characters.
  EXPECT_EQ(ExchangeError::schedule(SEND_OPERAND_TEXT),
            ExchangeError::schedule("send instruction operand"));
  EXPECT_NE(ExchangeError::tile(1), ExchangeError::tile(2));
  // Both carry 7, so a comparison of the values alone would wrongly find them equal.
  EXPECT_NE(ExchangeError::tile(7), ExchangeError::count(7));
  EXPECT_NE(ExchangeError::schedule(SEND_OPERAND_TEXT), ExchangeError::schedule("other"));
  EXPECT_NE(ExchangeError::host_packet(), ExchangeError::receiver_set());
}

}  // namespace
}  // namespace vorelk_exchange
